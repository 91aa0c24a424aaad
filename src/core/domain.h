// Domain operations that change a variable without trail or event. The
// trailed, event-raising primitives of propagate.h are built on them.
#pragma once

#include "solver.h"

namespace tarn {

// The set [base, top] with every value present: a bitmap over it up to
// kDenseWidth values, one run beyond; null after raising CS_ERR_NO_MEM.
DomainBits* createDomainBits(int32_t base, int32_t top);
void freeDomainBits(DomainBits* bits);

// The set of the n given values (repeats allowed) over [min, max], in the
// form createDomainBits would choose; null after raising CS_ERR_NO_MEM.
DomainBits* setOfValues(const int32_t* values, int32_t n, int32_t min, int32_t max);

// The wide form (domain_runs.cpp). createWideBits copies count sorted,
// disjoint, non-adjacent runs. wideClear removes a value and wideClearRange
// a range, false after raising CS_ERR_NO_MEM (nothing changed); undoable
// says a trail entry will undo the clear, and then the range must be wholly
// present. wideSet and wideSetRange put back what such a clear removed,
// newest first, and never allocate.
DomainBits* createWideBits(const DomainRun* runs, int32_t count);
bool wideContains(const DomainBits* bits, int32_t a);
bool wideClear(DomainBits* bits, int32_t a, bool undoable);
// wideClear, undoable when a context is saved: out of line, so that the
// dense path of bitClear reads nothing more.
bool wideClearInContext(DomainBits* bits, int32_t a);
bool wideClearRange(DomainBits* bits, int32_t lo, int32_t hi, bool undoable);
void wideSet(DomainBits* bits, int32_t a);
void wideSetRange(DomainBits* bits, int32_t lo, int32_t hi);
int64_t wideCount(const DomainBits* bits, int32_t lo, int32_t hi);
int32_t wideScanUp(const DomainBits* bits, int32_t a, int32_t limit);
int32_t wideScanDown(const DomainBits* bits, int32_t a, int32_t limit);
int32_t wideRunEnd(const DomainBits* bits, int32_t a, int32_t limit);

// Number of present values in [lo, hi]; bits may be null (an interval).
// Sizes are 64-bit everywhere: a domain holds up to 2^32 values.
int64_t countPresent(const DomainBits* bits, int32_t lo, int32_t hi);

// Number of values in [lo, hi], 0 when hi < lo.
inline int64_t spanOf(int32_t lo, int32_t hi) { return int64_t{hi} - lo + 1; }

// Calls f(a) on each value of x in increasing order, re-reading the upper
// bound at every step; stops at the first false.
template <typename F>
bool eachValue(CSint* x, F f) {
  for (int32_t a = x->min;; a = cs_getNextValue(x, a)) {
    if (!f(a)) return false;
    if (a >= x->max) return true;
  }
}

// True when a is in the set: in the bitmap's range with its bit set, or in
// a run of the wide form.
[[gnu::always_inline]] inline bool bitPresent(const DomainBits* bits, int32_t a) {
  if (a < bits->base || a > bits->top) return bits->runs && wideContains(bits, a);
  uint32_t offset = static_cast<uint32_t>(a) - static_cast<uint32_t>(bits->base);
  return (bits->bits[offset >> 3] >> (offset & 7)) & 1;
}
// Removes a from the set (a within a bitmap's range), a removal that a
// trail entry undoes when a context is saved. False only when the wide form
// cannot grow, after raising CS_ERR_NO_MEM; nothing changed then.
inline bool bitClear(DomainBits* bits, int32_t a) {
  if (bits->runs) return wideClearInContext(bits, a);
  uint32_t offset = static_cast<uint32_t>(a) - static_cast<uint32_t>(bits->base);
  bits->bits[offset >> 3] &= static_cast<uint8_t>(~(1u << (offset & 7)));
  return true;
}
// Puts a back into the set; a value outside a bitmap's range is ignored.
// Never allocates: undoing a removal cannot fail.
inline void bitSet(DomainBits* bits, int32_t a) {
  if (a < bits->base || a > bits->top) {
    if (bits->runs) wideSet(bits, a);
    return;
  }
  uint32_t offset = static_cast<uint32_t>(a) - static_cast<uint32_t>(bits->base);
  bits->bits[offset >> 3] |= static_cast<uint8_t>(1u << (offset & 7));
}

// Removes every value of [lo, hi] (within a bitmap's range), as bitClear
// for one value; undoable as for wideClearRange.
bool bitClearRange(DomainBits* bits, int32_t lo, int32_t hi, bool undoable);
// Puts back the values of [lo, hi], an interval that bitClearRange removed
// wholly present; never allocates.
void bitSetRange(DomainBits* bits, int32_t lo, int32_t hi);

// Bytes past a bitmap's end, so that windowOf may load 8 bytes from any of
// its bytes.
constexpr int32_t kWindowPadding = 7;

// Values a single 64-bit load covers from any bit of a padded bitmap.
constexpr int64_t kWindowWidth = 57;

// For a dense set whose owner's values [min, max] all fit one load: the
// bits from min on, bit k standing for min + k (bits past max mean
// nothing); false otherwise.
inline bool windowOf(const CSint* v, uint64_t& w) {
  const DomainBits* bits = v->bits;
  if (bits->runs || spanOf(v->min, v->max) > kWindowWidth) return false;
  uint32_t offset = static_cast<uint32_t>(v->min) - static_cast<uint32_t>(bits->base);
  uint64_t word;
  __builtin_memcpy(&word, bits->bits + (offset >> 3), 8);
  w = word >> (offset & 7);
  return true;
}

// True when a is in v's domain.
inline bool domainContains(const CSint* v, int32_t a) {
  return a >= v->min && a <= v->max && (!v->bits || bitPresent(v->bits, a));
}

// First present value >= a / last present value <= a, skipping empty bytes
// of a bitmap or whole gaps between runs (a must lie in a bitmap's range);
// the scan stops at limit, the domain's bound, which is returned when no
// present value comes before it.
int32_t scanUp(const DomainBits* bits, int32_t a, int32_t limit);
int32_t scanDown(const DomainBits* bits, int32_t a, int32_t limit);

// For a present value a: the last value b <= limit such that every value of
// [a, b] is present, skipping full bytes of a bitmap.
int32_t runEnd(const DomainBits* bits, int32_t a, int32_t limit);

// Calls f(a, b) on each maximal interval [a, b] of values of v within
// [lo, hi], in increasing order. f may change v: the walk goes on above b
// in the domain as it then is. Stops at the first false.
template <typename F>
bool eachRun(const CSint* v, int64_t lo, int64_t hi, F f) {
  while (true) {
    if (lo < v->min) lo = v->min;
    int64_t top = hi < v->max ? hi : v->max;
    if (lo > top) return true;
    int32_t a = static_cast<int32_t>(lo);
    if (v->bits) a = scanUp(v->bits, a, v->max);
    if (a > top) return true;
    int32_t b = v->bits ? runEnd(v->bits, a, static_cast<int32_t>(top)) : static_cast<int32_t>(top);
    if (!f(a, b)) return false;
    lo = int64_t{b} + 2;  // b + 1 is absent or beyond hi
  }
}

// The smallest value of v at or above a, or INT64_MAX when none is.
inline int64_t firstAtLeast(const CSint* v, int64_t a) {
  if (a > v->max) return INT64_MAX;
  if (a <= v->min) return v->min;
  return v->bits ? scanUp(v->bits, static_cast<int32_t>(a), v->max) : a;
}

// True when some value lies in both domains; each step skips a gap of one
// of them, so that the cost follows their runs.
inline bool domainsMeet(const CSint* x, const CSint* y) {
  for (int64_t a = x->min > y->min ? x->min : y->min;;) {
    int64_t p = firstAtLeast(x, a);
    if (p == INT64_MAX) return false;
    int64_t q = firstAtLeast(y, p);
    if (q == p) return true;
    if (q == INT64_MAX) return false;
    a = q;
  }
}

// The k-th smallest value of v (0 <= k < nbElements), counted run by run.
inline int32_t nthValue(const CSint* v, int64_t k) {
  int32_t found = v->max;
  eachRun(v, v->min, v->max, [&](int32_t a, int32_t b) {
    if (k >= spanOf(a, b)) {
      k -= spanOf(a, b);
      return true;
    }
    found = static_cast<int32_t>(a + k);
    return false;
  });
  return found;
}

// The value after the min a of a free v with holes, and the value before
// its max a.
inline int32_t nextAbove(const CSint* v, int32_t a) {
  uint64_t w;
  if (!windowOf(v, w)) return scanUp(v->bits, a + 1, v->max);
  return a + 1 + __builtin_ctzll(w >> 1);  // max is present: never 0
}
inline int32_t nextBelow(const CSint* v, int32_t a) {
  uint64_t w;
  if (!windowOf(v, w)) return scanDown(v->bits, a - 1, v->min);
  uint64_t below = w & ((uint64_t{1} << (a - v->min)) - 1);  // min .. a - 1
  return v->min + (63 - __builtin_clzll(below));  // min is present: never 0
}

void updateMinWithHoles(CSint* v, int32_t a);
void updateMaxWithHoles(CSint* v, int32_t a);

// The smallest value becomes the first present value >= a.
// Precondition: min < a <= max.
inline void updateMin(CSint* v, int32_t a) {
  if (!v->bits || v->nbElements == spanOf(v->min, v->max)) {
    v->nbElements = spanOf(a, v->max);
    v->min = a;
    return;
  }
  updateMinWithHoles(v, a);
}

// The largest value becomes the last present value <= a.
// Precondition: min <= a < max.
inline void updateMax(CSint* v, int32_t a) {
  if (!v->bits || v->nbElements == spanOf(v->min, v->max)) {
    v->nbElements = spanOf(v->min, a);
    v->max = a;
    return;
  }
  updateMaxWithHoles(v, a);
}

// Removes one value, moving a bound if it is one. False only when a needed
// bitmap cannot be created. Removing an instantiated variable's only value
// leaves an empty domain; callers check for that.
bool deleteValue(CSint* v, int32_t a);

// A new variable whose values are the count sorted, disjoint, non-adjacent
// runs (count >= 1), its holes cut without trail. Null on memory
// exhaustion.
CSint* newVariableOfRuns(const DomainRun* runs, int32_t count);

// Sorts count runs by their first value and merges those that overlap or
// touch, in place; returns the number left.
int32_t mergeRuns(DomainRun* runs, int32_t count);

// Fills a fresh variable record; used by cs_createCSint and internal domains.
void initVariable(CSint* v, int32_t min, int32_t max);

// Makes every value of [lo, hi] present again in an internal domain, without
// trail or event, keeping its set's storage (trail entries may still name
// it). For a constraint's rebuild (RefreshTable); initialMin <= lo <= hi <=
// initialMax.
void resetDomain(CSint* v, int32_t lo, int32_t hi);

}  // namespace tarn
