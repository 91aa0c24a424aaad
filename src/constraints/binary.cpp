// Relations between two variables: cs_Eq, cs_Neq, cs_Le, cs_Ge, cs_Lt and
// cs_Gt. Equality keeps both domains identical value by value, the order
// relations keep bounds consistent, and disequality acts once one side is
// instantiated.
//
// cs_Ge and cs_Gt are cs_Le and cs_Lt with the arguments swapped: first is
// always the smaller side of an order relation.
#include <algorithm>

#include "constraints/pairsum.h"
#include "core/contract.h"
#include "core/propagate.h"
#include "core/ranges.h"

using namespace tarn;

namespace {

struct PairData {
  CSint* first;   // smaller side of an order relation; x of cs_Eq/cs_Neq
  CSint* second;  // larger side of an order relation; y of cs_Eq/cs_Neq
};

PairData* pairOf(Attachment* at) { return static_cast<PairData*>(at->constraint->data); }

CSint* otherSide(const PairData* d, const CSint* x) { return x == d->first ? d->second : d->first; }

// --- order: first + gap <= second, gap 0 (Le) or 1 (Lt) ----------------------

template <int Gap>
bool pushUp(const PairData* d) {
  int64_t bound = static_cast<int64_t>(d->first->min) + Gap;
  if (bound <= d->second->min) return true;
  if (bound > d->second->max) return false;
  return narrowMin(d->second, static_cast<int32_t>(bound));
}

template <int Gap>
bool pushDown(const PairData* d) {
  int64_t bound = static_cast<int64_t>(d->second->max) - Gap;
  if (d->first->max <= bound) return true;
  if (d->first->min > bound) return false;
  return narrowMax(d->first, static_cast<int32_t>(bound));
}

template <int Gap>
bool orderMin(CSint* x, Attachment* at, int32_t, int32_t) {
  PairData* d = pairOf(at);
  return x != d->first || pushUp<Gap>(d);
}

template <int Gap>
bool orderMax(CSint* x, Attachment* at, int32_t, int32_t) {
  PairData* d = pairOf(at);
  return x != d->second || pushDown<Gap>(d);
}

template <int Gap>
bool orderKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  PairData* d = pairOf(at);
  if (x == d->first && !pushUp<Gap>(d)) return false;
  return x != d->second || pushDown<Gap>(d);
}

template <int Gap>
bool orderFilter(Constraint* c) {
  const PairData* d = static_cast<const PairData*>(c->data);
  return pushUp<Gap>(d) && pushDown<Gap>(d);
}

template <int Gap>
constexpr HandlerTable kOrderTable = {orderMin<Gap>, orderMax<Gap>, orderMin<Gap>,
                                      orderMax<Gap>, orderKnown<Gap>, noopHandler};

// --- disequality --------------------------------------------------------------

bool neqKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  return removeIfPresent(otherSide(pairOf(at), x), x->min);
}

bool neqFilter(Constraint* c) {
  const PairData* d = static_cast<const PairData*>(c->data);
  if (d->first->nbElements > 1 && d->second->nbElements == 1)
    return removeIfPresent(d->first, d->second->min);
  if (d->first->nbElements == 1) return removeIfPresent(d->second, d->first->min);
  return true;
}

constexpr HandlerTable kNeqTable = {noopHandler, noopHandler, neqKnown,
                                    neqKnown,    neqKnown,    noopHandler};

// --- equality -------------------------------------------------------------------

bool raiseMinTo(CSint* target, int32_t min) { return min <= target->min || narrowMin(target, min); }
bool lowerMaxTo(CSint* target, int32_t max) { return max >= target->max || narrowMax(target, max); }

bool eqMin(CSint* x, Attachment* at, int32_t, int32_t) {
  return raiseMinTo(otherSide(pairOf(at), x), x->min);
}

bool eqMax(CSint* x, Attachment* at, int32_t, int32_t) {
  return lowerMaxTo(otherSide(pairOf(at), x), x->max);
}

bool eqKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  CSint* other = otherSide(pairOf(at), x);
  return raiseMinTo(other, x->min) && lowerMaxTo(other, x->max);
}

bool eqNeq(CSint* x, Attachment* at, int32_t removed, int32_t) {
  return removeIfPresent(otherSide(pairOf(at), x), removed);
}

