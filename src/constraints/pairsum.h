// Clamped 32-bit arithmetic and the builder of a variable defined as the
// difference of two others, shared by the arithmetic constraint families.
#pragma once

#include <cstdint>

#include "core/propagate.h"

namespace tarn {

// p + q clamped to [INT32_MIN, INT32_MAX], computed without wider
// arithmetic.
inline int32_t addClamped(int32_t p, int32_t q) {
  if (p > 0 && q > 0 && p > INT32_MAX - q) return INT32_MAX;
  if (p < 0 && q < 0 && p < INT32_MIN - q) return INT32_MIN;
  return p + q;
}

// p - q clamped to [INT32_MIN, INT32_MAX], computed without wider
// arithmetic.
inline int32_t subClamped(int32_t p, int32_t q) {
  if (q < 0 && p > INT32_MAX + q) return INT32_MAX;
  if (q > 0 && p < INT32_MIN + q) return INT32_MIN;
  return p - q;
}

// narrowMin and narrowMax for a bound computed exactly in 64 bits: nothing
// when it does not tighten, false when it crosses the opposite bound; a
// bound that passes both tests fits 32 bits.
inline bool narrowMinWide(CSint* v, int64_t m, const Constraint* quiet = nullptr) {
  if (m <= v->min) return true;
  if (m > v->max) return false;
  return narrowMin(v, static_cast<int32_t>(m), quiet);
}

inline bool narrowMaxWide(CSint* v, int64_t m, const Constraint* quiet = nullptr) {
  if (m >= v->max) return true;
  if (m < v->min) return false;
  return narrowMax(v, static_cast<int32_t>(m), quiet);
}

// Takes a reference on a label for the duration of a posting. A failed
// attachment releases a Constraint that no attachment holds, with its
// reference on the label; the poster's own reference keeps the label alive
// until its closing unrefLabel, which frees a label no Constraint took.
inline void holdLabel(ConstraintInfo* info) { info->refcount++; }

// A new variable equal to x - y, kept consistent with x and y by a pair-sum
// constraint x = result + y posted under info, which the Constraint takes a
// reference on; the caller holds info (holdLabel) for the call. A result
// whose exact difference is one value for operands that can never change
// is returned fixed and nothing is posted. Null on memory exhaustion, and
// null after raising
// CS_ERR_OVERFLOW when no difference fits 32 bits.
CSint* newDifference(ConstraintInfo* info, CSint* x, CSint* y);

// Whether y = x + c is in force as a pair sum in its offset form (one
// addend that can never change), with c set then: the one two-variable
// linear relation between x and y that the order relations look for.
bool offsetBetween(const CSint* x, const CSint* y, int64_t& c);

// Whether y is the result of cs_Add or cs_Sub over a constant, in force as
// a pair sum in its offset form y = x + c, with x and c set then. The
// relation keeps each domain the exact image of the other's.
bool offsetOrigin(const CSint* y, CSint*& x, int64_t& c);

}  // namespace tarn
