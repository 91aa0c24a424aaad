// Occurrence counting: count = |{ i : array[i] = val }|, posted by
// cs_OccurConstraints, cs_Occur (on the caller's count variable) and
// cs_OccurDomain (on a count variable it creates).
//
// The constraint keeps two sets of positions as internal domains over
// 0..size-1, so their sizes are at hand and every restore undoes them:
// `possible` (the variable still holds val) and `undecided` (it holds val
// and is not instantiated). sure = |possible| - |undecided| positions are
// instantiated to val; the count stays within [sure, |possible|], and when
// it reaches a bound every undecided position is settled at once.
//
// Invariants while the constraint is live: undecided is a subset of
// possible; undecided never becomes empty (when its last position is
// settled the count is fixed instead and the sets stay as they are).
#include "core/contract.h"
#include "core/domain.h"
#include "core/propagate.h"

using namespace tarn;

namespace {

// The fields both sides read; the array side holds a copy of these.
struct OccurView {
  CSint* count;      // the count variable
  int32_t val;       // the counted value
  CSint** array;     // the caller's array, not a copy
  int32_t size;      // number of positions
  CSint* possible;   // positions whose variable still holds val
  CSint* undecided;  // positions holding val, not instantiated
};

// Data of the count side: the view followed by the two internal domains it
// points at. Neither domain comes from the variable pool nor has any
// attachment; their events only move their last propagated bounds.
struct OccurRecord {
  OccurView view;           // possible and undecided point below
  CSint possibleDomain;     // over 0..size-1
  CSint undecidedDomain;    // over 0..size-1
};

OccurView* viewOf(Attachment* at) { return static_cast<OccurView*>(at->constraint->data); }

int32_t sureOf(const OccurView* d) {
  return d->possible->nbElements - d->undecided->nbElements;
}

// Calls f(j) on every undecided position in increasing order, stopping at
// the first false. The walk runs inside a handler: the narrowings it makes
// only queue events, so the set does not change under it.
template <typename F>
bool forEachUndecided(const OccurView* d, F f) {
  return eachValue(d->undecided, f);
}

bool excludeRest(const OccurView* d) {
  return forEachUndecided(d, [d](int32_t j) { return removeValue(d->array[j], d->val); });
}

bool forceRest(const OccurView* d) {
  return forEachUndecided(d, [d](int32_t j) { return instantiate(d->array[j], d->val); });
}

bool countKnown(CSint*, Attachment* at, int32_t, int32_t) {
  OccurView* d = viewOf(at);
  int32_t c = d->count->min;
  if (sureOf(d) == c && !excludeRest(d)) return false;
  if (d->possible->nbElements == c) return forceRest(d);
  return true;
}

// Position i can no longer take val.
bool lost(OccurView* d, int32_t i) {
  if (!domainContains(d->undecided, i)) return true;
  CSint* count = d->count;
  if (d->undecided->nbElements == 1) {
    int32_t n = d->possible->nbElements - 1;
    if (count->min > n) return false;
    return count->max <= n || narrowMax(count, n);
  }
  if (!domainContains(d->possible, i)) return true;
  if (!removeValue(d->possible, i) || !removeValue(d->undecided, i)) return false;
  int32_t p = d->possible->nbElements;
  if (p < count->min) return false;
  if (p == count->min && !forceRest(d)) return false;
  return p >= count->max || narrowMax(count, p);
}

// Position i was instantiated to val.
bool taken(OccurView* d, int32_t i) {
  if (!domainContains(d->undecided, i)) return true;
  CSint* count = d->count;
  if (d->undecided->nbElements == 1) {
    int32_t p = d->possible->nbElements;
    if (count->max < p) return false;
    return count->min >= p || narrowMin(count, p);
  }
  if (!removeValue(d->undecided, i)) return false;
  int32_t s = sureOf(d);
  if (s > count->max) return false;
  if (s == count->max && !excludeRest(d)) return false;
  return count->min >= s || narrowMin(count, s);
}

bool arrayNewMin(CSint*, Attachment* at, int32_t oldMin, int32_t newMin) {
  OccurView* d = viewOf(at);
  if (oldMin <= d->val && d->val < newMin) return lost(d, at->argument);
  return true;
}

bool arrayNewMax(CSint*, Attachment* at, int32_t oldMax, int32_t newMax) {
  OccurView* d = viewOf(at);
  if (newMax < d->val && d->val <= oldMax) return lost(d, at->argument);
  return true;
}

bool arrayNeq(CSint*, Attachment* at, int32_t removed, int32_t) {
  OccurView* d = viewOf(at);
  return removed != d->val || lost(d, at->argument);
}

bool arrayKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  OccurView* d = viewOf(at);
  return x->min == d->val ? taken(d, at->argument) : lost(d, at->argument);
}

