// Variable element by domains: cs_VarElement makes result = array[index],
// index in 0..size-1, reasoning on whole domains. Every value of result is
// held by some candidate array[i] (i in index), and every index has a value
// in common with result. A support is kept per value and per index, so an
// event only revisits what lost its support. Once index is fixed to k,
// result and array[k] are kept equal value by value.
//
// Three Constraints watch the three sides: index (argument -1), result
// (argument -1) and every candidate index can reach (argument i). They share one block holding both support tables; each side
// holds the block, which goes with the last of them, so no side can outlive
// the tables it reads, whichever attachment a memory failure left behind.
//
// Supports are plain memory, not trailed: a support valid in a deeper state
// stays valid after a restore, because restored domains contain the deeper
// ones.
#include <climits>
#include <cstddef>

#include "core/contract.h"
#include "core/propagate.h"
#include "core/ranges.h"
#include "elementsides.h"

using namespace tarn;

namespace {

// Invariants after every completed propagation while index is free: for
// every value v of result, valueSupport[rank of v] is an index of index
// whose candidate holds v; for every i of index, indexSupport[i] is a value
// of both array[i] and result. The rank of v is its position among the
// values result was created with (runs, never widened by a restore), so
// that the table follows what result holds, not the width of its range.
struct ElementTables {
  int32_t holders;        // Constraints holding the block
  CSint* result;          // the variable made by the posting
  CSint* index;           // the caller's index variable
  CSint** array;          // the caller's array, not a copy
  int32_t size;           // number of candidates
  DomainRun* runs;        // result's values at posting, sorted runs
  int64_t* ranks;         // per run: the values of the runs before it
  int32_t runCount;       // number of runs, at least 1
  int32_t* indexSupport;  // entries 0..last reachable index; INT_MIN unused
  int32_t* valueSupport;  // one entry per value of the runs
  bool asleep;            // rebuilt, not yet refiltered (elementsides.h)
};

ElementTables* tablesOf(Attachment* at) {
  return *static_cast<ElementTables**>(at->constraint->data);
}

void dropTables(ElementTables* t) {
  if (--t->holders == 0) release(t);
}

void letGo(void* holder) { dropTables(*static_cast<ElementTables**>(holder)); }

// The rank of v, a value of the runs: a subtraction for one run, a binary
// search of the runs otherwise.
int64_t rankOf(const ElementTables* t, int32_t v) {
  int32_t lo = 0, hi = t->runCount - 1;  // the run holding v is in [lo, hi]
  while (lo < hi) {
    int32_t mid = lo + (hi - lo + 1) / 2;
    if (t->runs[mid].lo <= v)
      lo = mid;
    else
      hi = mid - 1;
  }
  return t->ranks[lo] + (int64_t{v} - t->runs[lo].lo);
}

int32_t& supportOfValue(ElementTables* t, int32_t v) { return t->valueSupport[rankOf(t, v)]; }

// The smallest value in both domains; false when they share none.
bool smallestCommon(CSint* x, CSint* y, int32_t& found) {
  int32_t a = x->min > y->min ? x->min : y->min;
  int32_t hi = x->max < y->max ? x->max : y->max;
  while (a <= hi) {
    if (!domainContains(x, a)) {
      a = cs_getNextValue(x, a);
    } else if (!domainContains(y, a)) {
      a = cs_getNextValue(y, a);
    } else {
      found = a;
      return true;
    }
  }
  return false;
}

// The smallest index whose candidate holds v, or -1.
int32_t firstSupport(ElementTables* t, int32_t v) {
  int32_t found = -1;
  eachValue(t->index, [&](int32_t i) {
    if (domainContains(t->array[i], v)) found = i;
    return found < 0;
  });
  return found;
}

// Gives value v a new support, trying the index found last in this handler
// call first; removes v from result when no candidate holds it.
bool resupportValue(ElementTables* t, int32_t v, int32_t& last) {
  if (last >= 0 && domainContains(t->index, last) && domainContains(t->array[last], v)) {
    supportOfValue(t, v) = last;
    return true;
  }
  int32_t j = firstSupport(t, v);
  if (j < 0) return removeValue(t->result, v);
  supportOfValue(t, v) = last = j;
  return true;
}

// Gives index i a new support; removes i from index when its candidate and
// result share no value.
bool resupportIndex(ElementTables* t, int32_t i) {
  int32_t v;
  if (smallestCommon(t->array[i], t->result, v)) {
    t->indexSupport[i] = v;
    return true;
  }
  return removeValue(t->index, i);
}

// Re-supports every value of result whose support satisfies lost.
template <typename Lost>
bool resupportValuesIf(ElementTables* t, Lost lostSupport) {
  int32_t last = -1;
  return eachValue(t->result, [&](int32_t v) {
    return !lostSupport(supportOfValue(t, v), v) || resupportValue(t, v, last);
  });
}

// Re-supports every index whose support satisfies lost.
template <typename Lost>
bool resupportIndicesIf(ElementTables* t, Lost lostSupport) {
  return eachValue(t->index, [&](int32_t i) {
    return !lostSupport(t->indexSupport[i]) || resupportIndex(t, i);
  });
}

// --- index fixed: result and array[k] agree --------------------------------

bool raiseMin(CSint* x, int32_t a) { return x->max >= a && narrowMin(x, a); }
bool lowerMax(CSint* x, int32_t a) { return x->min <= a && narrowMax(x, a); }

bool resultNeq(CSint*, Attachment* at, int32_t removed, int32_t);
bool arrayNeq(CSint*, Attachment* at, int32_t w, int32_t);

// The side of t attached to v whose removal handler is neq.
template <Handler neq>
const Constraint* sideOn(const CSint* v, const ElementTables* t) {
  for (Attachment* at = v->attachments; at; at = at->next)
    if ((*at->table)[EVENT_NEQ] == awake<neq, ElementTables, tablesOf> && tablesOf(at) == t)
      return at->constraint;
  return nullptr;
}

// Makes x = array[k] and result equal, bounds first, then each loses the
// gaps of the other an interval at a time; every value left is supported by
// k. The removals are quiet for the side of the variable they narrow, whose
// rule would only remove the value from the other, which lacks it.
bool makeEqual(ElementTables* t, CSint* x) {
  CSint* r = t->result;
  if (!raiseMin(x, r->min) || !lowerMax(x, r->max)) return false;
  if (!raiseMin(r, x->min) || !lowerMax(r, x->max)) return false;
  if (!removeMissing(x, r, sideOn<arrayNeq>(x, t)) || !removeMissing(r, x, sideOn<resultNeq>(r, t)))
    return false;
  int32_t k = t->index->min;
  return eachRun(r, r->min, r->max, [&](int32_t a, int32_t b) {
    for (int64_t v = a; v <= b; v++) supportOfValue(t, static_cast<int32_t>(v)) = k;
    return true;
  });
}

// One bound of x = array[k] towards result's bounds; the event of the other
// bound of result brings the other.
bool oneBound(CSint* x, const CSint* r) {
  if (x->min >= r->min) {
    if (x->max <= r->max) return true;
    return x->min <= r->max && narrowMax(x, r->max);
  }
  return x->max >= r->min && narrowMin(x, r->min);
}

CSint* chosen(ElementTables* t) { return t->array[t->index->min]; }
bool indexFixed(const ElementTables* t) { return t->index->nbElements == 1; }

// --- index side --------------------------------------------------------------

bool indexKnown(CSint*, Attachment* at, int32_t, int32_t) {
  ElementTables* t = tablesOf(at);
  return makeEqual(t, chosen(t));
}

// A stale bound event can arrive after index was fixed; its known event
// does the work then.
bool indexNeq(CSint*, Attachment* at, int32_t removed, int32_t) {
  ElementTables* t = tablesOf(at);
  if (indexFixed(t)) return true;
  return resupportValuesIf(t, [removed](int32_t s, int32_t) { return s == removed; });
}

bool indexBounds(CSint* x, Attachment* at, int32_t, int32_t) {
  ElementTables* t = tablesOf(at);
  if (indexFixed(t)) return true;
  int32_t lo = x->min, hi = x->max;
  return resupportValuesIf(t, [lo, hi](int32_t s, int32_t) { return s < lo || s > hi; });
}

// --- result side -------------------------------------------------------------

bool resultKnown(CSint* r, Attachment* at, int32_t, int32_t) {
  ElementTables* t = tablesOf(at);
  int32_t v = r->min;
  if (indexFixed(t)) return instantiate(chosen(t), v);
  return eachValue(t->index, [t, v](int32_t i) {
    if (t->indexSupport[i] == v) return true;
    if (!domainContains(t->array[i], v)) return removeValue(t->index, i);
    t->indexSupport[i] = v;
    return true;
  });
}

bool resultNeq(CSint*, Attachment* at, int32_t removed, int32_t) {
  ElementTables* t = tablesOf(at);
  if (indexFixed(t)) return removeValue(chosen(t), removed);
  return resupportIndicesIf(t, [removed](int32_t s) { return s == removed; });
}

bool resultBounds(CSint* r, Attachment* at, int32_t, int32_t) {
  ElementTables* t = tablesOf(at);
  if (indexFixed(t)) return oneBound(chosen(t), r);
  int32_t lo = r->min, hi = r->max;
  return resupportIndicesIf(t, [lo, hi](int32_t s) { return s < lo || s > hi; });
}

// --- array side --------------------------------------------------------------

bool arrayKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  ElementTables* t = tablesOf(at);
  int32_t i = at->argument;
  if (!domainContains(t->index, i)) return true;
  int32_t w = x->min;
  if (indexFixed(t)) return instantiate(t->result, w);
  if (!domainContains(t->result, w)) return removeValue(t->index, i);
  bool ok = resupportValuesIf(t, [i, w](int32_t s, int32_t v) { return s == i && v != w; });
  t->indexSupport[i] = w;
  return ok;
}

