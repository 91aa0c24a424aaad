// Reified order: cs_ReifLt, cs_ReifLe, cs_ReifGt and cs_ReifGe between two
// variables, cs_ReifLT, cs_ReifLE, cs_ReifGT and cs_ReifGE with a constant,
// return a new Boolean b that is 1 exactly when the relation holds. Only
// bounds are read: removing an inner value never wakes these constraints.
//
// Every two-variable form is x + Gap <= y for its operands in some order:
// Lt is Gap 1, Le Gap 0, and Gt and Ge swap the operands. The negation of
// x + Gap <= y is y + (1 - Gap) <= x. Every constant form is x <= c (an upper
// bound: LT with c = k - 1, LE with c = k) or x >= c (a lower bound: GT with
// c = k + 1, GE with c = k); the cases where c would leave the 32-bit range
// are decided at posting.
#include "constraints/reified.h"

using namespace tarn;

namespace {

// --- records ------------------------------------------------------------------

struct OrderBSide {
  CSint* x;  // the smaller side when b = 1
  CSint* y;  // the larger side when b = 1
};

struct OrderOperands {
  CSint* b;  // the Boolean
  CSint* x;  // the smaller side when b = 1
  CSint* y;  // the larger side when b = 1
};

struct BoundBSide {
  CSint* x;   // the operand
  int32_t c;  // the bound: x <= c or x >= c when b = 1
};

struct BoundOperands {
  CSint* b;   // the Boolean
  CSint* x;   // the operand
  int32_t c;  // the bound: x <= c or x >= c when b = 1
};

template <typename Record>
Record* recordOf(Attachment* at) {
  return static_cast<Record*>(at->constraint->data);
}

bool isFixed(const CSint* v) { return v->nbElements == 1; }

// Bound moves computed in 64 bits: a bound beyond the 32-bit range leaves
// no value, so the move fails.
bool raiseTo(CSint* v, int64_t bound) {
  return bound <= INT32_MAX && narrowMin(v, static_cast<int32_t>(bound));
}
bool lowerTo(CSint* v, int64_t bound) {
  return bound >= INT32_MIN && narrowMax(v, static_cast<int32_t>(bound));
}

// --- two variables: x + Gap <= y --------------------------------------------

template <int Gap>
bool holdsSurely(const CSint* x, const CSint* y) { return int64_t{x->max} + Gap <= y->min; }
template <int Gap>
bool failsSurely(const CSint* x, const CSint* y) { return int64_t{x->min} + Gap > y->max; }

// Makes the bounds of x and y consistent with x + Gap <= y.
template <int Gap>
bool enforceOrder(CSint* x, CSint* y) {
  if (failsSurely<Gap>(x, y)) return false;
  return lowerTo(x, int64_t{y->max} - Gap) && raiseTo(y, int64_t{x->min} + Gap);
}

template <int Gap>
bool enforceTruth(int32_t b, CSint* x, CSint* y) {
  return b == 1 ? enforceOrder<Gap>(x, y) : enforceOrder<1 - Gap>(y, x);
}

// b became fixed.
template <int Gap>
bool orderBRule(CSint* b, Attachment* at, int32_t, int32_t) {
  OrderBSide* d = recordOf<OrderBSide>(at);
  return enforceTruth<Gap>(b->min, d->x, d->y);
}

// The lower bound of v rose: it can prove the relation false (v is x) or
// true (v is y); with b fixed it pushes the other side's lower bound.
template <int Gap>
bool orderMinRule(CSint* v, Attachment* at, int32_t, int32_t) {
  OrderOperands* d = recordOf<OrderOperands>(at);
  CSint *x = d->x, *y = d->y;
  if (!isFixed(d->b)) {
    if (v == x) return !failsSurely<Gap>(x, y) || instantiate(d->b, 0);
    return !holdsSurely<Gap>(x, y) || instantiate(d->b, 1);
  }
  if (d->b->min == 1) return v != x || raiseTo(y, int64_t{x->min} + Gap);
  return v == x || raiseTo(x, int64_t{y->min} + 1 - Gap);
}

// The upper bound of v fell: the mirror of orderMinRule.
template <int Gap>
bool orderMaxRule(CSint* v, Attachment* at, int32_t, int32_t) {
  OrderOperands* d = recordOf<OrderOperands>(at);
  CSint *x = d->x, *y = d->y;
  if (!isFixed(d->b)) {
    if (v == x) return !holdsSurely<Gap>(x, y) || instantiate(d->b, 1);
    return !failsSurely<Gap>(x, y) || instantiate(d->b, 0);
  }
  if (d->b->min == 1) return v == x || lowerTo(x, int64_t{y->max} - Gap);
  return v != x || lowerTo(y, int64_t{x->max} - 1 + Gap);
}

// With b fixed, the relation or its negation on the bounds; with b free, b
// once the bounds decide the relation.
template <int Gap>
bool orderCheck(const OrderOperands* d) {
  if (isFixed(d->b)) return enforceTruth<Gap>(d->b->min, d->x, d->y);
  if (failsSurely<Gap>(d->x, d->y) && !instantiate(d->b, 0)) return false;
  return !holdsSurely<Gap>(d->x, d->y) || instantiate(d->b, 1);
}

// v was fixed strictly inside its bounds: both of them moved.
template <int Gap>
bool orderFixedRule(CSint*, Attachment* at, int32_t, int32_t) {
  return orderCheck<Gap>(recordOf<OrderOperands>(at));
}

template <int Gap>
constexpr HandlerTable kOrderBTable = {noopHandler,     noopHandler,     orderBRule<Gap>,
                                       orderBRule<Gap>, orderBRule<Gap>, noopHandler};

template <int Gap>
constexpr HandlerTable kOrderOperandTable = {orderMinRule<Gap>, orderMaxRule<Gap>,
                                             orderMinRule<Gap>, orderMaxRule<Gap>,
                                             orderFixedRule<Gap>, noopHandler};

// --- a variable and a bound: x <= c (Upper) or x >= c ------------------------

// T(x): the relation can still hold; F(x): it can still fail.
template <bool Upper>
bool canHold(const CSint* x, int32_t c) { return Upper ? x->min <= c : x->max >= c; }
template <bool Upper>
bool canFail(const CSint* x, int32_t c) { return Upper ? x->max > c : x->min < c; }

// The truth b on x's bounds; c + 1 and c - 1 stay in range (see posting).
template <bool Upper>
bool enforceBound(int32_t b, CSint* x, int32_t c) {
  if (b == 1) return Upper ? narrowMax(x, c) : narrowMin(x, c);
  return Upper ? narrowMin(x, c + 1) : narrowMax(x, c - 1);
}

// b became fixed.
template <bool Upper>
bool boundBRule(CSint* b, Attachment* at, int32_t, int32_t) {
  BoundBSide* d = recordOf<BoundBSide>(at);
  return enforceBound<Upper>(b->min, d->x, d->c);
}

// With b fixed the operand side only checks; the b rule did the narrowing.
template <bool Upper>
bool boundChecked(const CSint* x, const BoundOperands* d) {
  return d->b->min == 1 ? canHold<Upper>(x, d->c) : canFail<Upper>(x, d->c);
}

// A rising lower bound can only decide "false" for x <= c, "true" for x >= c.
template <bool Upper>
bool boundMinRule(CSint* x, Attachment* at, int32_t, int32_t) {
  BoundOperands* d = recordOf<BoundOperands>(at);
  if (isFixed(d->b)) return boundChecked<Upper>(x, d);
  if (Upper) return canHold<Upper>(x, d->c) || instantiate(d->b, 0);
  return canFail<Upper>(x, d->c) || instantiate(d->b, 1);
}

// A falling upper bound can only decide "true" for x <= c, "false" for x >= c.
template <bool Upper>
bool boundMaxRule(CSint* x, Attachment* at, int32_t, int32_t) {
  BoundOperands* d = recordOf<BoundOperands>(at);
  if (isFixed(d->b)) return boundChecked<Upper>(x, d);
  if (Upper) return canFail<Upper>(x, d->c) || instantiate(d->b, 1);
  return canHold<Upper>(x, d->c) || instantiate(d->b, 0);
}

template <bool Upper>
bool boundFixedRule(CSint* x, Attachment* at, int32_t, int32_t) {
  BoundOperands* d = recordOf<BoundOperands>(at);
  if (isFixed(d->b)) return boundChecked<Upper>(x, d);
  if (!canFail<Upper>(x, d->c)) return instantiate(d->b, 1);
  return canHold<Upper>(x, d->c) || instantiate(d->b, 0);
}

// The first filtering, and again after a restore: what orderCheck is for two
// variables.
template <bool Upper>
bool boundCheck(const BoundOperands* d) {
  if (isFixed(d->b)) return enforceBound<Upper>(d->b->min, d->x, d->c);
  if (!canHold<Upper>(d->x, d->c)) return instantiate(d->b, 0);
  return canFail<Upper>(d->x, d->c) || instantiate(d->b, 1);
}

template <bool Upper>
constexpr HandlerTable kBoundBTable = {noopHandler,       noopHandler,       boundBRule<Upper>,
                                       boundBRule<Upper>, boundBRule<Upper>, noopHandler};

template <bool Upper>
constexpr HandlerTable kBoundOperandTable = {boundMinRule<Upper>, boundMaxRule<Upper>,
                                             boundMinRule<Upper>, boundMaxRule<Upper>,
                                             boundFixedRule<Upper>, noopHandler};

// --- builders -----------------------------------------------------------------

template <int Gap>
constexpr RefreshTable kOrderRefresh = {nullptr, refilterRecord<OrderOperands, orderCheck<Gap>>};
template <bool Upper>
constexpr RefreshTable kBoundRefresh = {nullptr, refilterRecord<BoundOperands, boundCheck<Upper>>};

// Creates b and posts both sides under info, which the caller holds. Null on
// memory exhaustion or failure; b stays in the variable pool.
template <typename BSide, typename Operands>
CSint* postBoolean(ConstraintInfo* info, const HandlerTable* bTable, const BSide& bSide,
                   const HandlerTable* operandTable, Operands operands, CSint* x, CSint* y,
                   const RefreshTable* refresh) {
  CSint* b = cs_createCSint(0, 1);
  if (!b) return nullptr;
  operands.b = b;
  bool posted = postReifiedSides(info, b, bTable, bSide, operandTable, operands, x, y, refresh);
  return posted ? b : nullptr;
}

// x + Gap <= y.
template <int Gap>
CSint* newReifOrder(ConstraintInfo* info, CSint* x, CSint* y) {
  if (x == y) return decided(Gap == 0 ? 1 : 0);
  if (decidedForGood(x, y) && failsSurely<Gap>(x, y)) return decided(0);
  if (decidedForGood(x, y) && holdsSurely<Gap>(x, y)) return decided(1);
  return postBoolean(info, &kOrderBTable<Gap>, OrderBSide{x, y}, &kOrderOperandTable<Gap>,
                     OrderOperands{nullptr, x, y}, x, y, &kOrderRefresh<Gap>);
}

// x <= c (Upper) or x >= c.
template <bool Upper>
CSint* newReifBound(ConstraintInfo* info, CSint* x, int32_t c) {
  if (decidedForGood(x, nullptr) && !canHold<Upper>(x, c)) return decided(0);
  if (decidedForGood(x, nullptr) && !canFail<Upper>(x, c)) return decided(1);
  return postBoolean(info, &kBoundBTable<Upper>, BoundBSide{x, c}, &kBoundOperandTable<Upper>,
                     BoundOperands{nullptr, x, c}, x, nullptr, &kBoundRefresh<Upper>);
}

// Builds the label, runs the builder and releases the label when no
// Constraint took it.
template <typename Builder>
CSint* withLabel(const char* kindName, Builder build) {
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return nullptr;
  holdLabel(info);
  CSint* b = build(info);
  unrefLabel(info);
  return b;
}

}  // namespace

