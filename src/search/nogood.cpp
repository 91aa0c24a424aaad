// No-good sets: a constraint over an array of variables holding no-goods,
// each watching two of its elements that do not hold. An event on a
// variable wakes only the no-goods that watch it; a woken no-good moves the
// watch off an element that now holds, or, when every other element holds,
// posts the negation of the remaining one (or fails when it holds too).
//
// A no-good is watched from the state it arrives in: on elements that do
// not hold, so that the element whose change leaves one of them is always
// watched. Watches are not undone on backtracking: undoing a narrowing can
// only turn a holding element back into one that does not hold, which a
// watch may rest on. A restore that takes back changes made before an
// accept brings back states the watches were never chosen in; the set then
// watches every no-good again from the restored domains (RefreshTable).
#include "nogood.h"

#include <cstddef>

#include "core/contract.h"
#include "core/domain.h"
#include "core/propagate.h"
#include "dfs.h"
#include "valuesel.h"

namespace tarn {
namespace {

// --- truth of one element -------------------------------------------------

bool isEntailed(const CSint* x, const NoGoodElement& e) {
  switch (e.method) {
    case VS_EQ: return x->nbElements == 1 && x->min == e.value;
    case VS_NEQ: return !domainContains(x, e.value);
    case VS_LE: return x->max <= e.value;
    case VS_LT: return x->max < e.value;
    case VS_GE: return x->min >= e.value;
    case VS_GT: return x->min > e.value;
    default: return false;
  }
}

bool isUndecided(const CSint* x, const NoGoodElement& e) {
  switch (e.method) {
    case VS_EQ:
    case VS_NEQ: return x->nbElements >= 2 && domainContains(x, e.value);
    case VS_LE:
    case VS_GT: return x->min <= e.value && e.value < x->max;
    case VS_LT:
    case VS_GE: return x->min < e.value && e.value <= x->max;
    default: return false;
  }
}

bool apply(CSint* x, const NoGoodElement& e) {
  return applySelection(x, CSvalueSelection{e.method, e.value});
}

// Refutes an undecided element with the narrowing primitives: the value
// lies strictly inside the bounds where a step past it is taken, so no
// bound overflows.
bool postNegation(CSint* x, const NoGoodElement& e) {
  switch (e.method) {
    case VS_EQ: return removeValue(x, e.value);
    case VS_NEQ: return instantiate(x, e.value);
    case VS_LE: return narrowMin(x, e.value + 1);
    case VS_LT: return narrowMin(x, e.value);
    case VS_GE: return narrowMax(x, e.value - 1);
    default: return narrowMax(x, e.value);  // VS_GT
  }
}

// --- watch lists and the list of no-goods ------------------------------------

int32_t watchedIndex(const CSnoGood* ng, int k) {
  return ng->elements[k == 0 ? ng->watch1 : ng->watch2].index;
}

void linkWatch(CSnoGood* ng, int k) {
  NoGoodWatch*& head = ng->set->watches[watchedIndex(ng, k)];
  NoGoodWatch* w = &ng->watches[k];
  w->prev = nullptr;
  w->next = head;
  if (head) head->prev = w;
  head = w;
}

void unlinkWatch(CSnoGood* ng, int k) {
  NoGoodWatch* w = &ng->watches[k];
  if (w->prev) {
    w->prev->next = w->next;
  } else {
    ng->set->watches[watchedIndex(ng, k)] = w->next;
  }
  if (w->next) w->next->prev = w->prev;
}

// Links the watch nodes on positions a and b (a alone for a single element).
void watchAt(CSnoGood* ng, int32_t a, int32_t b) {
  ng->watch1 = a;
  ng->watch2 = ng->count > 1 ? b : a;
  linkWatch(ng, 0);
  linkWatch(ng, 1);
}

bool holds(const CSnoGood* ng, int32_t p) {
  const NoGoodElement& e = ng->elements[p];
  return isEntailed(ng->set->array[e.index], e);
}

// Watches the first two elements that do not hold (elements 0 and 1 when
// none does), then, where fewer do not hold, the first ones that do; a
// single element is watched by both nodes. Returns how many of the watched
// elements do not hold.
int32_t relinkWatches(CSnoGood* ng) {
  int32_t w[2] = {0, 0};
  int32_t open = 0;
  for (int32_t p = 0; p < ng->count && open < 2; ++p)
    if (!holds(ng, p)) w[open++] = p;
  int32_t filled = open;
  for (int32_t p = 0; p < ng->count && filled < 2; ++p)
    if (holds(ng, p)) w[filled++] = p;
  watchAt(ng, w[0], w[1]);
  return open;
}

void unlinkWatches(CSnoGood* ng) {
  unlinkWatch(ng, 0);
  unlinkWatch(ng, 1);
}

void linkNewest(CSnoGoodSet* set, CSnoGood* ng) {
  ng->prev = nullptr;
  ng->next = set->newest;
  if (set->newest) set->newest->prev = ng;
  set->newest = ng;
  if (!set->oldest) set->oldest = ng;
}

void unlinkFromList(CSnoGoodSet* set, CSnoGood* ng) {
  if (ng->prev) ng->prev->next = ng->next; else set->newest = ng->next;
  if (ng->next) ng->next->prev = ng->prev; else set->oldest = ng->prev;
}

void removeNoGood(CSnoGoodSet* set, CSnoGood* ng) {
  unlinkFromList(set, ng);
  unlinkWatches(ng);
  release(ng);
  set->count--;
}

// --- propagation ------------------------------------------------------------------

// A position other than other whose element does not hold, searched from
// halfway around; -1 when every other element holds.
int32_t findNewWatch(const CSnoGood* ng, int32_t other) {
  const int32_t n = ng->count;
  const int32_t start = (n / 2 + other) % n;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t p = (start + k) % n;
    if (p != other && !isEntailed(ng->set->array[ng->elements[p].index],
                                  ng->elements[p]))
      return p;
  }
  return -1;
}

void moveWatch(CSnoGood* ng, int k, int32_t p) {
  unlinkWatch(ng, k);
  (k == 0 ? ng->watch1 : ng->watch2) = p;
  linkWatch(ng, k);
}

// Every element but target holds: refute target, or fail when it holds too.
// A no-good that fails becomes the newest, unless the list is frozen.
bool enforce(CSnoGood* ng, const NoGoodElement& target) {
  CSnoGoodSet* set = ng->set;
  CSint* x = set->array[target.index];
  if (isUndecided(x, target)) {
    if (postNegation(x, target)) return true;
  } else if (!isEntailed(x, target)) {
    return true;
  }
  if (set->frozen == 0 && set->newest != ng) {
    unlinkFromList(set, ng);
    linkNewest(set, ng);
  }
  return false;
}

// Checks the watches of ng that rest on variable i.
bool noGoodWake(CSnoGood* ng, int32_t i) {
  CSint** array = ng->set->array;
  if (ng->count == 1) return ng->elements[0].index != i || enforce(ng, ng->elements[0]);
  const NoGoodElement* e1 = &ng->elements[ng->watch1];
  if (e1->index == i && isEntailed(array[i], *e1)) {
    const int32_t p = findNewWatch(ng, ng->watch2);
    if (p < 0) return enforce(ng, ng->elements[ng->watch2]);
    moveWatch(ng, 0, p);
  }
  const NoGoodElement* e2 = &ng->elements[ng->watch2];
  if (e2->index == i && isEntailed(array[i], *e2)) {
    const int32_t p = findNewWatch(ng, ng->watch1);
    if (p < 0) return enforce(ng, ng->elements[ng->watch1]);
    moveWatch(ng, 1, p);
  }
  return true;
}

CSnoGoodSet* setOf(const Attachment* at) {
  return *static_cast<CSnoGoodSet**>(at->constraint->data);
}

// Every event kind: wake each no-good watching the variable. A woken no-good
// may move both its nodes to other lists; the walk therefore never steps to
// a node of the no-good being handled, which checks both its watches at once.
bool noGoodHandler(CSint*, Attachment* at, int32_t, int32_t) {
  const int32_t i = at->argument;
  for (NoGoodWatch* w = setOf(at)->watches[i]; w;) {
    NoGoodWatch* next = w->next;
    if (next && next->owner == w->owner) next = next->next;
    if (!noGoodWake(w->owner, i)) return false;
    w = next;
  }
  return true;
}

constexpr HandlerTable kNoGoodTable = {noGoodHandler, noGoodHandler,
                                       noGoodHandler, noGoodHandler,
                                       noGoodHandler, noGoodHandler};

// The set's destruction, when its constraint is released.
void destroySet(void* data) {
  CSnoGoodSet* set = *static_cast<CSnoGoodSet**>(data);
  if (set->release) {
    HostCall counted;
    set->release(set, set->userData);
  }
  for (CSnoGood* ng = set->newest; ng;) {
    CSnoGood* older = ng->next;
    release(ng);
    ng = older;
  }
  release(set);
}

// --- insertion --------------------------------------------------------------------

bool samePrefix(const CSnoGood* a, const CSnoGood* b, int32_t k) {
  for (int32_t j = 0; j < k; ++j) {
    const NoGoodElement& x = a->elements[j];
    const NoGoodElement& y = b->elements[j];
    if (x.method != y.method || x.value != y.value || x.index != y.index)
      return false;
  }
  return true;
}

CSnoGood* newNoGood(CSnoGoodSet* set, int32_t count) {
  CSnoGood* ng = static_cast<CSnoGood*>(
      allocate(offsetof(CSnoGood, elements) +
               static_cast<std::size_t>(count) * sizeof(NoGoodElement)));
  if (!ng) return nullptr;
  ng->set = set;
  ng->count = count;
  ng->watches[0].owner = ng->watches[1].owner = ng;
  return ng;
}

// Asks filter whether ng may be kept; the host's code, counted as such.
bool admitted(CSnoGoodSet* set, CSnoGood* ng, CSnoGoodFilter filter) {
  HostCall counted;
  return filter(set, ng, set->array, set->size, set->userData);
}

// Stores ng unless the filter rejects it or a stored no-good is a prefix of
// it; removes the stored ones it is a prefix of, then the oldest when full.
// Returns ng when stored, else null (ng freed).
CSnoGood* insertNoGood(CSnoGoodSet* set, CSnoGood* ng) {
  if (set->filter && !admitted(set, ng, set->filter)) {
    release(ng);
    return nullptr;
  }
  for (CSnoGood* h = set->newest; h;) {
    CSnoGood* older = h->next;
    const int32_t k = h->count < ng->count ? h->count : ng->count;
    if (samePrefix(h, ng, k)) {
      if (h->count <= ng->count) {
        release(ng);
        return nullptr;
      }
      removeNoGood(set, h);
    }
    h = older;
  }
  if (set->count >= set->maxNbNoGoods) removeNoGood(set, set->oldest);
  ng->examined = 0;
  linkNewest(set, ng);
  set->count++;
  relinkWatches(ng);
  return ng;
}

// Watches ng again from the current domains and, when at most one of its
// elements does not hold, refutes that one or fails.
bool settle(CSnoGood* ng) {
  unlinkWatches(ng);
  if (relinkWatches(ng) >= 2) return true;
  return enforce(ng, ng->elements[ng->watch1]);
}

// --- a no-good that fails as it arrives ------------------------------------------

// Whether undoing the trail entry t, a change of e's variable, brings back a
// value for which e, an element other than a disequality, no longer holds.
bool takesBack(const TrailEntry* t, const NoGoodElement& e) {
  const bool min = t->kind == TRAIL_MIN || t->kind == TRAIL_MIN_ALT;
  const bool max = t->kind == TRAIL_MAX || t->kind == TRAIL_MAX_ALT;
  const int32_t b = t->bound;
  switch (e.method) {
    case VS_LE: return max && b > e.value;
    case VS_LT: return max && b >= e.value;
    case VS_GE: return min && b < e.value;
    case VS_GT: return min && b <= e.value;
    default: return true;  // VS_EQ: any change of a fixed variable
  }
}

// For a disequality that holds: what must be undone before its value is
// back, its removal and the bound that leaves it out; updated by each entry
// of the variable, newest first, and empty once the value is back.
struct Absence {
  bool removed;
  bool belowMin;
  bool aboveMax;

