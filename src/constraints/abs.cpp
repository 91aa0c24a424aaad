// Absolute value: cs_Abs defines z = |x| and keeps holes in step. z is
// created with exactly the absolute values of x's values; a value removed
// from either side is carried over to the other, and raising z's min
// removes from x every value whose absolute value has become too small.
//
// Two Constraints share one label: the operand side, attached to x, narrows
// z; the result side, attached to z, narrows x. -2^31 has no 32-bit
// absolute value: posting removes it from x first, so that no rule meets it.
#include <algorithm>

#include "constraints/pairsum.h"
#include "core/contract.h"

namespace tarn {
namespace {

// The data of the operand side: the variable it narrows.
struct OperandSide {
  CSint* result;  // z
};

// The data of the result side: the variable it narrows.
struct ResultSide {
  CSint* operand;  // x
};

CSint* resultOf(Attachment* at) { return static_cast<OperandSide*>(at->constraint->data)->result; }
CSint* operandOf(Attachment* at) { return static_cast<ResultSide*>(at->constraint->data)->operand; }

// |v| for v > INT32_MIN.
int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

struct Interval {
  int32_t lo;  // smallest value
  int32_t hi;  // largest value
};

// The interval of |x| from x's bounds (x.min > INT32_MIN).
Interval absBounds(const CSint* x) {
  if (x->min >= 0) return {x->min, x->max};
  if (x->max <= 0) return {-x->max, -x->min};
  return {0, std::max(-x->min, x->max)};
}

// The same, with the smallest absolute value actually present when x has
// holes and spans 0.
Interval scannedAbsBounds(const CSint* x) {
  Interval b = absBounds(x);
  if (x->min >= 0 || x->max <= 0 || x->nbElements == spanOf(x->min, x->max)) return b;
  int32_t limit = std::min(-x->min, x->max);
  b.lo = limit;
  for (int32_t k = 0; k < limit; k++) {
    if (domainContains(x, k) || domainContains(x, -k)) {
      b.lo = k;
      break;
    }
  }
  return b;
}

// --- operand side: events on x --------------------------------------------------

bool operandBounds(CSint* x, Attachment* at, int32_t, int32_t) {
  Interval b = absBounds(x);
  CSint* z = resultOf(at);
  return narrowMin(z, b.lo) && narrowMax(z, b.hi);
}

bool operandFixed(CSint* x, Attachment* at, int32_t, int32_t) {
  CSint* z = resultOf(at);
  int32_t a = magnitude(x->min);
  return domainContains(z, a) && instantiate(z, a);
}

bool operandRemoval(CSint* x, Attachment* at, int32_t w, int32_t) {
  return domainContains(x, -w) || removeValue(resultOf(at), magnitude(w));
}

constexpr HandlerTable kOperandTable = {operandBounds, operandBounds, operandBounds,
                                        operandBounds, operandFixed,  operandRemoval};

// --- result side: events on z -----------------------------------------------------

// z's min rose from p to m: x loses every value of absolute value below m.
bool resultMin(CSint* z, Attachment* at, int32_t p, int32_t) {
  CSint* x = operandOf(at);
  int32_t m = z->min;
  if (x->min >= 0) return narrowMin(x, m);
  if (x->max <= 0) return narrowMax(x, -m);
  if (m > -x->min) return narrowMin(x, m);
  if (m > x->max) return narrowMax(x, -m);
  // Values of absolute value below p went with earlier events.
  for (int32_t k = p; k < m; k++)
    if (!removeValue(x, k) || !removeValue(x, -k)) return false;
  return true;
}

bool resultMax(CSint* z, Attachment* at, int32_t, int32_t) {
  CSint* x = operandOf(at);
  int32_t high = z->max;
  if (x->min < 0 && x->max > 0) return narrowMax(x, high) && narrowMin(x, -high);
  if (x->min < 0) return narrowMin(x, -high);
  return narrowMax(x, high);
}

bool resultFixed(CSint* z, Attachment* at, int32_t, int32_t) {
  CSint* x = operandOf(at);
  int32_t t = z->min;
  bool positive = domainContains(x, t), negative = domainContains(x, -t);
  if (!positive) return negative && instantiate(x, -t);
  if (!negative) return instantiate(x, t);
  if (!narrowMin(x, -t) || !narrowMax(x, t)) return false;
  for (int32_t v = 1 - t; v < t; v++)
    if (!removeValue(x, v)) return false;
  return true;
}

bool resultRemoval(CSint*, Attachment* at, int32_t w, int32_t) {
  CSint* x = operandOf(at);
  return removeValue(x, w) && removeValue(x, -w);
}

constexpr HandlerTable kResultTable = {resultMin, resultMax,   resultMin,
                                       resultMax, resultFixed, resultRemoval};

// --- posting ------------------------------------------------------------------------

// z over [lo, hi] with exactly the absolute values of x's values: every
// inner value of z that neither sign reaches in x is taken out (its bounds
// are absolute values of x's). Null on memory exhaustion.
CSint* newAbsVariable(const CSint* x) {
  Interval b = scannedAbsBounds(x);
  CSint* z = cs_createCSint(b.lo, b.hi);
  if (!z || !x->bits) return z;
  for (int64_t v = int64_t{b.lo} + 1; v < b.hi; v++) {
    int32_t a = static_cast<int32_t>(v);
    if (!domainContains(x, a) && !domainContains(x, -a) && !deleteValue(z, a)) return nullptr;
  }
  return z;
}

// Posts both sides under info (held by the caller). False on memory
// exhaustion; attachments made stay until undone.
bool postSides(ConstraintInfo* info, CSint* x, CSint* z) {
  OperandSide* operand = allocateRecord<OperandSide>();
  if (!operand) return false;
  operand->result = z;
  Constraint* c = newConstraint(info, &kOperandTable, operand, nullptr);
  if (!c || !attachConstraint(c, x, -1)) return false;
  ResultSide* result = allocateRecord<ResultSide>();
  if (!result) return false;
  result->operand = x;
  c = newConstraint(info, &kResultTable, result, nullptr);
  return c && attachConstraint(c, z, -1);
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" CSint* cs_Abs(CSint* x) {
  if (x->min == INT32_MIN && !posted(narrowMin(x, INT32_MIN + 1))) return nullptr;
  CSint* z = newAbsVariable(x);
  if (!z) return nullptr;
  ConstraintInfo* info = makeLabel("cs_Abs");
  if (!info) return nullptr;
  holdLabel(info);
  bool posted = postSides(info, x, z);
  unrefLabel(info);
  return posted ? z : nullptr;
}
