// Absolute value: cs_Abs defines z = |x| and keeps holes in step. z is
// created with exactly the absolute values of x's values; a value removed
// from either side is carried over to the other, and raising z's min
// removes from x every value whose absolute value has become too small.
//
// Two Constraints share one label: the operand side, attached to x, narrows
// z; the result side, attached to z, narrows x. -2^31 has no 32-bit
// absolute value: posting removes it from x first. A restore of a context
// enclosing an accepted posting can bring it back; until the refiltering
// removes it again the rules take its absolute value as 2^31 - 1, which
// keeps every solution.
#include <algorithm>

#include "constraints/pairsum.h"
#include "core/contract.h"
#include "core/ranges.h"

namespace tarn {
namespace {

// The data of either side, one copy each. The handlers narrow the other
// variable than the one of their event; the refiltering reads both.
struct AbsPair {
  CSint* operand;           // x
  CSint* result;            // z
  const Constraint* other;  // the other side, once both are posted; null
                            // before
};

AbsPair* pairOf(const Constraint* c) { return static_cast<AbsPair*>(c->data); }
CSint* resultOf(Attachment* at) { return pairOf(at->constraint)->result; }
CSint* operandOf(Attachment* at) { return pairOf(at->constraint)->operand; }

// |v|, with 2^31 - 1 for INT32_MIN.
int32_t magnitude(int32_t v) {
  if (v == INT32_MIN) return INT32_MAX;
  return v < 0 ? -v : v;
}

struct Interval {
  int32_t lo;  // smallest value
  int32_t hi;  // largest value
};

// The interval of |x| from x's bounds.
Interval absBounds(const CSint* x) {
  if (x->min >= 0) return {x->min, x->max};
  if (x->max <= 0) return {magnitude(x->max), magnitude(x->min)};
  return {0, std::max(magnitude(x->min), x->max)};
}

// Removes every value of [lo, hi] from x for the result side at, an
// interval at a time. The removals are quiet for the operand side: each
// removed value's absolute value lies below z's min, so its removal rule
// would find nothing to take from z.
bool removeBetween(CSint* x, Attachment* at, int64_t lo, int64_t hi) {
  return removeRange(x, lo, hi, pairOf(at->constraint)->other);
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
  if (m > magnitude(x->min)) return narrowMin(x, m);
  if (m > x->max) return narrowMax(x, -m);
  // Values of absolute value below p went with earlier events.
  return removeBetween(x, at, int64_t{1} - m, -int64_t{p}) &&
         removeBetween(x, at, p, int64_t{m} - 1);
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
  return narrowMin(x, -t) && narrowMax(x, t) &&
         removeBetween(x, at, int64_t{1} - t, int64_t{t} - 1);
}

bool resultRemoval(CSint*, Attachment* at, int32_t w, int32_t) {
  CSint* x = operandOf(at);
  return removeValue(x, w) && removeValue(x, -w);
}

constexpr HandlerTable kResultTable = {resultMin, resultMax,   resultMin,
                                       resultMax, resultFixed, resultRemoval};

// --- refresh ------------------------------------------------------------------------
// The records derive nothing from domains. Restored domains may hold -2^31
// again, bounds no event reported, and on the result side values of x
// below z's min that the incremental result-min rule takes as gone: each
// side runs its bound rules once more from scratch. Holes restored on one
// side only are left: a fixed variable's rule still checks its value.

bool refilterOperand(Constraint* c) {
  CSint* x = pairOf(c)->operand;
  Attachment at = {c, nullptr, c->table, -1, c->flags};
  if (x->min == INT32_MIN && !narrowMin(x, INT32_MIN + 1)) return false;
  return operandBounds(x, &at, 0, 0) && (x->nbElements != 1 || operandFixed(x, &at, 0, 0));
}

bool refilterResult(Constraint* c) {
  CSint* z = pairOf(c)->result;
  Attachment at = {c, nullptr, c->table, -1, c->flags};
  return resultMax(z, &at, 0, 0) && resultMin(z, &at, 0, 0) &&
         (z->nbElements != 1 || resultFixed(z, &at, 0, 0));
}

constexpr RefreshTable kOperandRefresh = {nullptr, refilterOperand};
constexpr RefreshTable kResultRefresh = {nullptr, refilterResult};

// --- result creation ----------------------------------------------------------------

// The runs of x's values (x with a set, min > INT32_MIN) as runs of their
// absolute values, sorted and merged; count is set to their number. Null
// after raising CS_ERR_NO_MEM.
DomainRun* absoluteRuns(const CSint* x, int32_t& count) {
  count = 0;
  eachRun(x, x->min, x->max, [&](int32_t, int32_t) {
    count++;
    return true;
  });
  DomainRun* runs = allocateArray<DomainRun>(static_cast<std::size_t>(count));
  if (!runs) return nullptr;
  DomainRun* end = runs;
  eachRun(x, x->min, x->max, [&](int32_t a, int32_t last) {
    if (last < 0) *end++ = {-last, -a};
    else *end++ = {a >= 0 ? a : 0, a >= 0 ? last : std::max(-a, last)};
    return true;
  });
  count = mergeRuns(runs, count);
  return runs;
}

// z with exactly the absolute values of x's values, walking x's runs rather
// than z's range. Null on memory exhaustion.
CSint* newAbsVariable(const CSint* x) {
  if (!x->bits) {
    Interval b = absBounds(x);
    return cs_createCSint(b.lo, b.hi);
  }
  int32_t count;
  DomainRun* runs = absoluteRuns(x, count);
  if (!runs) return nullptr;
  CSint* z = newVariableOfRuns(runs, count);
  release(runs);
  return z;
}

// --- posting ------------------------------------------------------------------------

// Posts one side under info (held by the caller), attached to watched.
// Null on memory exhaustion; attachments made stay until undone.
Constraint* postSide(ConstraintInfo* info, const HandlerTable* table,
                     const RefreshTable* refresh, CSint* x, CSint* z, CSint* watched) {
  AbsPair* record = allocateRecord<AbsPair>();
  if (!record) return nullptr;
  *record = AbsPair{x, z, nullptr};
  Constraint* c = newConstraint(info, table, record, nullptr);
  if (!c || !attachConstraint(c, watched, -1)) return nullptr;
  setRefresh(c, refresh);
  return c;
}

// Both sides: the operand side on x, then the result side on z.
bool postSides(ConstraintInfo* info, CSint* x, CSint* z) {
  Constraint* operand = postSide(info, &kOperandTable, &kOperandRefresh, x, z, x);
  if (!operand) return false;
  Constraint* result = postSide(info, &kResultTable, &kResultRefresh, x, z, z);
  if (!result) return false;
  pairOf(operand)->other = result;
  pairOf(result)->other = operand;
  return true;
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
