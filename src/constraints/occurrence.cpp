// Occurrence counting: count = |{ i : array[i] = val }|, posted by
// cs_OccurConstraints, cs_Occur (on the caller's count variable) and
// cs_OccurDomain (on a count variable it creates).
//
// The constraint keeps two sets of positions as internal domains over
// 0..size, so their sizes are at hand and every restore undoes them:
// `possible` (the variable still holds val) and `undecided` (it holds val
// and is not instantiated). Both also hold the position `size`, which stands
// for no variable: it keeps each set non-empty when every position is
// decided, and cancels out of sure = |possible| - |undecided|, the positions
// instantiated to val. The count stays within [sure, |possible| - 1], and
// when it reaches a bound every undecided position is settled at once.
//
// Invariant while the constraint is live: undecided is a subset of
// possible. Both sets are built again from the domains by a restore that
// brings back values they were built without (RefreshTable).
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
  CSint possibleDomain;     // over 0..size
  CSint undecidedDomain;    // over 0..size
  bool unbuilt;             // a rebuild ran out of memory: the sets are wrong
};

OccurView* viewOf(Attachment* at) { return static_cast<OccurView*>(at->constraint->data); }

int32_t sureOf(const OccurView* d) {
  return static_cast<int32_t>(d->possible->nbElements - d->undecided->nbElements);
}

int32_t possibleOf(const OccurView* d) {
  return static_cast<int32_t>(d->possible->nbElements - 1);
}

// Calls f(j) on every undecided position in increasing order, stopping at
// the first false. Inside a handler the narrowings f makes only queue
// events; in a first filtering they run the propagation at once and may
// take positions out of the set, which the walk reads again at each step.
template <typename F>
bool forEachUndecided(const OccurView* d, F f) {
  return eachValue(d->undecided, [d, f](int32_t j) { return j == d->size || f(j); });
}

bool excludeRest(const OccurView* d) {
  return forEachUndecided(d, [d](int32_t j) { return removeValue(d->array[j], d->val); });
}

bool forceRest(const OccurView* d) {
  return forEachUndecided(d, [d](int32_t j) { return instantiate(d->array[j], d->val); });
}

// Settles every undecided position once the count is fixed.
bool settle(const OccurView* d) {
  int32_t c = d->count->min;
  if (sureOf(d) == c && !excludeRest(d)) return false;
  if (possibleOf(d) == c) return forceRest(d);
  return true;
}

bool countKnown(CSint*, Attachment* at, int32_t, int32_t) { return settle(viewOf(at)); }

// Position i can no longer take val. Neither set loses its last value: the
// position `size` stays in both.
bool lost(OccurView* d, int32_t i) {
  if (!domainContains(d->undecided, i)) return true;
  if (!removeValue(d->possible, i) || !removeValue(d->undecided, i)) return false;
  CSint* count = d->count;
  int32_t p = possibleOf(d);
  if (p < count->min) return false;
  if (p == count->min && !forceRest(d)) return false;
  return p >= count->max || narrowMax(count, p);
}