bool arrayNeq(CSint*, Attachment* at, int32_t w, int32_t) {
  ElementTables* t = tablesOf(at);
  int32_t i = at->argument;
  if (!domainContains(t->index, i)) return true;
  if (indexFixed(t)) return removeValue(t->result, w);
  if (t->indexSupport[i] == w && !resupportIndex(t, i)) return false;
  if (!domainContains(t->result, w) || supportOfValue(t, w) != i) return true;
  int32_t j = firstSupport(t, w);
  if (j < 0) return removeValue(t->result, w);
  supportOfValue(t, w) = j;
  return true;
}

// The values of result below m supported by i lose their support. Those at
// the low end with no other support go with one bound move; the others are
// re-supported one by one.
bool lowValuesLost(ElementTables* t, int32_t i, int32_t m) {
  CSint* r = t->result;
  int32_t last = -1;
  int64_t n = r->min;
  for (; n < m && n <= r->max; n = cs_getNextValue(r, static_cast<int32_t>(n))) {
    int32_t v = static_cast<int32_t>(n);
    if (supportOfValue(t, v) != i) break;
    int32_t j = firstSupport(t, v);
    if (j >= 0) {
      supportOfValue(t, v) = last = j;
      break;
    }
    if (v == r->max) return false;
  }
  if (n > r->min && !raiseMin(r, static_cast<int32_t>(n))) return false;
  for (int32_t v = r->min; v < m; v = cs_getNextValue(r, v)) {
    if (supportOfValue(t, v) == i && !resupportValue(t, v, last)) return false;
    if (v >= r->max) break;
  }
  return true;
}