extern "C" CSint* cs_ReifLt(CSint* x, CSint* y) {
  return withLabel("cs_ReifLt", [&](ConstraintInfo* info) { return newReifOrder<1>(info, x, y); });
}

extern "C" CSint* cs_ReifLe(CSint* x, CSint* y) {
  return withLabel("cs_ReifLe", [&](ConstraintInfo* info) { return newReifOrder<0>(info, x, y); });
}

extern "C" CSint* cs_ReifGt(CSint* x, CSint* y) {
  return withLabel("cs_ReifGt", [&](ConstraintInfo* info) { return newReifOrder<1>(info, y, x); });
}

extern "C" CSint* cs_ReifGe(CSint* x, CSint* y) {
  return withLabel("cs_ReifGe", [&](ConstraintInfo* info) { return newReifOrder<0>(info, y, x); });
}

// x < k is x <= k - 1; for k = INT_MIN no value of x is below it.
extern "C" CSint* cs_ReifLT(CSint* x, int k) {
  return withLabel("cs_ReifLT", [&](ConstraintInfo* info) {
    return k == INT32_MIN ? decided(0) : newReifBound<true>(info, x, k - 1);
  });
}

extern "C" CSint* cs_ReifLE(CSint* x, int k) {
  return withLabel("cs_ReifLE", [&](ConstraintInfo* info) {
    return k == INT32_MAX ? decided(1) : newReifBound<true>(info, x, k);
  });
}

// x > k is x >= k + 1; for k = INT_MAX no value of x is above it.
extern "C" CSint* cs_ReifGT(CSint* x, int k) {
  return withLabel("cs_ReifGT", [&](ConstraintInfo* info) {
    return k == INT32_MAX ? decided(0) : newReifBound<false>(info, x, k + 1);
  });
}

extern "C" CSint* cs_ReifGE(CSint* x, int k) {
  return withLabel("cs_ReifGE", [&](ConstraintInfo* info) {
    return k == INT32_MIN ? decided(1) : newReifBound<false>(info, x, k);
  });
}
