// Domain operations that change a variable without trail or event. The
// trailed, event-raising primitives of propagate.h are built on them.
#pragma once

#include "solver.h"

namespace tarn {

// A bitmap over [base, top] with every value present; null after raising
// CS_ERR_NO_MEM.
DomainBits* createDomainBits(int32_t base, int32_t top);
void freeDomainBits(DomainBits* bits);

// Number of present values in [lo, hi]; bits may be null (an interval).
// Sizes are 64-bit everywhere: a domain holds up to 2^32 values.
int64_t countPresent(const DomainBits* bits, int32_t lo, int32_t hi);

// Number of values in [lo, hi], 0 when hi < lo.
inline int64_t spanOf(int32_t lo, int32_t hi) { return int64_t{hi} - lo + 1; }

// True when a lies in the bitmap's range and its bit is set.
inline bool bitPresent(const DomainBits* bits, int32_t a) {
  if (a < bits->base || a > bits->top) return false;
  uint32_t offset = static_cast<uint32_t>(a) - static_cast<uint32_t>(bits->base);
  return (bits->bits[offset >> 3] >> (offset & 7)) & 1;
}
inline void bitClear(DomainBits* bits, int32_t a) {
  uint32_t offset = static_cast<uint32_t>(a) - static_cast<uint32_t>(bits->base);
  bits->bits[offset >> 3] &= static_cast<uint8_t>(~(1u << (offset & 7)));
}
inline void bitSet(DomainBits* bits, int32_t a) {
  uint32_t offset = static_cast<uint32_t>(a) - static_cast<uint32_t>(bits->base);
  bits->bits[offset >> 3] |= static_cast<uint8_t>(1u << (offset & 7));
}

// True when a is in v's domain.
inline bool domainContains(const CSint* v, int32_t a) {
  return a >= v->min && a <= v->max && (!v->bits || bitPresent(v->bits, a));
}

// First present value >= a / last present value <= a, scanning the bitmap
// (a must lie in [base, top]); the scan stops at the domain's bound.
int32_t scanUp(const DomainBits* bits, int32_t a, int32_t limit);
int32_t scanDown(const DomainBits* bits, int32_t a, int32_t limit);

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

// Fills a fresh variable record; used by cs_createCSint and internal domains.
void initVariable(CSint* v, int32_t min, int32_t max);

}  // namespace tarn