// The mirror of lowValuesLost for the values above m.
bool highValuesLost(ElementTables* t, int32_t i, int32_t m) {
  CSint* r = t->result;
  int32_t last = -1;
  int64_t n = r->max;
  for (; n > m && n >= r->min; n = cs_getPreviousValue(r, static_cast<int32_t>(n))) {
    int32_t v = static_cast<int32_t>(n);
    if (supportOfValue(t, v) != i) break;
    int32_t j = firstSupport(t, v);
    if (j >= 0) {
      supportOfValue(t, v) = last = j;
      break;
    }
    if (v == r->min) return false;
  }
  if (n < r->max && !lowerMax(r, static_cast<int32_t>(n))) return false;
  for (int32_t v = r->max; v > m; v = cs_getPreviousValue(r, v)) {
    if (supportOfValue(t, v) == i && !resupportValue(t, v, last)) return false;
    if (v <= r->min) break;
  }
  return true;
}

bool arrayNewMin(CSint* x, Attachment* at, int32_t, int32_t) {
  ElementTables* t = tablesOf(at);
  int32_t i = at->argument;
  if (!domainContains(t->index, i)) return true;
  if (indexFixed(t)) return x->min <= t->result->min || raiseMin(t->result, x->min);
  if (t->indexSupport[i] < x->min && !resupportIndex(t, i)) return false;
  return lowValuesLost(t, i, x->min);
}