  bool takeBack(const TrailEntry* t, int32_t a) {
    const int32_t b = t->bound;
    const DomainRun r = t->aux.range;
    removed = removed && !(t->kind == TRAIL_REMOVED && b == a) &&
              !(t->kind == TRAIL_REMOVED_RANGE && r.lo <= a && a <= r.hi);
    belowMin = belowMin && !((t->kind == TRAIL_MIN || t->kind == TRAIL_MIN_ALT) && b <= a);
    aboveMax = aboveMax && !((t->kind == TRAIL_MAX || t->kind == TRAIL_MAX_ALT) && b >= a);
    return !removed && !belowMin && !aboveMax;
  }
};

// The trail index of the newest entry whose undoing leaves e, which holds,
// no longer holding: the change that made it hold, as far as a restore is
// concerned; -1 when no entry does (it holds until the solver ends).
int32_t heldSince(const CSint* x, const NoGoodElement& e) {
  const int32_t a = e.value;
  if (e.method == VS_NEQ && (a < x->initialMin || a > x->initialMax)) return -1;
  Absence absence{x->bits && !bitPresent(x->bits, a), a < x->min, a > x->max};
  for (const PoolChunk* c = g.trail.current; c; c = c->previous) {
    const int32_t top = g.trail.count < c->base + c->capacity ? g.trail.count
                                                             : c->base + c->capacity;
    const TrailEntry* records = static_cast<const TrailEntry*>(c->records);
    for (int32_t i = top - 1; i >= c->base; --i) {
      const TrailEntry* t = &records[i - c->base];
      if (t->subject != x || !domainEntry(t->kind)) continue;
      if (e.method == VS_NEQ ? absence.takeBack(t, a) : takesBack(t, e)) return i;
    }
  }
  return -1;
}

// A no-good whose elements all hold as it arrives leaves the store
// inconsistent until the entry that made the last of them hold is undone.
// Its watches move to the two that came to hold last, the first that
// restores take back, so that it acts again once one of them is undone.
// Returns the trail height just past that entry (0: none, for good).
int32_t watchLastHeld(CSnoGood* ng) {
  int32_t w[2] = {0, 0};
  int32_t since[2] = {-2, -2};
  for (int32_t p = 0; p < ng->count; ++p) {
    const int32_t s = heldSince(ng->set->array[ng->elements[p].index], ng->elements[p]);
    const int k = s > since[0] ? 0 : s > since[1] ? 1 : 2;
    if (k == 0) {
      w[1] = w[0];
      since[1] = since[0];
    }
    if (k < 2) {
      w[k] = p;
      since[k] = s;
    }
  }
  unlinkWatches(ng);
  watchAt(ng, w[0], w[1]);
  return since[0] + 1;
}

// A no-good the host adds acts at once: with one element that does not
// hold, that element is refuted; with none, the store is inconsistent.
void actOnArrival(CSnoGood* ng) {
  if (settle(ng)) return;
  const bool allHold = holds(ng, ng->watch1);
  markStoreFailed(allHold ? watchLastHeld(ng) : g.trail.count);
}

// --- rebuild on restore ----------------------------------------------------------

void rewatchAll(Constraint* c) { rewatchNoGoods(*static_cast<CSnoGoodSet**>(c->data)); }

// Every no-good that has at most one element left that does not hold acts
// as if it had just arrived.
bool settleAll(Constraint* c) {
  CSnoGoodSet* set = *static_cast<CSnoGoodSet**>(c->data);
  for (CSnoGood* ng = set->newest; ng; ng = ng->next)
    if (!settle(ng)) return false;
  return true;
}

constexpr RefreshTable kNoGoodRefresh = {rewatchAll, settleAll};

bool indexFits(const CSnoGoodSet* set, int index) {
  return index >= 0 && index < set->size;
}

// Closes the contexts the reduction opened above entry.
void closeReduction(int32_t entry) { cs_restoreContextUntil(entry + 1); }

// Drops elements f - j .. f - 1 and keeps f after the rest.
void shorten(CSnoGood* ng, int32_t f, int32_t j) {
  unlinkWatches(ng);
  ng->elements[f - j] = ng->elements[f];
  ng->count = f - j + 1;
  relinkWatches(ng);
}

}  // namespace

