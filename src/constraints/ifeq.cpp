// Conditional equality: cs_IfEq(x, y, a, b) keeps x = a if and only if
// y = b; cs_IfNeq(x, y, a, b) forbids x = a and y = b together. Both act
// only when x or y becomes instantiated: bound moves and removals of other
// values wake nothing, so cs_IfEq does not remove b from y when x loses a;
// that case is caught when y is instantiated to b.
//
// A variable given as both x and y has its instantiation looked at in both
// roles, so cs_IfEq(x, x, a, b) with a != b rejects x = b as well as x = a.
#include "core/contract.h"
#include "core/propagate.h"

using namespace tarn;

namespace {

struct ConditionalRecord {
  CSint* x;   // first variable
  CSint* y;   // second variable
  int32_t a;  // the value of x in the condition
  int32_t b;  // the value of y in the condition
};

ConditionalRecord* recordOf(Attachment* at) {
  return static_cast<ConditionalRecord*>(at->constraint->data);
}

bool fixedTo(const CSint* p, int32_t u) { return p->nbElements == 1 && p->min == u; }

// p = u forces q = w.
bool force(const CSint* p, CSint* q, int32_t u, int32_t w) {
  if (!fixedTo(p, u)) return true;
  return domainContains(q, w) && instantiate(q, w);
}

// p = u excludes q = w.
bool exclude(const CSint* p, CSint* q, int32_t u, int32_t w) {
  if (!fixedTo(p, u) || !domainContains(q, w)) return true;
  return removeValue(q, w);
}

using Rule = bool (*)(const CSint*, CSint*, int32_t, int32_t);

// Posting: both implications.
template <Rule R>
bool firstFiltering(const ConditionalRecord* d) {
  return R(d->x, d->y, d->a, d->b) && R(d->y, d->x, d->b, d->a);
}

// z has just been instantiated; each role z plays is looked at.
template <Rule R>
bool known(CSint* z, Attachment* at, int32_t, int32_t) {
  ConditionalRecord* d = recordOf(at);
  if (z == d->x && !R(d->x, d->y, d->a, d->b)) return false;
  return z != d->y || R(d->y, d->x, d->b, d->a);
}

// Restored domains may leave an instantiation unseen: both implications are
// looked at again.
template <Rule R>
bool refilter(Constraint* c) {
  return firstFiltering<R>(static_cast<ConditionalRecord*>(c->data));
}

template <Rule R>
constexpr RefreshTable kRefresh = {nullptr, refilter<R>};

constexpr HandlerTable kIfEqHandlers = {noopHandler,  noopHandler,  known<force>,
                                        known<force>, known<force>, noopHandler};
constexpr HandlerTable kIfNeqHandlers = {noopHandler,    noopHandler,    known<exclude>,
                                         known<exclude>, known<exclude>, noopHandler};

// Label, record, one Constraint attached to x then y, then the first
// filtering. False on failure or memory exhaustion.
template <Rule R>
bool post(const char* kindName, const HandlerTable* table, const ConditionalRecord& contents) {
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return 0;
  ConditionalRecord* d = allocateRecord<ConditionalRecord>();
  if (!d) {
    dropLabel(info);
    return 0;
  }
  *d = contents;
  Constraint* c = newConstraint(info, table, d, nullptr);
  if (!c || !attachConstraint(c, d->x, -1) || !attachConstraint(c, d->y, -1)) return 0;
  setRefresh(c, &kRefresh<R>);
  return firstFiltering<R>(d);
}

}  // namespace

extern "C" CSbool cs_IfEq(CSint* x, CSint* y, int a, int b) {
  return posted(post<force>("cs_IfEq", &kIfEqHandlers, ConditionalRecord{x, y, a, b}));
}

extern "C" CSbool cs_IfNeq(CSint* x, CSint* y, int a, int b) {
  return posted(post<exclude>("cs_IfNeq", &kIfNeqHandlers, ConditionalRecord{x, y, a, b}));
}