bool arrayNewMax(CSint* x, Attachment* at, int32_t, int32_t) {
  ElementTables* t = tablesOf(at);
  int32_t i = at->argument;
  if (!domainContains(t->index, i)) return true;
  if (indexFixed(t)) return x->max >= t->result->max || lowerMax(t->result, x->max);
  if (t->indexSupport[i] > x->max && !resupportIndex(t, i)) return false;
  return highValuesLost(t, i, x->max);
}

template <Handler H>
constexpr Handler kAwake = awake<H, ElementTables, tablesOf>;

constexpr HandlerTable kIndexTable = {kAwake<indexBounds>, kAwake<indexBounds>,
                                      kAwake<indexKnown>,  kAwake<indexKnown>,
                                      kAwake<indexKnown>,  kAwake<indexNeq>};
constexpr HandlerTable kResultTable = {kAwake<resultBounds>, kAwake<resultBounds>,
                                       kAwake<resultKnown>,  kAwake<resultKnown>,
                                       kAwake<resultKnown>,  kAwake<resultNeq>};
constexpr HandlerTable kArrayTable = {kAwake<arrayNewMin>, kAwake<arrayNewMax>,
                                      kAwake<arrayKnown>,  kAwake<arrayKnown>,
                                      kAwake<arrayKnown>,  kAwake<arrayNeq>};
const HandlerTable* const kSideTables[3] = {&kIndexTable, &kResultTable, &kArrayTable};

// --- after a restore ----------------------------------------------------------

void rebuild(Constraint* c) { (*static_cast<ElementTables**>(c->data))->asleep = true; }

// index back within the array, then every support found afresh: a value no
// candidate holds leaves result, an index whose candidate shares no value
// with result leaves index.
bool refilter(Constraint* c) {
  ElementTables* t = *static_cast<ElementTables**>(c->data);
  t->asleep = false;
  if (!indexInRange(t->index, t->size)) return false;
  if (indexFixed(t)) return makeEqual(t, chosen(t));
  return resupportValuesIf(t, [](int32_t, int32_t) { return true; }) &&
         resupportIndicesIf(t, [](int32_t) { return true; });
}

constexpr RefreshTable kRefresh = {rebuild, refilter};

// --- posting -----------------------------------------------------------------

// The tables over the count runs of the result's values (values in all),
// with room for both supports, before they are filled.
ElementTables* newTables(CSint* index, CSint** array, int32_t size, const DomainRun* runs,
                         int32_t count, int64_t values) {
  std::size_t indices = static_cast<std::size_t>(lastReachable(index, size)) + 1;
  std::size_t n = static_cast<std::size_t>(count);
  std::size_t bytes = sizeof(ElementTables) + n * (sizeof(int64_t) + sizeof(DomainRun)) +
                      (indices + static_cast<std::size_t>(values)) * sizeof(int32_t);
  ElementTables* t = static_cast<ElementTables*>(allocate(bytes));
  if (!t) return nullptr;
  int64_t* ranks = reinterpret_cast<int64_t*>(t + 1);
  DomainRun* copy = reinterpret_cast<DomainRun*>(ranks + n);
  int32_t* entries = reinterpret_cast<int32_t*>(copy + n);
  int64_t before = 0;
  for (std::size_t i = 0; i < n; i++) {
    copy[i] = runs[i];
    ranks[i] = before;
    before += spanOf(runs[i].lo, runs[i].hi);
  }
  *t = ElementTables{0,     nullptr, index, array,   size, copy, ranks,
                     count, entries, entries + indices, false};
  return t;
}

