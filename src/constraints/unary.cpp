// Relations between a variable and a constant: cs_EQ, cs_NEQ, cs_LE, cs_GE,
// cs_LT and cs_GT. A unary relation is enforced completely by narrowing the
// variable once, so no constraint record is kept; the narrowing is undone
// like any other by restoring the context.
//
// Inside an event demon's callback, with profiling on, each relation is
// counted under an interned label for its call site.
#include "core/contract.h"
#include "core/labels.h"
#include "core/propagate.h"
#include "profiler/profiler.h"

using namespace tarn;

namespace {

// True when a relation posted now is to be reported to the profilers.
bool reporting() { return g.profiling && g.currentDemonLabel; }

// Runs a narrowing under the profiler: interns the label of the call site
// and reports the result with the event kind judged by the caller.
template <typename Narrow>
CSbool reported(const char* kindName, CSint* x, Narrow narrow, int32_t (*kindAfter)(CSint*),
                int32_t kindBefore) {
  ConstraintInfo* label = internLabel(kindName, locateCallSite());
  TimedSpan span = beginTimed();
  bool result = narrow();
  int64_t own = endTimed(span);
  if (label) {
    int32_t kind = kindAfter ? kindAfter(x) : kindBefore;
    notifyProfilers(result, x, kind, label, own);
  }
  return result;
}

int32_t maxKind(CSint* x) { return x->nbElements == 1 ? EVENT_KNOWN_MAX : EVENT_NEW_MAX; }
int32_t minKind(CSint* x) { return x->nbElements == 1 ? EVENT_KNOWN_MIN : EVENT_NEW_MIN; }

int32_t eqKind(const CSint* x, int k) {
  if (k == x->max) return EVENT_KNOWN_MIN;
  if (k == x->min) return EVENT_KNOWN_MAX;
  return EVENT_KNOWN;
}

int32_t neqKind(const CSint* x, int k) {
  if (x->nbElements == 2) {
    if (k == x->max) return EVENT_KNOWN_MAX;
    if (k == x->min) return EVENT_KNOWN_MIN;
    return EVENT_NEQ;
  }
  if (k == x->max) return EVENT_NEW_MAX;
  if (k == x->min) return EVENT_NEW_MIN;
  return EVENT_NEQ;
}

bool lessEqual(CSint* x, int k) { return x->min <= k && narrowMax(x, k); }
bool greaterEqual(CSint* x, int k) { return x->max >= k && narrowMin(x, k); }

}  // namespace

extern "C" CSbool cs_EQ(CSint* x, int k) {
  if (x->nbElements == 1 && x->min == k) return 1;
  auto narrow = [&] { return domainContains(x, k) && instantiate(x, k); };
  if (reporting()) return posted(reported("cs_EQ", x, narrow, nullptr, eqKind(x, k)));
  return posted(narrow());
}

extern "C" CSbool cs_NEQ(CSint* x, int k) {
  if (!domainContains(x, k)) return 1;
  auto narrow = [&] { return removeValue(x, k); };
  if (reporting()) return posted(reported("cs_NEQ", x, narrow, nullptr, neqKind(x, k)));
  return posted(narrow());
}

extern "C" CSbool cs_LE(CSint* x, int k) {
  if (x->max <= k) return 1;
  auto narrow = [&] { return lessEqual(x, k); };
  if (reporting()) return posted(reported("cs_LE", x, narrow, maxKind, 0));
  return posted(narrow());
}

extern "C" CSbool cs_GE(CSint* x, int k) {
  if (x->min >= k) return 1;
  auto narrow = [&] { return greaterEqual(x, k); };
  if (reporting()) return posted(reported("cs_GE", x, narrow, minKind, 0));
  return posted(narrow());
}

extern "C" CSbool cs_LT(CSint* x, int k) {
  if (x->max < k) return 1;
  // No value lies below the smallest int.
  auto narrow = [&] { return k != INT32_MIN && lessEqual(x, k - 1); };
  if (reporting()) return posted(reported("cs_LT", x, narrow, maxKind, 0));
  return posted(narrow());
}

extern "C" CSbool cs_GT(CSint* x, int k) {
  if (x->min > k) return 1;
  auto narrow = [&] { return k != INT32_MAX && greaterEqual(x, k + 1); };
  if (reporting()) return posted(reported("cs_GT", x, narrow, minKind, 0));
  return posted(narrow());
}