bool isNoGoodSet(const Constraint* c) { return c->table == &kNoGoodTable; }

bool addNoGoodElements(CSnoGoodSet* set, const NoGoodElement* elements,
                       int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    if (!indexFits(set, elements[j].index)) return true;
  }
  CSnoGood* ng = newNoGood(set, count);
  if (!ng) return false;
  for (int32_t j = 0; j < count; ++j) ng->elements[j] = elements[j];
  insertNoGood(set, ng);
  return true;
}

void rewatchNoGoods(CSnoGoodSet* set) {
  for (CSnoGood* ng = set->newest; ng; ng = ng->next) {
    unlinkWatches(ng);
    relinkWatches(ng);
  }
}

// Each no-good is watched again; one with a single element that does not
// hold has that element refuted by a posting, which propagates, so that the
// no-goods act in a state no change of a watched variable will come from.
// The list is frozen: a failure here reorders nothing.
bool settleNoGoods(CSnoGoodSet* set) {
  set->frozen++;
  bool consistent = true;
  for (CSnoGood* ng = set->newest; ng && consistent; ng = ng->next) {
    unlinkWatches(ng);
    if (relinkWatches(ng) >= 2) continue;
    const NoGoodElement& e = ng->elements[ng->watch1];
    consistent = !holds(ng, ng->watch1) &&
                 applySelection(set->array[e.index],
                                CSvalueSelection{negatedMethod(e.method), e.value});
  }
  set->frozen--;
  return consistent;
}