// Makes both domains equal: bounds first, then each side loses the gaps of
// the other, an interval at a time. The removals are quiet for c: its
// removal rule would find each value gone from the other side already.
bool eqFilter(Constraint* c) {
  const PairData* d = static_cast<const PairData*>(c->data);
  CSint* a = d->first;
  CSint* b = d->second;
  if (a->nbElements == 1) return domainContains(b, a->min) && instantiate(b, a->min);
  if (b->nbElements == 1) return domainContains(a, b->min) && instantiate(a, b->min);
  bool bounds = a->min < b->min ? narrowMin(a, b->min) : raiseMinTo(b, a->min);
  if (!bounds) return false;
  bounds = a->max < b->max ? narrowMax(b, a->max) : lowerMaxTo(a, b->max);
  if (!bounds) return false;
  if (!a->bits && !b->bits) return true;
  return removeMissing(a, b, c) && removeMissing(b, a, c);
}

constexpr HandlerTable kEqTable = {eqMin, eqMax, eqMin, eqMax, eqKnown, eqNeq};

// Whether first + Gap <= second closes a cycle that no values satisfy: a
// relation second + gap <= first is in force with Gap + gap > 0, or with
// Gap = 1 first = second, or second = first + c with c < Gap. The bound
// rules would only find it by moving the bounds towards each other a gap at
// a time, across the whole domains.
template <int Gap>
bool emptyCycle(const CSint* first, const CSint* second) {
  int64_t c;
  if (offsetBetween(first, second, c) && c < Gap) return true;
  for (const Attachment* at = first->attachments; at; at = at->next) {
    bool order = at->table == &kOrderTable<1> || (Gap == 1 && at->table == &kOrderTable<0>);
    if (!order && (Gap == 0 || at->table != &kEqTable)) continue;
    // A record of this family: the other variable is second either way.
    const PairData* d = static_cast<const PairData*>(at->constraint->data);
    if (order ? d->first == second : d->first == second || d->second == second) return true;
  }
  return false;
}

// Whether a strict order relation between x and y, either way, or an
// offset y = x + c with c != 0 is in force: x = y then holds for no values.
bool neverEqual(const CSint* x, const CSint* y) {
  int64_t c;
  if (offsetBetween(x, y, c) && c != 0) return true;
  for (const Attachment* at = x->attachments; at; at = at->next) {
    const PairData* d = static_cast<const PairData*>(at->constraint->data);
    if (at->table == &kOrderTable<1> && (d->first == y || d->second == y)) return true;
  }
  return false;
}

using Filter = bool (*)(Constraint*);

// Every relation is checked again after a restore that brought values back:
// an instantiation or a bound may have reached the constraint as an event
// before values it excludes returned.
template <Filter F>
constexpr RefreshTable kRefresh = {nullptr, F};

// The common posting: label, constraint holding the record, attached to
// first then second, then the first filtering. Inlined into each posting
// function, so that the label reads that function's return address
// (makeLabel) rather than walk the stack from here.
template <Filter F>
[[gnu::always_inline]] inline bool postPair(const char* kindName, const HandlerTable* table, CSint* first, CSint* second) {
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return 0;
  Constraint* c = newInlineConstraint(info, table, PairData{first, second});
  if (!c || !attachConstraint(c, first, -1) || !attachConstraint(c, second, -1)) return 0;
  setRefresh(c, &kRefresh<F>);
  return F(c);
}

}  // namespace

extern "C" CSbool cs_Eq(CSint* x, CSint* y) {
  if (x == y) return 1;
  if (neverEqual(x, y)) return posted(false);
  return posted(postPair<eqFilter>("cs_Eq", &kEqTable, x, y));
}

extern "C" CSbool cs_Neq(CSint* x, CSint* y) {
  if (x == y) return posted(false);
  return posted(postPair<neqFilter>("cs_Neq", &kNeqTable, x, y));
}

extern "C" CSbool cs_Le(CSint* x, CSint* y) {
  if (x == y) return 1;
  if (emptyCycle<0>(x, y)) return posted(false);
  return posted(postPair<orderFilter<0>>("cs_Le", &kOrderTable<0>, x, y));
}

extern "C" CSbool cs_Ge(CSint* x, CSint* y) {
  if (x == y) return 1;
  if (emptyCycle<0>(y, x)) return posted(false);
  return posted(postPair<orderFilter<0>>("cs_Ge", &kOrderTable<0>, y, x));
}

extern "C" CSbool cs_Lt(CSint* x, CSint* y) {
  if (x == y || emptyCycle<1>(x, y)) return posted(false);
  return posted(postPair<orderFilter<1>>("cs_Lt", &kOrderTable<1>, x, y));
}

extern "C" CSbool cs_Gt(CSint* x, CSint* y) {
  if (x == y || emptyCycle<1>(y, x)) return posted(false);
  return posted(postPair<orderFilter<1>>("cs_Gt", &kOrderTable<1>, y, x));
}