constexpr HandlerTable kCountTable = {noopHandler, noopHandler, countKnown,
                                      countKnown,  countKnown,  noopHandler};
constexpr HandlerTable kArrayTable = {arrayNewMin, arrayNewMax, arrayKnown,
                                      arrayKnown,  arrayKnown,  arrayNeq};

void freeDomainParts(CSint* v) {
  freeDomainBits(v->bits);
  release(v->name);
}

void occurFree(void* data) {
  OccurRecord* r = static_cast<OccurRecord*>(data);
  freeDomainParts(&r->possibleDomain);
  freeDomainParts(&r->undecidedDomain);
}

// Positions instantiated to val (sure) and holding val (possible).
struct Counts {
  int32_t sure;
  int32_t possible;
};

Counts countAtPosting(CSint* const* array, int32_t size, int32_t val) {
  Counts k{0, 0};
  for (int32_t i = 0; i < size; i++) {
    if (!domainContains(array[i], val)) continue;
    k.possible++;
    if (array[i]->nbElements == 1) k.sure++;
  }
  return k;
}

// Removes decided positions from the fresh sets, without trail: nothing
// before this posting can see them. False when a bitmap cannot be made.
bool buildSets(OccurRecord* r) {
  OccurView& d = r->view;
  for (int32_t i = 0; i < d.size; i++) {
    CSint* x = d.array[i];
    if (!domainContains(x, d.val) && !deleteValue(d.possible, i)) return false;
    if ((!domainContains(x, d.val) || x->nbElements == 1) && !deleteValue(d.undecided, i))
      return false;
  }
  return true;
}

OccurRecord* newRecord(CSint* count, int32_t val, CSint** array, int32_t size) {
  OccurRecord* r = allocateRecord<OccurRecord>();
  if (!r) return nullptr;
  r->view = OccurView{count, val, array, size, &r->possibleDomain, &r->undecidedDomain};
  initVariable(&r->possibleDomain, 0, size - 1);
  initVariable(&r->undecidedDomain, 0, size - 1);
  if (buildSets(r)) return r;
  occurFree(r);
  release(r);
  return nullptr;
}

// Builds and attaches both sides (count side first); false on memory
// exhaustion, with everything no attachment holds freed.
bool postSides(const char* kindName, CSint* count, int32_t val, CSint** array, int32_t size) {
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return false;
  OccurRecord* r = newRecord(count, val, array, size);
  OccurView* view = r ? allocateRecord<OccurView>() : nullptr;
  if (!view) {
    if (r) occurFree(r);
    release(r);
    dropLabel(info);
    return false;
  }
  *view = r->view;
  // A count side that cannot be made or attached has been released, and
  // the label with it.
  Constraint* countSide = newConstraint(info, &kCountTable, r, occurFree);
  if (!countSide || !attachConstraint(countSide, count, -1)) {
    release(view);
    return false;
  }
  Constraint* arraySide = newConstraint(info, &kArrayTable, view, nullptr);
  if (!arraySide) return false;
  for (int32_t i = 0; i < size; i++) {
    CSint* x = array[i];
    if (x->nbElements > 1 && domainContains(x, val) && !attachConstraint(arraySide, x, i))
      return false;
  }
  return true;
}

// A negative size counts as an empty array here, as the counts document.
bool arrayGiven(CSint* const* array, int size) { return size < 0 || variablesGiven(array, size); }

// The common posting on a given count variable, its arguments checked.
bool postOnCount(const char* kindName, CSint* count, int val, CSint** array, int size) {
  Counts k = countAtPosting(array, size, val);
  if (k.sure == k.possible) return cs_EQ(count, k.sure);
  if (!postSides(kindName, count, val, array, size)) return false;
  if (count->min < k.sure) {
    if (count->max < k.sure || !narrowMin(count, k.sure)) return false;
  }
  if (count->max > k.possible) {
    if (count->min > k.possible) return false;
    return narrowMax(count, k.possible);
  }
  return true;
}

}  // namespace

extern "C" CSbool cs_OccurConstraints(CSint* count, int val, CSint** array, int size) {
  if (!count || !arrayGiven(array, size)) return 0;
  return posted(postOnCount("cs_OccurConstraints", count, val, array, size));
}

extern "C" int cs_Occur(CSint* count, int val, CSint** array, int size) {
  if (!count || !arrayGiven(array, size)) return 0;
  return posted(postOnCount("cs_Occur", count, val, array, size));
}

extern "C" CSint* cs_OccurDomain(int val, CSint** array, int size) {
  if (!arrayGiven(array, size)) return nullptr;
  Counts k = countAtPosting(array, size, val);
  if (k.sure == k.possible) return cs_createCSint(k.sure, k.sure);
  CSint* count = cs_createCSint(k.sure, k.possible);
  if (!count || !postSides("cs_OccurDomain", count, val, array, size)) return nullptr;
  return count;
}