// Applies the elements in order, each under its own context, up to the
// first that fails, f. Then takes applied elements back from the last one
// until f can be applied again: the j elements taken back before that are
// not needed for f to fail, so with j > 0 the no-good becomes elements
// 0 .. f - 1 - j followed by f. The state is that of the call on return;
// nothing changes when no context can be saved.
void reduceNoGood(CSint** array, CSnoGood* ng) {
  const int32_t n = ng->count;
  const int32_t entry = g.marks.count;
  if (!saveChoicePoint()) return;
  int32_t f = 0;
  for (; f < n; ++f) {
    if (!saveChoicePoint()) return closeReduction(entry);
    if (!apply(array[ng->elements[f].index], ng->elements[f])) break;
  }
  if (f == n) return closeReduction(entry);
  cs_restoreContext();
  const NoGoodElement& failing = ng->elements[f];
  int32_t j = 0;
  for (; j < f; ++j) {
    cs_restoreContext();
    if (!saveChoicePoint()) return closeReduction(entry);
    if (apply(array[failing.index], failing)) break;
    cs_restoreContext();
  }
  closeReduction(entry);
  if (j > 0) shorten(ng, f, j);
}

}  // namespace tarn

using tarn::g;

extern "C" CSnoGoodSet* cs_createNoGoodSet(CSint** vars, int size,
                                           CSnoGoodFilter filter,
                                           int maxNbNoGoods,
                                           CSnoGoodRelease release,
                                           void* userData) {
  using namespace tarn;
  if (size < 1 || !variablesGiven(vars, size) || maxNbNoGoods < 0) return nullptr;
  ConstraintInfo* info = makeLabel("cs_createNoGoodSet");
  if (!info) return nullptr;
  CSnoGoodSet* set = static_cast<CSnoGoodSet*>(allocateZeroed(
      offsetof(CSnoGoodSet, watches) +
      static_cast<std::size_t>(size) * sizeof(NoGoodWatch*)));
  CSnoGoodSet** holder = set ? allocateRecord<CSnoGoodSet*>() : nullptr;
  if (!holder) {
    tarn::release(set);
    dropLabel(info);
    return nullptr;
  }
  *holder = set;
  set->array = vars;
  set->size = size;
  set->filter = filter;
  set->maxNbNoGoods = maxNbNoGoods == 0 ? INT32_MAX : maxNbNoGoods;
  set->userData = userData;
  Constraint* c = newConstraint(info, &kNoGoodTable, holder, destroySet);
  if (!c) return nullptr;
  for (int i = 0; i < size; ++i) {
    if (!attachConstraint(c, vars[i], i)) return nullptr;
  }
  setRefresh(c, &kNoGoodRefresh);
  // Only a set handed to the host is reported when it goes.
  set->release = release;
  return set;
}

