// Variable element by bounds: cs_VarElementRange makes result =
// array[index], index in 0..size-1, reasoning on bounds only. result stays
// within [lo, hi], the smallest lower bound and the largest upper bound of
// the candidates array[i] for i in index; an index goes when its candidate's
// bounds no longer meet result's, or when its candidate is fixed to a value
// result lacks. Only the two candidates that gave lo and hi are remembered;
// the hull is recomputed when one of them stops giving its bound. Once index
// is fixed to k, the bounds of result and array[k] are kept equal. Removals
// inside a domain wake nothing.
//
// Three Constraints watch index (argument -1), result (argument -1) and each
// candidate index can reach (argument i); they share one block, freed with
// the last of them.
//
// The two supports are plain memory, not trailed: after a restore they may
// name other than the best candidates, but every use is preceded by the test
// that they still give result's bounds, and a failed test only recomputes.
#include <climits>

#include "core/contract.h"
#include "core/propagate.h"
#include "elementsides.h"

using namespace tarn;

namespace {

struct RangeTables {
  int32_t holders;     // Constraints (and the posting, while it runs) holding it
  CSint* result;       // the variable made by the posting
  CSint* index;        // the caller's index variable
  CSint** array;       // the caller's array, not a copy
  int32_t size;        // number of candidates
  int32_t minSupport;  // index whose candidate gave the smallest lower bound
  int32_t maxSupport;  // index whose candidate gave the largest upper bound
  bool asleep;         // rebuilt, not yet refiltered (elementsides.h)
};

RangeTables* tablesOf(Attachment* at) { return *static_cast<RangeTables**>(at->constraint->data); }

void dropTables(RangeTables* t) {
  if (--t->holders == 0) release(t);
}

void letGo(void* holder) { dropTables(*static_cast<RangeTables**>(holder)); }

struct Hull {
  int32_t lo, hi;              // smallest min, largest max
  int32_t minIndex, maxIndex;  // the first candidates reaching them
};

Hull rangeHull(const RangeTables* t) {
  Hull h{INT_MAX, INT_MIN, -1, -1};
  eachValue(t->index, [&](int32_t i) {
    const CSint* x = t->array[i];
    if (h.minIndex < 0 || x->min < h.lo) h.lo = x->min, h.minIndex = i;
    if (h.maxIndex < 0 || x->max > h.hi) h.hi = x->max, h.maxIndex = i;
    return true;
  });
  return h;
}

bool supportsHold(const RangeTables* t) {
  return t->array[t->minSupport]->min <= t->result->min &&
         t->array[t->maxSupport]->max >= t->result->max;
}

bool raiseMin(CSint* x, int32_t a) { return x->max >= a && narrowMin(x, a); }
bool lowerMax(CSint* x, int32_t a) { return x->min <= a && narrowMax(x, a); }

// The lower bound of result from a new hull (remembering its support).
bool recomputeMin(RangeTables* t, const Hull& h) {
  if (!raiseMin(t->result, h.lo)) return false;
  t->minSupport = h.minIndex;
  return true;
}
bool recomputeMax(RangeTables* t, const Hull& h) {
  if (!lowerMax(t->result, h.hi)) return false;
  t->maxSupport = h.maxIndex;
  return true;
}

bool recompute(RangeTables* t) {
  Hull h = rangeHull(t);
  return recomputeMin(t, h) && recomputeMax(t, h);
}

bool indexFixed(const RangeTables* t) { return t->index->nbElements == 1; }
CSint* chosen(const RangeTables* t) { return t->array[t->index->min]; }

// x's bounds lie wholly outside result's.
bool apart(const CSint* x, const CSint* r) { return x->max < r->min || x->min > r->max; }

// --- index side --------------------------------------------------------------

// index fixed: the bounds of result and array[k] made equal.
bool boundsMatch(RangeTables* t) {
  CSint* x = chosen(t);
  CSint* r = t->result;
  return raiseMin(x, r->min) && lowerMax(x, r->max) && raiseMin(r, x->min) && lowerMax(r, x->max);
}

bool indexKnown(CSint*, Attachment* at, int32_t, int32_t) { return boundsMatch(tablesOf(at)); }

// A stale event can arrive after index was fixed; its known event does the
// work then.
bool indexNeq(CSint*, Attachment* at, int32_t removed, int32_t) {
  RangeTables* t = tablesOf(at);
  if (indexFixed(t)) return true;
  if (removed != t->minSupport && removed != t->maxSupport && supportsHold(t)) return true;
  return recompute(t);
}

bool indexNewMin(CSint* x, Attachment* at, int32_t, int32_t) {
  RangeTables* t = tablesOf(at);
  if (indexFixed(t)) return true;
  if (t->minSupport >= x->min && t->maxSupport >= x->min && supportsHold(t)) return true;
  return recompute(t);
}

bool indexNewMax(CSint* x, Attachment* at, int32_t, int32_t) {
  RangeTables* t = tablesOf(at);
  if (indexFixed(t)) return true;
  if (t->minSupport <= x->max && t->maxSupport <= x->max && supportsHold(t)) return true;
  return recompute(t);
}

// --- result side -------------------------------------------------------------

bool resultKnown(CSint* r, Attachment* at, int32_t, int32_t) {
  RangeTables* t = tablesOf(at);
  int32_t v = r->min;
  if (indexFixed(t)) return instantiate(chosen(t), v);
  return eachValue(t->index, [t, v](int32_t i) {
    return domainContains(t->array[i], v) || removeValue(t->index, i);
  });
}

// One bound of array[k] towards result's; the other bound's event brings
// the other.
bool resultBounds(CSint* r, Attachment* at, int32_t, int32_t) {
  RangeTables* t = tablesOf(at);
  if (indexFixed(t)) {
    CSint* x = chosen(t);
    if (x->min >= r->min) return x->max <= r->max || lowerMax(x, r->max);
    return raiseMin(x, r->min);
  }
  return eachValue(t->index, [t, r](int32_t i) {
    return !apart(t->array[i], r) || removeValue(t->index, i);
  });
}

// --- array side --------------------------------------------------------------

bool arrayKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  RangeTables* t = tablesOf(at);
  int32_t i = at->argument;
  if (!domainContains(t->index, i)) return true;
  if (indexFixed(t)) return instantiate(t->result, x->min);
  if (!domainContains(t->result, x->min)) return removeValue(t->index, i);
  return supportsHold(t) || recompute(t);
}

