// Membership: cs_InArray, cs_NotInArray, cs_InInterval and cs_NotInInterval
// restrict a variable to, or exclude it from, a set of constants. Like the
// relations with a constant they keep no record and build no label: each
// narrows once, an interval of unlisted values at a time, and a restore
// undoes them like any other narrowing. Inside an event demon's callback
// with profiling on, where each cs_NEQ is counted under its call site, they
// narrow through cs_GE, cs_LE and cs_NEQ, every narrowing propagating
// before the next.
#include <algorithm>

#include "core/contract.h"
#include "core/propagate.h"
#include "core/ranges.h"

using namespace tarn;

namespace {

bool listed(const int* values, int n, int32_t v) {
  for (int i = 0; i < n; i++)
    if (values[i] == v) return true;
  return false;
}

// The smallest value of x at or above a; a <= x->max.
int32_t firstFrom(CSint* x, int64_t a) {
  return a <= x->min ? x->min : cs_getNextValue(x, static_cast<int32_t>(a - 1));
}

// The largest value of x at or below a; a >= x->min.
int32_t lastFrom(CSint* x, int64_t a) {
  return a >= x->max ? x->max : cs_getPreviousValue(x, static_cast<int32_t>(a + 1));
}

// Removes from x every value that is not listed, alternating between the
// lowest and the highest candidates left; each removal propagates before
// the next candidate is read. The cursors stop once they meet or cross:
// every value between them has then been looked at.
bool keepListed(CSint* x, const int* values, int n) {
  for (int64_t low = x->min, high = x->max; low <= x->max && high >= x->min; low++, high--) {
    low = firstFrom(x, low);
    if (!listed(values, n, static_cast<int32_t>(low)) && !cs_NEQ(x, static_cast<int32_t>(low)))
      return false;
    if (low >= high || high < x->min) break;
    high = lastFrom(x, high);
    if (high <= low) break;
    if (!listed(values, n, static_cast<int32_t>(high)) && !cs_NEQ(x, static_cast<int32_t>(high)))
      return false;
  }
  return true;
}

// Removes from x every value that is not listed, one interval per gap
// between listed values. False on failure or memory exhaustion.
bool keepListedRanges(CSint* x, const int* values, int n) {
  int32_t* sorted = allocateArray<int32_t>(static_cast<std::size_t>(n));
  if (!sorted) return false;
  std::copy(values, values + n, sorted);
  std::sort(sorted, sorted + n);
  int64_t from = x->min;  // values below were looked at
  bool ok = true;
  for (int i = 0; ok && i < n; i++) {
    ok = removeRange(x, from, int64_t{sorted[i]} - 1);
    from = int64_t{sorted[i]} + 1;
  }
  release(sorted);
  return ok && removeRange(x, from, x->max);
}

// Whether each narrowing is to be reported as a cs_NEQ call of its own.
bool countedOneByOne() { return g.profiling && g.currentDemonLabel; }

}  // namespace

// An empty list admits no value: the store fails.
extern "C" CSbool cs_InArray(CSint* x, const int* values, int n) {
  if (n < 0 || (n > 0 && !values))
    return refused(0, "cs_InArray: argument 2 is NULL or argument 3 negative");
  if (n == 0) return posted(false);
  int lo = values[0], hi = values[0];
  for (int i = 1; i < n; i++) {
    if (values[i] < lo) lo = values[i];
    if (values[i] > hi) hi = values[i];
  }
  if (!cs_GE(x, lo) || !cs_LE(x, hi)) return 0;
  if (countedOneByOne()) return keepListed(x, values, n);
  return posted(keepListedRanges(x, values, n));
}

extern "C" CSbool cs_NotInArray(CSint* x, const int* values, int n) {
  if (n < 0 || (n > 0 && !values))
    return refused(0, "cs_NotInArray: argument 2 is NULL or argument 3 negative");
  for (int i = 0; i < n; i++)
    if (!cs_NEQ(x, values[i])) return 0;
  return 1;
}

extern "C" CSbool cs_InInterval(CSint* x, int lo, int hi) { return cs_GE(x, lo) && cs_LE(x, hi); }

// One removal of lo..hi; counted one by one, one cs_NEQ per value, the
// values outside x's current bounds, where cs_NEQ has nothing to do,
// skipped without a call.
extern "C" CSbool cs_NotInInterval(CSint* x, int lo, int hi) {
  if (!countedOneByOne()) return posted(removeRange(x, lo, hi));
  for (int64_t v = lo; v <= hi && v <= x->max; v++) {
    if (v < x->min) {
      v = x->min;
      if (v > hi) break;
    }
    if (!cs_NEQ(x, static_cast<int32_t>(v))) return 0;
  }
  return 1;
}
