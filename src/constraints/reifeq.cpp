// Reified equality and disequality: cs_ReifEq, cs_ReifNeq, cs_ReifEQ and
// cs_ReifNEQ return a new Boolean b that is 1 exactly when the relation
// holds. While b is free the operand side fixes it as soon as the domains
// decide the relation; once b is fixed, from either side, the relation or
// its negation is enforced on the operands.
//
// The negated forms share the rules of the positive ones with the meaning
// of b swapped: the template parameter Negated says which value of b stands
// for "equal".
#include "constraints/reified.h"
#include "core/ranges.h"

using namespace tarn;

namespace {

// --- records ------------------------------------------------------------------

struct PairBSide {
  CSint* x;  // first operand
  CSint* y;  // second operand
};

struct PairOperands {
  CSint* b;  // the Boolean
  CSint* x;  // first operand
  CSint* y;  // second operand
};

struct ConstBSide {
  CSint* x;   // the operand
  int32_t k;  // the constant compared with
};

struct ConstOperands {
  CSint* b;   // the Boolean
  CSint* x;   // the operand
  int32_t k;  // the constant compared with
};

template <typename Record>
Record* recordOf(Attachment* at) {
  return static_cast<Record*>(at->constraint->data);
}

bool isFixed(const CSint* v) { return v->nbElements == 1; }

// The value of b that means "equal".
template <bool Negated>
constexpr int32_t kEqual = Negated ? 0 : 1;

// --- equality and disequality of two variables --------------------------------

// Makes both domains their intersection: bounds first, then each side
// loses the gaps of the other, an interval at a time. The removals are quiet
// for the operand side, whose rule would find the domains equal already.
bool enforceEqual(CSint* x, CSint* y, const Constraint* operandSide) {
  if (x->max < y->min || y->max < x->min) return false;
  if (!narrowMin(x, y->min) || !narrowMin(y, x->min) || !narrowMax(y, x->max) ||
      !narrowMax(x, y->max))
    return false;
  if (!x->bits && !y->bits) return true;
  return removeMissing(x, y, operandSide) && removeMissing(y, x, operandSide);
}

// Acts once one side is fixed: its value leaves the other side.
bool enforceNotEqual(CSint* x, CSint* y) {
  if (isFixed(x) && !removeValue(y, x->min)) return false;
  return !isFixed(y) || removeValue(x, y->min);
}

template <bool Negated>
bool enforcePair(int32_t b, CSint* x, CSint* y, const Constraint* operandSide) {
  return b == kEqual<Negated> ? enforceEqual(x, y, operandSide) : enforceNotEqual(x, y);
}

template <bool Negated>
bool pairOperandRule(CSint*, Attachment* at, int32_t, int32_t);

// The operand side of the relation whose b side has record d: the
// attachment of x with the operand side's handlers and the same b.
template <bool Negated>
const Constraint* operandSideOf(const PairBSide* d, const CSint* b) {
  for (const Attachment* at = d->x->attachments; at; at = at->next)
    if ((*at->table)[EVENT_NEQ] == pairOperandRule<Negated> &&
        static_cast<const PairOperands*>(at->constraint->data)->b == b)
      return at->constraint;
  return nullptr;
}

// b became fixed.
template <bool Negated>
bool pairBRule(CSint* b, Attachment* at, int32_t, int32_t) {
  PairBSide* d = recordOf<PairBSide>(at);
  return enforcePair<Negated>(b->min, d->x, d->y, operandSideOf<Negated>(d, b));
}

// With b fixed, the relation or its negation; with b free, b once the
// domains decide the relation. c is the operand side.
template <bool Negated>
bool pairCheck(Constraint* c) {
  const PairOperands* d = static_cast<const PairOperands*>(c->data);
  if (isFixed(d->b)) return enforcePair<Negated>(d->b->min, d->x, d->y, c);
  if (!domainsMeet(d->x, d->y)) return instantiate(d->b, 1 - kEqual<Negated>);
  if (isFixed(d->x) && isFixed(d->y)) return instantiate(d->b, kEqual<Negated>);
  return true;
}

// Any event on x or y.
template <bool Negated>
bool pairOperandRule(CSint*, Attachment* at, int32_t, int32_t) {
  return pairCheck<Negated>(at->constraint);
}

template <bool Negated>
constexpr HandlerTable kPairBTable = {noopHandler,       noopHandler,       pairBRule<Negated>,
                                      pairBRule<Negated>, pairBRule<Negated>, noopHandler};

template <bool Negated>
constexpr HandlerTable kPairOperandTable = {
    pairOperandRule<Negated>, pairOperandRule<Negated>, pairOperandRule<Negated>,
    pairOperandRule<Negated>, pairOperandRule<Negated>, pairOperandRule<Negated>};

// --- equality and disequality with a constant ---------------------------------

template <bool Negated>
bool enforceConst(int32_t b, CSint* x, int32_t k) {
  return b == kEqual<Negated> ? instantiate(x, k) : removeValue(x, k);
}

// b became fixed.
template <bool Negated>
bool constBRule(CSint* b, Attachment* at, int32_t, int32_t) {
  ConstBSide* d = recordOf<ConstBSide>(at);
  return enforceConst<Negated>(b->min, d->x, d->k);
}

// The first filtering, and again after a restore: what pairCheck is for two
// variables.
template <bool Negated>
bool constCheck(const ConstOperands* d) {
  if (isFixed(d->b)) return enforceConst<Negated>(d->b->min, d->x, d->k);
  int32_t different = 1 - kEqual<Negated>;
  if (isFixed(d->x)) return instantiate(d->b, d->x->min == d->k ? kEqual<Negated> : different);
  return domainContains(d->x, d->k) || instantiate(d->b, different);
}

// The bound or removed value v of x is no longer k, or can no longer be:
// with b free, b takes "different"; with b meaning "equal", the rule fails.
template <bool Negated>
bool excluded(CSint* b) {
  if (!isFixed(b)) return instantiate(b, 1 - kEqual<Negated>);
  return b->min != kEqual<Negated>;
}

// x's lower bound rose to v.
template <bool Negated>
bool constMinRule(CSint* x, Attachment* at, int32_t, int32_t) {
  ConstOperands* d = recordOf<ConstOperands>(at);
  return x->min <= d->k || excluded<Negated>(d->b);
}

// x's upper bound fell to v.
template <bool Negated>
bool constMaxRule(CSint* x, Attachment* at, int32_t, int32_t) {
  ConstOperands* d = recordOf<ConstOperands>(at);
  return x->max >= d->k || excluded<Negated>(d->b);
}

// x was fixed to v.
template <bool Negated>
bool constFixedRule(CSint* x, Attachment* at, int32_t, int32_t) {
  ConstOperands* d = recordOf<ConstOperands>(at);
  int32_t truth = x->min == d->k ? kEqual<Negated> : 1 - kEqual<Negated>;
  if (!isFixed(d->b)) return instantiate(d->b, truth);
  return d->b->min == truth;
}

// The inner value v was removed from x.
template <bool Negated>
bool constRemovalRule(CSint*, Attachment* at, int32_t, int32_t removed) {
  ConstOperands* d = recordOf<ConstOperands>(at);
  return removed != d->k || excluded<Negated>(d->b);
}

template <bool Negated>
constexpr HandlerTable kConstBTable = {noopHandler,        noopHandler,        constBRule<Negated>,
                                       constBRule<Negated>, constBRule<Negated>, noopHandler};

template <bool Negated>
constexpr HandlerTable kConstOperandTable = {
    constMinRule<Negated>,   constMaxRule<Negated>,   constFixedRule<Negated>,
    constFixedRule<Negated>, constFixedRule<Negated>, constRemovalRule<Negated>};

// --- posting ------------------------------------------------------------------

template <bool Negated>
constexpr RefreshTable kPairRefresh = {nullptr, pairCheck<Negated>};
template <bool Negated>
constexpr RefreshTable kConstRefresh = {nullptr, refilterRecord<ConstOperands, constCheck<Negated>>};

// Creates b, builds the label and posts both sides. Null on memory
// exhaustion; b, created first, stays in the variable pool.
template <bool Negated>
CSint* postPair(const char* kindName, CSint* x, CSint* y) {
  CSint* b = cs_createCSint(0, 1);
  if (!b) return nullptr;
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return nullptr;
  holdLabel(info);
  bool posted = postReifiedSides(info, b, &kPairBTable<Negated>, PairBSide{x, y},
                                 &kPairOperandTable<Negated>, PairOperands{b, x, y}, x, y,
                                 &kPairRefresh<Negated>);
  unrefLabel(info);
  return posted ? b : nullptr;
}

template <bool Negated>
CSint* postConst(const char* kindName, CSint* x, int32_t k) {
  if (decidedForGood(x, nullptr)) {
    if (isFixed(x)) return decided(x->min == k ? kEqual<Negated> : 1 - kEqual<Negated>);
    if (!domainContains(x, k)) return decided(1 - kEqual<Negated>);
  }
  CSint* b = cs_createCSint(0, 1);
  if (!b) return nullptr;
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return nullptr;
  holdLabel(info);
  bool posted = postReifiedSides(info, b, &kConstBTable<Negated>, ConstBSide{x, k},
                                 &kConstOperandTable<Negated>, ConstOperands{b, x, k}, x,
                                 static_cast<CSint*>(nullptr), &kConstRefresh<Negated>);
  unrefLabel(info);
  return posted ? b : nullptr;
}

bool fixedToSameValue(const CSint* x, const CSint* y) {
  return isFixed(x) && isFixed(y) && x->min == y->min;
}

}  // namespace

extern "C" CSint* cs_ReifEq(CSint* x, CSint* y) {
  if (x == y) return decided(1);
  if (decidedForGood(x, y) && !domainsMeet(x, y)) return decided(0);
  if (decidedForGood(x, y) && fixedToSameValue(x, y)) return decided(1);
  return postPair<false>("cs_ReifEq", x, y);
}

extern "C" CSint* cs_ReifNeq(CSint* x, CSint* y) {
  if (x == y) return decided(0);
  if (decidedForGood(x, y) && fixedToSameValue(x, y)) return decided(0);
  if (decidedForGood(x, y) && !domainsMeet(x, y)) return decided(1);
  return postPair<true>("cs_ReifNeq", x, y);
}

extern "C" CSint* cs_ReifEQ(CSint* x, int k) { return postConst<false>("cs_ReifEQ", x, k); }

extern "C" CSint* cs_ReifNEQ(CSint* x, int k) { return postConst<true>("cs_ReifNEQ", x, k); }