bool arrayNewMin(CSint* x, Attachment* at, int32_t, int32_t) {
  RangeTables* t = tablesOf(at);
  int32_t i = at->argument;
  if (!domainContains(t->index, i)) return true;
  if (indexFixed(t)) return x->min <= t->result->min || raiseMin(t->result, x->min);
  if (apart(x, t->result) && !removeValue(t->index, i)) return false;
  return supportsHold(t) || recomputeMin(t, rangeHull(t));
}

bool arrayNewMax(CSint* x, Attachment* at, int32_t, int32_t) {
  RangeTables* t = tablesOf(at);
  int32_t i = at->argument;
  if (!domainContains(t->index, i)) return true;
  if (indexFixed(t)) return x->max >= t->result->max || lowerMax(t->result, x->max);
  if (apart(x, t->result) && !removeValue(t->index, i)) return false;
  return supportsHold(t) || recomputeMax(t, rangeHull(t));
}

template <Handler H>
constexpr Handler kAwake = awake<H, RangeTables, tablesOf>;

constexpr HandlerTable kIndexTable = {kAwake<indexNewMin>, kAwake<indexNewMax>,
                                      kAwake<indexKnown>,  kAwake<indexKnown>,
                                      kAwake<indexKnown>,  kAwake<indexNeq>};
constexpr HandlerTable kResultTable = {kAwake<resultBounds>, kAwake<resultBounds>,
                                       kAwake<resultKnown>,  kAwake<resultKnown>,
                                       kAwake<resultKnown>,  noopHandler};
constexpr HandlerTable kArrayTable = {kAwake<arrayNewMin>, kAwake<arrayNewMax>,
                                      kAwake<arrayKnown>,  kAwake<arrayKnown>,
                                      kAwake<arrayKnown>,  noopHandler};
const HandlerTable* const kSideTables[3] = {&kIndexTable, &kResultTable, &kArrayTable};

// --- after a restore ----------------------------------------------------------

void rebuild(Constraint* c) { (*static_cast<RangeTables**>(c->data))->asleep = true; }

// Candidate i can give result no value: their bounds are apart, or one of
// the two is fixed to a value the other lacks.
bool excluded(const CSint* x, const CSint* r) {
  if (apart(x, r)) return true;
  if (x->nbElements == 1 && !domainContains(r, x->min)) return true;
  return r->nbElements == 1 && !domainContains(x, r->min);
}

// index back within the array, the indices whose candidate can give result
// no value removed, then result's bounds from the hull with new supports.
bool refilter(Constraint* c) {
  RangeTables* t = *static_cast<RangeTables**>(c->data);
  t->asleep = false;
  if (!indexInRange(t->index, t->size)) return false;
  bool ok = eachValue(t->index, [t](int32_t i) {
    return !excluded(t->array[i], t->result) || removeValue(t->index, i);
  });
  if (!ok) return false;
  return indexFixed(t) ? boundsMatch(t) : recompute(t);
}

constexpr RefreshTable kRefresh = {rebuild, refilter};

// --- posting -----------------------------------------------------------------

}  // namespace

extern "C" CSint* cs_VarElementRange(CSint* index, CSint** array, int size) {
  if (!index || size < 1 || !variablesGiven(array, size)) return nullptr;
  if (!indexInRange(index, size)) return nullptr;
  ConstraintInfo* info = makeLabel("cs_VarElementRange");
  if (!info) return nullptr;
  RangeTables* t = allocateRecord<RangeTables>();
  if (!t) {
    dropLabel(info);
    return nullptr;
  }
  *t = RangeTables{1, nullptr, index, array, size, 0, 0, false};
  Hull h = rangeHull(t);
  t->minSupport = h.minIndex;
  t->maxSupport = h.maxIndex;
  t->result = static_cast<int64_t>(h.hi) - h.lo < INT_MAX ? cs_createCSint(h.lo, h.hi) : nullptr;
  if (!t->result) {
    release(t);
    dropLabel(info);
    return nullptr;
  }
  info->refcount++;
  bool ok = attachSides(info, t, kSideTables, letGo, &kRefresh);
  CSint* result = t->result;
  dropTables(t);
  unrefLabel(info);
  return ok ? result : nullptr;
}