// The runs of the values the candidates of index hold, sorted and merged;
// count is set to their number. Null after raising CS_ERR_NO_MEM.
DomainRun* candidateRuns(CSint* index, CSint** array, int32_t& count) {
  int64_t total = 0;
  eachValue(index, [&](int32_t i) {
    return eachRun(array[i], array[i]->min, array[i]->max, [&](int32_t, int32_t) {
      total++;
      return true;
    });
  });
  DomainRun* runs = allocateArray<DomainRun>(static_cast<std::size_t>(total));
  if (!runs) return nullptr;
  DomainRun* end = runs;
  eachValue(index, [&](int32_t i) {
    return eachRun(array[i], array[i]->min, array[i]->max, [&](int32_t a, int32_t b) {
      *end++ = {a, b};
      return true;
    });
  });
  count = mergeRuns(runs, static_cast<int32_t>(total));
  return runs;
}

// result over the values the candidates hold, and each value's support.
// The result is fresh, so its holes are cut without trail. Null on memory
// exhaustion.
CSint* makeResult(ElementTables* t) {
  CSint* r = newVariableOfRuns(t->runs, t->runCount);
  if (!r) return nullptr;
  for (int32_t k = 0; k < t->runCount; k++)
    for (int64_t v = t->runs[k].lo; v <= t->runs[k].hi; v++)
      t->valueSupport[t->ranks[k] + (v - t->runs[k].lo)] = firstSupport(t, static_cast<int32_t>(v));
  return r;
}

void fillIndexSupports(ElementTables* t) {
  for (int32_t i = 0; i <= lastReachable(t->index, t->size); i++) t->indexSupport[i] = INT_MIN;
  eachValue(t->index, [t](int32_t i) {
    smallestCommon(t->array[i], t->result, t->indexSupport[i]);
    return true;
  });
}

// The smallest min and largest max of the candidates of index.
void hull(CSint* index, CSint** array, int32_t& lo, int32_t& hi) {
  lo = INT_MAX;
  hi = INT_MIN;
  eachValue(index, [&](int32_t i) {
    if (array[i]->min < lo) lo = array[i]->min;
    if (array[i]->max > hi) hi = array[i]->max;
    return true;
  });
}

}  // namespace

extern "C" CSint* cs_VarElement(CSint* index, CSint** array, int size) {
  if (!index || size < 1 || !variablesGiven(array, size)) return nullptr;
  if (!indexInRange(index, size)) return nullptr;
  int32_t lo, hi;
  hull(index, array, lo, hi);
  if (int64_t{hi} - lo + 1 > INT_MAX) return nullptr;
  ConstraintInfo* info = makeLabel("cs_VarElement");
  if (!info) return nullptr;
  int32_t count = 0;
  DomainRun* runs = candidateRuns(index, array, count);
  ElementTables* t = nullptr;
  if (runs) {
    int64_t values = 0;
    for (int32_t k = 0; k < count; k++) values += spanOf(runs[k].lo, runs[k].hi);
    t = newTables(index, array, size, runs, count, values);
  }
  release(runs);
  CSint* r = t ? makeResult(t) : nullptr;
  if (!r) {
    release(t);
    dropLabel(info);
    return nullptr;
  }
  t->result = r;
  fillIndexSupports(t);
  t->holders = 1;
  info->refcount++;
  bool ok = attachSides(info, t, kSideTables, letGo, &kRefresh);
  dropTables(t);
  unrefLabel(info);
  return ok ? r : nullptr;
}
