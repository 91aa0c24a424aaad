// Addition and subtraction: cs_Add and cs_Sub define a new variable as the
// sum or the difference of two variables. Both post the pair-sum constraint
// sum = a + b, kept consistent on the bounds; a removed value is carried
// over only while one of the three variables is fixed. A difference
// z = x - y is posted as x = z + y.
#include "constraints/pairsum.h"

namespace tarn {
namespace {

// The data of a pair-sum constraint. Invariant kept on the bounds:
// sum = a + b. Any two fields may be the same variable.
struct PairSum {
  CSint* sum;  // the variable equal to the sum
  CSint* a;    // first addend
  CSint* b;    // second addend
};

PairSum* pairOf(Attachment* at) {
  return static_cast<PairSum*>(at->constraint->data);
}

bool isFixed(const CSint* v) { return v->nbElements == 1; }

// --- handlers ---------------------------------------------------------------
// The role of the changed variable is found by identity in the order a, b,
// sum; a variable filling two roles is handled in the first.

// v's lower bound rose.
bool minRule(CSint* v, Attachment* at, int32_t, int32_t) {
  PairSum* p = pairOf(at);
  if (v == p->a)
    return narrowMin(p->sum, addClamped(p->a->min, p->b->min)) &&
           narrowMax(p->b, subClamped(p->sum->max, p->a->min));
  if (v == p->b)
    return narrowMin(p->sum, addClamped(p->a->min, p->b->min)) &&
           narrowMax(p->a, subClamped(p->sum->max, p->b->min));
  return narrowMin(p->a, subClamped(p->sum->min, p->b->max)) &&
         narrowMin(p->b, subClamped(p->sum->min, p->a->max));
}

// v's upper bound fell.
bool maxRule(CSint* v, Attachment* at, int32_t, int32_t) {
  PairSum* p = pairOf(at);
  if (v == p->a)
    return narrowMax(p->sum, addClamped(p->a->max, p->b->max)) &&
           narrowMin(p->b, subClamped(p->sum->min, p->a->max));
  if (v == p->b)
    return narrowMax(p->sum, addClamped(p->a->max, p->b->max)) &&
           narrowMin(p->a, subClamped(p->sum->min, p->b->max));
  return narrowMax(p->a, subClamped(p->sum->max, p->b->min)) &&
         narrowMax(p->b, subClamped(p->sum->max, p->a->min));
}

// v was fixed strictly between its old bounds: both bounds moved.
bool knownRule(CSint* v, Attachment* at, int32_t oldValue, int32_t newValue) {
  return minRule(v, at, oldValue, newValue) &&
         maxRule(v, at, oldValue, newValue);
}

// w was removed from strictly inside v's bounds. Its image is removed from
// another variable only while the third one is fixed; the second test sees
// the effect of the first.
bool removalRule(CSint* v, Attachment* at, int32_t, int32_t w) {
  PairSum* p = pairOf(at);
  if (v == p->a) {
    if (isFixed(p->sum) && !removeIfPresent(p->b, subClamped(p->sum->min, w)))
      return false;
    return !isFixed(p->b) || removeIfPresent(p->sum, addClamped(w, p->b->min));
  }
  if (v == p->b) {
    if (isFixed(p->sum) && !removeIfPresent(p->a, subClamped(p->sum->min, w)))
      return false;
    return !isFixed(p->a) || removeIfPresent(p->sum, addClamped(w, p->a->min));
  }
  if (isFixed(p->a) && !removeIfPresent(p->b, subClamped(w, p->a->min)))
    return false;
  return !isFixed(p->b) || removeIfPresent(p->a, subClamped(w, p->b->min));
}

constexpr HandlerTable kPairSumTable = {minRule,  maxRule,   minRule,
                                        maxRule,  knownRule, removalRule};

// --- result creation ----------------------------------------------------------

// Clears from z the image sign * u + offset of every hole u strictly inside
// w's bounds. z is a fresh interval; its bitmap covers its own bounds. An
// image outside z's inner values is skipped: either its exact value
// overflowed, or it fell on a bound that clamping has made stand for all
// values beyond it. False when the bitmap cannot be made.
bool copyHoles(CSint* z, const CSint* w, int64_t sign, int64_t offset) {
  if (w->nbElements == int64_t{w->max} - w->min + 1) return true;
  z->bits = createDomainBits(z->min, z->max);
  if (!z->bits) return false;
  for (int64_t u = int64_t{w->min} + 1; u < w->max; u++) {
    if (bitPresent(w->bits, static_cast<int32_t>(u))) continue;
    int64_t image = sign * u + offset;
    if (image <= z->min || image >= z->max) continue;
    bitClear(z->bits, static_cast<int32_t>(image));
    z->nbElements--;
  }
  return true;
}

// The variable x + y: the clamped sums of the bounds, with the holes of the
// operand that varies when the other one is fixed.
CSint* newSumVariable(const CSint* x, const CSint* y) {
  int32_t lo = addClamped(x->min, y->min);
  int32_t hi = addClamped(x->max, y->max);
  if (lo == hi) return cs_createCSint(lo, lo);
  CSint* z = cs_createCSint(lo, hi);
  if (!z) return nullptr;
  bool copied = true;
  if (isFixed(x))
    copied = copyHoles(z, y, 1, x->min);
  else if (isFixed(y))
    copied = copyHoles(z, x, 1, y->min);
  return copied ? z : nullptr;
}

// The variable x - y: the clamped differences of the bounds, with the
// holes of the operand that varies when the other one is fixed.
CSint* newDifferenceVariable(const CSint* x, const CSint* y) {
  int32_t lo = subClamped(x->min, y->max);
  int32_t hi = subClamped(x->max, y->min);
  if (lo == hi) return cs_createCSint(lo, lo);
  CSint* z = cs_createCSint(lo, hi);
  if (!z) return nullptr;
  bool copied = true;
  if (isFixed(y))
    copied = copyHoles(z, x, 1, -int64_t{y->min});
  else if (isFixed(x))
    copied = copyHoles(z, y, -1, x->min);
  return copied ? z : nullptr;
}

// --- posting ------------------------------------------------------------------

// Posts sum = a + b under info (held by the caller), attached to z, x and
// y in that order (z is the new variable, x and y the operands). False on
// memory exhaustion; the attachments already made stay until undone.
bool postPairSum(ConstraintInfo* info, const PairSum& contents, CSint* z,
                 CSint* x, CSint* y) {
  PairSum* record = allocateRecord<PairSum>();
  if (!record) return false;
  *record = contents;
  Constraint* c = newConstraint(info, &kPairSumTable, record, nullptr);
  return c && attachConstraint(c, z, -1) && attachConstraint(c, x, -1) &&
         attachConstraint(c, y, -1);
}

}  // namespace

CSint* newDifference(ConstraintInfo* info, CSint* x, CSint* y) {
  CSint* z = newDifferenceVariable(x, y);
  if (!z || isFixed(z)) return z;
  return postPairSum(info, PairSum{x, z, y}, z, x, y) ? z : nullptr;
}

}  // namespace tarn

using namespace tarn;

extern "C" CSint* cs_Add(CSint* x, CSint* y) {
  CSint* z = newSumVariable(x, y);
  if (!z || isFixed(z)) return z;
  ConstraintInfo* info = makeLabel("cs_Add");
  if (!info) return nullptr;
  holdLabel(info);
  bool posted = postPairSum(info, PairSum{z, x, y}, z, x, y);
  unrefLabel(info);
  return posted ? z : nullptr;
}

extern "C" CSint* cs_Sub(CSint* x, CSint* y) {
  ConstraintInfo* info = makeLabel("cs_Sub");
  if (!info) return nullptr;
  holdLabel(info);
  CSint* z = newDifference(info, x, y);
  unrefLabel(info);
  return z;
}