extern "C" void cs_addNoGood(CSnoGoodSet* set, const int* indices,
                             const CSvalueSelection* selections, int count) {
  using namespace tarn;
  if (!set || !indices || !selections || count < 1) return;
  for (int j = 0; j < count; ++j) {
    if (!indexFits(set, indices[j])) return;
  }
  CSnoGood* ng = newNoGood(set, count);
  if (!ng) return;
  for (int j = 0; j < count; ++j) {
    ng->elements[j] = {selections[j].method, selections[j].value, indices[j]};
  }
  if (CSnoGood* stored = insertNoGood(set, ng)) actOnArrival(stored);
}

extern "C" int cs_getNbNoGoods(CSnoGoodSet* set) {
  return set ? set->count : 0;
}

extern "C" void cs_setMaxNbNoGoods(CSnoGoodSet* set, int max) {
  if (!set || max < 0) return;
  if (max == 0) {
    set->maxNbNoGoods = INT32_MAX;
    return;
  }
  while (set->count > max) tarn::removeNoGood(set, set->oldest);
  set->maxNbNoGoods = max;
}

extern "C" int cs_getNbNoGoodElements(CSnoGood* noGood) {
  return noGood ? noGood->count : 0;
}

extern "C" void cs_getNoGoodElementAt(int* index, CSvalueSelection* selection,
                                      CSnoGood* noGood, int i) {
  if (!index) return;
  if (!noGood || !selection || i < 0 || i >= noGood->count) {
    *index = -1;
    return;
  }
  const tarn::NoGoodElement& e = noGood->elements[i];
  *index = e.index;
  *selection = CSvalueSelection{e.method, e.value};
}

extern "C" void cs_filterNoGood(CSnoGoodSet* set, CSnoGoodFilter filter) {
  if (!set || !filter) return;
  set->frozen++;
  for (CSnoGood* ng = set->oldest; ng;) {
    CSnoGood* newer = ng->prev;
    if (!tarn::admitted(set, ng, filter)) tarn::removeNoGood(set, ng);
    ng = newer;
  }
  set->frozen--;
}