// Position i was instantiated to val.
bool taken(OccurView* d, int32_t i) {
  if (!domainContains(d->undecided, i)) return true;
  if (!removeValue(d->undecided, i)) return false;
  CSint* count = d->count;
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

Counts countNow(CSint* const* array, int32_t size, int32_t val) {
  Counts k{0, 0};
  for (int32_t i = 0; i < size; i++) {
    if (!domainContains(array[i], val)) continue;
    k.possible++;
    if (array[i]->nbElements == 1) k.sure++;
  }
  return k;
}

// Whether x can ever change between holding val and not, or become
// instantiated: any restore brings back at most its domain at creation.
bool mayChange(const CSint* x, int32_t val) {
  return x->initialMin < x->initialMax && x->initialMin <= val && val <= x->initialMax;
}

// Whether the counts found now hold for good: no saved context can be
// restored, or every position is decided since its creation.
bool decidedForGood(CSint* const* array, int32_t size, int32_t val) {
  if (!undoable()) return true;
  for (int32_t i = 0; i < size; i++)
    if (mayChange(array[i], val)) return false;
  return true;
}

// Removes decided positions from full sets, without trail: nothing before
// this posting or rebuild can see them. False when a set cannot grow.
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

// The count within [sure, possible], the positions settled when it is fixed.
bool firstFiltering(const OccurView* d) {
  if (!narrowMin(d->count, sureOf(d)) || !narrowMax(d->count, possibleOf(d))) return false;
  return d->count->nbElements > 1 || settle(d);
}

// Both sets from the domains a restore left. A set that could not be built
// (no memory for its holes) fails the refiltering.
void rebuildSets(Constraint* c) {
  OccurRecord* r = static_cast<OccurRecord*>(c->data);
  resetDomain(r->view.possible, 0, r->view.size);
  resetDomain(r->view.undecided, 0, r->view.size);
  r->unbuilt = !buildSets(r);
}

bool refilter(Constraint* c) {
  const OccurRecord* r = static_cast<const OccurRecord*>(c->data);
  return !r->unbuilt && firstFiltering(&r->view);
}

constexpr RefreshTable kRefresh = {rebuildSets, refilter};

OccurRecord* newRecord(CSint* count, int32_t val, CSint** array, int32_t size) {
  OccurRecord* r = allocateRecord<OccurRecord>();
  if (!r) return nullptr;
  r->view = OccurView{count, val, array, size, &r->possibleDomain, &r->undecidedDomain};
  initVariable(&r->possibleDomain, 0, size);
  initVariable(&r->undecidedDomain, 0, size);
  r->unbuilt = false;
  if (buildSets(r)) return r;
  occurFree(r);
  release(r);
  return nullptr;
}

// Builds and attaches both sides (count side first), the array side to
// every position that may change, decided now or not; the count side
// rebuilds and refilters for both. Null on memory exhaustion, with
// everything no attachment holds freed; else the count side's view.
const OccurView* postSides(const char* kindName, CSint* count, int32_t val, CSint** array,
                           int32_t size) {
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return nullptr;
  OccurRecord* r = newRecord(count, val, array, size);
  OccurView* view = r ? allocateRecord<OccurView>() : nullptr;
  if (!view) {
    if (r) occurFree(r);
    release(r);
    dropLabel(info);
    return nullptr;
  }
  *view = r->view;
  // A count side that cannot be made or attached has been released, and
  // the label with it.
  Constraint* countSide = newConstraint(info, &kCountTable, r, occurFree);
  if (!countSide || !attachConstraint(countSide, count, -1)) {
    release(view);
    return nullptr;
  }
  Constraint* arraySide = newConstraint(info, &kArrayTable, view, nullptr);
  if (!arraySide) return nullptr;
  for (int32_t i = 0; i < size; i++)
    if (mayChange(array[i], val) && !attachConstraint(arraySide, array[i], i)) return nullptr;
  setRefresh(countSide, &kRefresh);
  return &r->view;
}

// A negative size counts as an empty array here, as the counts document.
bool arrayGiven(CSint* const* array, int size) { return size < 0 || variablesGiven(array, size); }

// The common posting on a given count variable, its arguments checked.
bool postOnCount(const char* kindName, CSint* count, int val, CSint** array, int size) {
  Counts k = countNow(array, size, val);
  if (k.sure == k.possible && decidedForGood(array, size, val)) return cs_EQ(count, k.sure);
  const OccurView* d = postSides(kindName, count, val, array, size);
  return d && firstFiltering(d);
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
  Counts k = countNow(array, size, val);
  if (k.sure == k.possible && decidedForGood(array, size, val))
    return cs_createCSint(k.sure, k.sure);
  CSint* count = cs_createCSint(k.sure, k.possible);
  if (!count || !postSides("cs_OccurDomain", count, val, array, size)) return nullptr;
  return count;
}
