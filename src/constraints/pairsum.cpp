// Addition and subtraction: cs_Add and cs_Sub define a new variable as the
// sum or the difference of two variables. Both post the pair-sum constraint
// sum = a + b, kept consistent on the bounds; a removed value is carried
// over only while one of the three variables is fixed. A difference
// z = x - y is posted as x = z + y. Sums and differences are exact: they
// are taken in 64 bits, and a bound or an image that leaves the 32-bit range
// stands for no value at all.
#include "constraints/pairsum.h"

#include <utility>

namespace tarn {
namespace {

// The data of a pair-sum constraint. Invariant kept on the bounds:
// sum = a + b. a and b are the same variable in the double form only.
struct PairSum {
  CSint* sum;  // the variable equal to the sum
  CSint* a;    // first addend
  CSint* b;    // second addend
};

PairSum* pairOf(Attachment* at) {
  return static_cast<PairSum*>(at->constraint->data);
}

bool isFixed(const CSint* v) { return v->nbElements == 1; }

int64_t wide(int32_t a) { return a; }

// Removes the exact image t from u; an image outside the 32-bit range is in
// no domain.
bool removeImage(CSint* u, int64_t t, const Constraint* quiet = nullptr) {
  if (t < INT32_MIN || t > INT32_MAX) return true;
  return removeIfPresent(u, static_cast<int32_t>(t), quiet);
}

// --- handlers ---------------------------------------------------------------
// The role of the changed variable is found by identity in the order a, b,
// sum. No variable fills two roles here: a difference x - x is the constant
// 0, and a sum x + x has the double form below.

// v's lower bound rose.
bool minRule(CSint* v, Attachment* at, int32_t, int32_t) {
  PairSum* p = pairOf(at);
  if (v == p->a)
    return narrowMinWide(p->sum, wide(p->a->min) + p->b->min) &&
           narrowMaxWide(p->b, wide(p->sum->max) - p->a->min);
  if (v == p->b)
    return narrowMinWide(p->sum, wide(p->a->min) + p->b->min) &&
           narrowMaxWide(p->a, wide(p->sum->max) - p->b->min);
  return narrowMinWide(p->a, wide(p->sum->min) - p->b->max) &&
         narrowMinWide(p->b, wide(p->sum->min) - p->a->max);
}

// v's upper bound fell.
bool maxRule(CSint* v, Attachment* at, int32_t, int32_t) {
  PairSum* p = pairOf(at);
  if (v == p->a)
    return narrowMaxWide(p->sum, wide(p->a->max) + p->b->max) &&
           narrowMinWide(p->b, wide(p->sum->min) - p->a->max);
  if (v == p->b)
    return narrowMaxWide(p->sum, wide(p->a->max) + p->b->max) &&
           narrowMinWide(p->a, wide(p->sum->min) - p->b->max);
  return narrowMaxWide(p->a, wide(p->sum->max) - p->b->min) &&
         narrowMaxWide(p->b, wide(p->sum->max) - p->a->min);
}

// v was fixed strictly between its old bounds: both bounds moved.
bool knownRule(CSint* v, Attachment* at, int32_t oldValue, int32_t newValue) {
  return minRule(v, at, oldValue, newValue) &&
         maxRule(v, at, oldValue, newValue);
}

// w was removed from strictly inside v's bounds. Its image is removed from
// another variable only while the third one is fixed; the second test sees
// the effect of the first. An image that overflows is no value to remove.
bool removalRule(CSint* v, Attachment* at, int32_t, int32_t w) {
  PairSum* p = pairOf(at);
  if (v == p->a) {
    if (isFixed(p->sum) && !removeImage(p->b, wide(p->sum->min) - w)) return false;
    return !isFixed(p->b) || removeImage(p->sum, wide(w) + p->b->min);
  }
  if (v == p->b) {
    if (isFixed(p->sum) && !removeImage(p->a, wide(p->sum->min) - w)) return false;
    return !isFixed(p->a) || removeImage(p->sum, wide(w) + p->a->min);
  }
  if (isFixed(p->a) && !removeImage(p->b, wide(w) - p->a->min)) return false;
  return !isFixed(p->b) || removeImage(p->a, wide(w) - p->b->min);
}

constexpr HandlerTable kPairSumTable = {minRule,  maxRule,   minRule,
                                        maxRule,  knownRule, removalRule};

// --- the double form ------------------------------------------------------------
// x + x fills both addend roles with one variable: sum = 2a, whose bounds are
// exact from each side at once (a within sum / 2 rounded inwards), where the
// rules above, taking the roles one at a time, would narrow a by the width
// of its own domain per step. Removals are not carried: a removed value of
// a is no other addend's image.

// Halves of m rounded down and up.
int64_t halfDown(int64_t m) { return m >= 0 ? m / 2 : -((1 - m) / 2); }
int64_t halfUp(int64_t m) { return -halfDown(-m); }

bool doubleMin(CSint* v, Attachment* at, int32_t, int32_t) {
  PairSum* p = pairOf(at);
  if (v == p->a) return narrowMinWide(p->sum, 2 * wide(p->a->min));
  return narrowMinWide(p->a, halfUp(p->sum->min));
}

bool doubleMax(CSint* v, Attachment* at, int32_t, int32_t) {
  PairSum* p = pairOf(at);
  if (v == p->a) return narrowMaxWide(p->sum, 2 * wide(p->a->max));
  return narrowMaxWide(p->a, halfDown(p->sum->max));
}

bool doubleKnown(CSint* v, Attachment* at, int32_t oldValue, int32_t newValue) {
  return doubleMin(v, at, oldValue, newValue) && doubleMax(v, at, oldValue, newValue);
}

constexpr HandlerTable kDoubleTable = {doubleMin, doubleMax,   doubleMin,
                                       doubleMax, doubleKnown, noopHandler};

// --- the offset form ----------------------------------------------------------
// When an addend can never change (created fixed, or fixed with no context
// to undo it), sum = a + b is the offset relation sum = term + c. Every test
// of the rules above on the fixed addend is then decided: it holds after the
// narrowing that precedes it, or fails exactly when the narrowing that
// follows it fails. These handlers are those rules with the decided tests
// left out, so that they narrow the same variables in the same order.
// Events reach them from the term and the sum only: a fixed variable raises
// none.

// In the offset form a is the term and b the fixed addend.
PairSum* offsetOf(Attachment* at, CSint*& term, int64_t& c) {
  PairSum* p = pairOf(at);
  term = p->a;
  c = p->b->min;
  return p;
}

// A bound carried over exactly raises an event whose handling by this
// constraint would carry back the bound it came from, which has not moved
// back since: the propagation loop may skip that call, and the event is
// not queued when no other handler would act on it (reachesOnly); these
// handlers read no old values. A bound that lands beyond a hole must be
// carried back.
bool offsetMin(CSint* v, Attachment* at, int32_t, int32_t) {
  CSint* term;
  int64_t c;
  PairSum* p = offsetOf(at, term, c);
  const Constraint* self = at->constraint;
  if (v == p->sum) return narrowMinWide(term, p->sum->min - c, self);
  return narrowMinWide(p->sum, term->min + c, self);
}

bool offsetMax(CSint* v, Attachment* at, int32_t, int32_t) {
  CSint* term;
  int64_t c;
  PairSum* p = offsetOf(at, term, c);
  const Constraint* self = at->constraint;
  if (v == p->sum) return narrowMaxWide(term, p->sum->max - c, self);
  return narrowMaxWide(p->sum, term->max + c, self);
}

bool offsetKnown(CSint* v, Attachment* at, int32_t oldValue, int32_t newValue) {
  return offsetMin(v, at, oldValue, newValue) && offsetMax(v, at, oldValue, newValue);
}

// A removal carried over raises, when it is an inner value, an event whose
// handling by this constraint would only look for the value it was carried
// from, which is gone: the propagation loop may skip that call, and the
// event is not queued when no other handler would act on it.
bool offsetRemoval(CSint* v, Attachment* at, int32_t, int32_t w) {
  CSint* term;
  int64_t c;
  PairSum* p = offsetOf(at, term, c);
  const Constraint* self = at->constraint;
  return v == p->sum ? removeImage(term, w - c, self) : removeImage(p->sum, w + c, self);
}

constexpr HandlerTable kOffsetTable = {offsetMin, offsetMax,   offsetMin,
                                       offsetMax, offsetKnown, offsetRemoval};

// Whether v can never change again.
bool permanent(const CSint* v) {
  return v->initialMin == v->initialMax || (isFixed(v) && !undoable());
}

// --- result creation ----------------------------------------------------------

// Removes the values of [lo, hi], cut to z's bounds, from z's set.
bool clearImages(CSint* z, int64_t lo, int64_t hi) {
  int32_t a = static_cast<int32_t>(lo < z->min ? z->min : lo);
  int32_t b = static_cast<int32_t>(hi > z->max ? z->max : hi);
  if (lo > z->max || hi < z->min || a > b) return true;
  z->nbElements -= countPresent(z->bits, a, b);
  return bitClearRange(z->bits, a, b, false);
}

// Clears from z the image sign * u + offset of every hole u strictly inside
// w's bounds, gap by gap. z is a fresh interval; its set covers its own
// bounds. An image outside z's bounds is no value of z. An image on a bound
// can only be one that clamping put there for values beyond it: the bound
// then moves in to the next value that is the image of a value of w. False
// on memory exhaustion.
bool copyHoles(CSint* z, const CSint* w, int64_t sign, int64_t offset) {
  if (w->nbElements == spanOf(w->min, w->max)) return true;
  z->bits = createDomainBits(z->min, z->max);
  if (!z->bits) return false;
  for (int32_t a = w->min;;) {
    int32_t last = runEnd(w->bits, a, w->max);
    if (last == w->max) break;
    int32_t next = scanUp(w->bits, last + 1, w->max);
    int64_t p = sign * (int64_t{last} + 1) + offset;
    int64_t q = sign * (int64_t{next} - 1) + offset;
    if (!clearImages(z, p < q ? p : q, p < q ? q : p)) return false;
    a = next;
  }
  if (!bitPresent(z->bits, z->min))
    z->min = z->lastPropagatedMin = scanUp(z->bits, z->min, z->max);
  if (!bitPresent(z->bits, z->max))
    z->max = z->lastPropagatedMax = scanDown(z->bits, z->max, z->min);
  return true;
}

// A result over the exact range [lo, hi] cut to 32 bits, for operands x
// and y; decided tells whether nothing need be posted: the exact range is
// one value and no restore can give an operand back another one (an accept
// keeps the relation, and a later restore of an enclosing context may
// widen operands that were fixed only inside it). Null after raising
// CS_ERR_OVERFLOW when no value of it fits 32 bits.
CSint* newResult(int64_t lo, int64_t hi, const CSint* x, const CSint* y, bool& decided) {
  decided = lo == hi && permanent(x) && permanent(y);
  if (lo > INT32_MAX || hi < INT32_MIN) {
    raiseError(CS_ERR_OVERFLOW, nullptr);
    return nullptr;
  }
  return cs_createCSint(static_cast<int32_t>(lo < INT32_MIN ? INT32_MIN : lo),
                        static_cast<int32_t>(hi > INT32_MAX ? INT32_MAX : hi));
}

// The variable x + y: the sums of the bounds, with the holes of the operand
// that varies when the other one is fixed.
CSint* newSumVariable(const CSint* x, const CSint* y, bool& decided) {
  CSint* z = newResult(wide(x->min) + y->min, wide(x->max) + y->max, x, y, decided);
  if (!z || z->nbElements == 1) return z;
  bool copied = true;
  if (isFixed(x))
    copied = copyHoles(z, y, 1, x->min);
  else if (isFixed(y))
    copied = copyHoles(z, x, 1, y->min);
  return copied ? z : nullptr;
}

// The variable x - y: the differences of the bounds, with the holes of the
// operand that varies when the other one is fixed.
CSint* newDifferenceVariable(const CSint* x, const CSint* y, bool& decided) {
  CSint* z = newResult(wide(x->min) - y->max, wide(x->max) - y->min, x, y, decided);
  if (!z || z->nbElements == 1) return z;
  bool copied = true;
  if (isFixed(y))
    copied = copyHoles(z, x, 1, -wide(y->min));
  else if (isFixed(x))
    copied = copyHoles(z, y, -1, x->min);
  return copied ? z : nullptr;
}

// --- refresh ------------------------------------------------------------------

// The record derives nothing from domains: the offset form is only chosen
// for an addend that can never change. Restored domains may leave the
// bounds of any of the three variables unseen, so the rules run from each.
bool refilter(Constraint* c) {
  PairSum* p = static_cast<PairSum*>(c->data);
  Attachment at = {c, nullptr, c->table, -1, c->flags};
  Handler known = (*c->table)[EVENT_KNOWN];
  return known(p->sum, &at, 0, 0) && known(p->a, &at, 0, 0) && known(p->b, &at, 0, 0);
}

constexpr RefreshTable kRefresh = {nullptr, refilter};

// --- posting ------------------------------------------------------------------

// The argument of the attachment to the variable that a pair sum defines;
// the handlers tell the roles apart by identity.
constexpr int32_t kResultArgument = 1;

// Posts sum = a + b under info (held by the caller), attached to z, x and
// y in that order (z is the new variable, x and y the operands). z's bounds
// are the exact ones unless the 32-bit range cut them; then the operands
// lose the values whose result is cut off, by the bound rules run once from
// z (which find nothing to do on exact bounds). False on memory exhaustion
// or when that narrowing fails; the attachments already made stay until
// undone.
bool postPairSum(ConstraintInfo* info, const PairSum& contents, CSint* z,
                 CSint* x, CSint* y) {
  PairSum record = contents;
  // The offset form keeps the fixed addend in b.
  if (permanent(record.a)) std::swap(record.a, record.b);
  bool offset = permanent(record.b);
  bool twice = record.a == record.b;
  const HandlerTable* table = twice ? &kDoubleTable : offset ? &kOffsetTable : &kPairSumTable;
  Constraint* c = newInlineConstraint(info, table, record);
  // The offset form keeps each domain the exact image of the other's.
  if (c && offset && !twice) markOrderFree(c);
  if (!c || !attachConstraint(c, z, kResultArgument) || !attachConstraint(c, x, -1) ||
      (!twice && !attachConstraint(c, y, -1)))
    return false;
  setRefresh(c, &kRefresh);
  return (*table)[EVENT_KNOWN](z, z->attachments, 0, 0);
}

}  // namespace

// x - x is 0 whatever x holds: nothing to post.
CSint* newDifference(ConstraintInfo* info, CSint* x, CSint* y) {
  if (x == y) return cs_createCSint(0, 0);
  bool decided;
  CSint* z = newDifferenceVariable(x, y, decided);
  if (!z || decided) return z;
  return postPairSum(info, PairSum{x, z, y}, z, x, y) ? z : nullptr;
}

bool offsetBetween(const CSint* x, const CSint* y, int64_t& c) {
  for (const Attachment* at = x->attachments; at; at = at->next) {
    if (at->table != &kOffsetTable) continue;
    const PairSum* p = static_cast<const PairSum*>(at->constraint->data);
    if (p->sum == y && p->a == x) {
      c = p->b->min;
      return true;
    }
    if (p->sum == x && p->a == y) {
      c = -wide(p->b->min);
      return true;
    }
  }
  return false;
}

bool offsetOrigin(const CSint* y, CSint*& x, int64_t& c) {
  for (const Attachment* at = y->attachments; at; at = at->next) {
    if (at->table != &kOffsetTable || at->argument != kResultArgument) continue;
    const PairSum* p = static_cast<const PairSum*>(at->constraint->data);
    if (p->sum != y && p->a != y) return false;  // y is the fixed addend
    x = p->sum == y ? p->a : p->sum;
    c = p->sum == y ? wide(p->b->min) : -wide(p->b->min);
    return true;
  }
  return false;
}

}  // namespace tarn

using namespace tarn;

extern "C" CSint* cs_Add(CSint* x, CSint* y) {
  bool decided;
  CSint* z = newSumVariable(x, y, decided);
  if (!z || decided) return z;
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
