// Membership: cs_InArray, cs_NotInArray, cs_InInterval and cs_NotInInterval
// restrict a variable to, or exclude it from, a set of constants. Like the
// relations with a constant they keep no record and build no label: each
// narrows once through cs_GE, cs_LE and cs_NEQ, every narrowing propagating
// before the next, and a restore undoes them like any other narrowing.
#include "core/contract.h"
#include "core/propagate.h"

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
  return keepListed(x, values, n);
}

extern "C" CSbool cs_NotInArray(CSint* x, const int* values, int n) {
  if (n < 0 || (n > 0 && !values))
    return refused(0, "cs_NotInArray: argument 2 is NULL or argument 3 negative");
  for (int i = 0; i < n; i++)
    if (!cs_NEQ(x, values[i])) return 0;
  return 1;
}

extern "C" CSbool cs_InInterval(CSint* x, int lo, int hi) { return cs_GE(x, lo) && cs_LE(x, hi); }

// One cs_NEQ per value of lo..hi; the values outside x's current bounds,
// where cs_NEQ has nothing to do, are skipped without a call.
extern "C" CSbool cs_NotInInterval(CSint* x, int lo, int hi) {
  for (int64_t v = lo; v <= hi && v <= x->max; v++) {
    if (v < x->min) {
      v = x->min;
      if (v > hi) break;
    }
    if (!cs_NEQ(x, static_cast<int32_t>(v))) return 0;
  }
  return 1;
}
