// Regular language: cs_Regular makes the word x[0] .. x[size-1] an accepted
// word of a deterministic automaton given as a transition table.
//
// The automaton is unfolded into layers 0..size: layer j holds the states
// reachable after j symbols from which an accepting state can still be
// reached. An edge joins state q of layer i to state q' of layer i+1 under
// symbol a when transitions[q * nbSymbols + a] = q'. A value a stays in x[i]
// only while some edge under a joins two live states of layers i and i+1.
//
// Each layer's states form an internal domain, changed only through the
// trailed primitives, so restores undo them and their changes raise events
// of their own: a second Constraint watches layers 1..size and carries a
// loss from one layer to the next through the ordinary event queue. Layer 0
// holds the start state alone and is not watched: losing it fails.
//
// Every value of every x[i], every state with an outgoing edge list and
// every state with an incoming one keeps a list of its edges with a cursor
// on a live one. A handler looks only at cursors near the event and seeks a
// new support, cyclically from the old cursor, only when the cursor died.
// Cursors are not trailed: an edge live in a deeper state is live again
// after a restore, since the restored domains contain the deeper ones.
// Invariant after every completed propagation: every cursor of a present
// value or state names a live edge.
//
// The graph is unfolded over the symbols each x[i] held at its creation, so
// that it holds every edge any restore can bring back; the layers and the
// cursors are then derived from the current domains, at posting and again
// after a restore that brings back values they were derived without
// (RefreshTable). Handlers read the values of x[i] within the alphabet
// only: a restore can bring back values the posting removed.
#include <climits>
#include <cstddef>
#include <cstring>

#include "core/contract.h"
#include "core/domain.h"
#include "core/propagate.h"

using namespace tarn;

namespace {

// A fixed list of edges as (first, second) pairs; only the cursor moves.
struct EdgeList {
  int32_t cursor;     // entry that is the current support
  int32_t count;      // entries in use
  int32_t pairs[1];   // 2 * room ints, allocated to the list's full length
};

struct RegularLayer {
  EdgeList** in;   // per state of this layer: (symbol, source) edges; null for layer 0
  EdgeList** out;  // per state: (symbol, target) edges; null for the last layer
  CSint state;     // the layer's live states; an internal domain
};

// Data of the array side; owns the whole unfolded graph.
struct RegularRecord {
  int32_t size;            // word length
  int32_t nbStates;        // states 0..nbStates-1
  int32_t nbSymbols;       // symbols 0..nbSymbols-1
  int32_t start;           // the start state, alone in layer 0
  CSint** array;           // the caller's array, not a copy
  RegularLayer* layers;    // size + 1 layers
  EdgeList** supports;     // (source, target) edges of value a of x[i] at i * nbSymbols + a
  bool broken;             // the layers last derived left no word, or no memory
};

// The array side's data is the record; the state side's holds a pointer.
RegularRecord* recordOfArraySide(Attachment* at) {
  return static_cast<RegularRecord*>(at->constraint->data);
}
RegularRecord* recordOfStateSide(Attachment* at) {
  return *static_cast<RegularRecord**>(at->constraint->data);
}

CSint* layerState(RegularRecord* r, int32_t j) { return &r->layers[j].state; }
EdgeList** supportsOf(RegularRecord* r, int32_t i) {
  return r->supports + static_cast<std::size_t>(i) * r->nbSymbols;
}

// Calls f(a) on each value a of x in 0..limit-1 in increasing order,
// re-reading the upper bound at every step; stops at the first false.
template <typename F>
bool eachValueBelow(CSint* x, int32_t limit, F f) {
  if (x->max < 0) return true;
  for (int32_t a = x->min >= 0 ? x->min : cs_getNextValue(x, -1); a < limit;
       a = cs_getNextValue(x, a)) {
    if (!f(a)) return false;
    if (a >= x->max) return true;
  }
  return true;
}

// Moves the cursor to the next entry, cyclically after the old one, whose
// two ends are in x and y; false (cursor kept) when there is none.
bool seekSupport(EdgeList* list, const CSint* x, const CSint* y) {
  for (int32_t k = 1; k < list->count; k++) {
    int32_t e = (list->cursor + k) % list->count;
    if (domainContains(x, list->pairs[2 * e]) && domainContains(y, list->pairs[2 * e + 1])) {
      list->cursor = e;
      return true;
    }
  }
  return false;
}

int32_t cursorFirst(const EdgeList* l) { return l->pairs[2 * l->cursor]; }
int32_t cursorSecond(const EdgeList* l) { return l->pairs[2 * l->cursor + 1]; }

// Renews the support of every member of `owners` below limit whose list's
// cursor entry is dead by the component `part` picks; an owner without a
// new support between x and y is removed from owners.
template <typename Dead>
bool renew(CSint* owners, int32_t limit, EdgeList** lists, int32_t (*part)(const EdgeList*),
           Dead dead, const CSint* x, const CSint* y) {
  return eachValueBelow(owners, limit, [&](int32_t o) {
    EdgeList* l = lists[o];
    if (!l || !dead(part(l)) || seekSupport(l, x, y)) return true;
    return removeValue(owners, o);
  });
}

// --- handlers ----------------------------------------------------------------

// An event on x[i]: the out-lists of layer i and the in-lists of layer i+1
// whose cursor symbol died.
template <typename Dead>
bool arrayEvent(Attachment* at, Dead dead) {
  RegularRecord* r = recordOfArraySide(at);
  int32_t i = at->argument;
  CSint* x = r->array[i];
  CSint* here = layerState(r, i);
  CSint* next = layerState(r, i + 1);
  return renew(here, r->nbStates, r->layers[i].out, cursorFirst, dead, x, next) &&
         renew(next, r->nbStates, r->layers[i + 1].in, cursorFirst, dead, x, here);
}

bool arrayNewMin(CSint* x, Attachment* at, int32_t, int32_t) {
  int32_t m = x->min;
  return arrayEvent(at, [m](int32_t a) { return a < m; });
}
bool arrayNewMax(CSint* x, Attachment* at, int32_t, int32_t) {
  int32_t m = x->max;
  return arrayEvent(at, [m](int32_t a) { return a > m; });
}
bool arrayNeq(CSint*, Attachment* at, int32_t removed, int32_t) {
  return arrayEvent(at, [removed](int32_t a) { return a == removed; });
}
bool arrayKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  int32_t v = x->min;
  return arrayEvent(at, [v](int32_t a) { return a != v; });
}

// An event on the states of layer j: the supports of x[j] and the in-lists
// of layer j+1 whose source died, then the supports of x[j-1] and the
// out-lists of layer j-1 whose target died.
template <typename Dead>
bool stateEvent(Attachment* at, Dead dead) {
  RegularRecord* r = recordOfStateSide(at);
  int32_t j = at->argument;
  CSint* here = layerState(r, j);
  CSint* previous = layerState(r, j - 1);
  int32_t states = r->nbStates, symbols = r->nbSymbols;
  if (j < r->size) {
    CSint* next = layerState(r, j + 1);
    if (!renew(r->array[j], symbols, supportsOf(r, j), cursorFirst, dead, here, next)) return false;
    if (!renew(next, states, r->layers[j + 1].in, cursorSecond, dead, r->array[j], here))
      return false;
  }
  if (!renew(r->array[j - 1], symbols, supportsOf(r, j - 1), cursorSecond, dead, previous, here))
    return false;
  return renew(previous, states, r->layers[j - 1].out, cursorSecond, dead, r->array[j - 1], here);
}

bool stateNewMin(CSint* s, Attachment* at, int32_t, int32_t) {
  int32_t m = s->min;
  return stateEvent(at, [m](int32_t q) { return q < m; });
}
bool stateNewMax(CSint* s, Attachment* at, int32_t, int32_t) {
  int32_t m = s->max;
  return stateEvent(at, [m](int32_t q) { return q > m; });
}
bool stateNeq(CSint*, Attachment* at, int32_t removed, int32_t) {
  return stateEvent(at, [removed](int32_t q) { return q == removed; });
}
bool stateKnown(CSint* s, Attachment* at, int32_t, int32_t) {
  int32_t v = s->min;
  return stateEvent(at, [v](int32_t q) { return q != v; });
}

constexpr HandlerTable kArrayTable = {arrayNewMin, arrayNewMax, arrayKnown,
                                      arrayKnown,  arrayKnown,  arrayNeq};
constexpr HandlerTable kStateTable = {stateNewMin, stateNewMax, stateKnown,
                                      stateKnown,  stateKnown,  stateNeq};

// --- the graph's memory ------------------------------------------------------

void freeLists(EdgeList** lists, int32_t count) {
  if (!lists) return;
  for (int32_t k = 0; k < count; k++) release(lists[k]);
  release(lists);
}

// Frees the graph. Attachments still on a layer's states (left by a memory
// failure or by the end of the solver) are dropped here, releasing their
// Constraint at its last one: the layers are not in the variable pool, so
// nothing else would.
void regularFree(void* data) {
  RegularRecord* r = static_cast<RegularRecord*>(data);
  if (r->layers) {
    for (int32_t j = 0; j <= r->size; j++) {
      RegularLayer& layer = r->layers[j];
      freeLists(layer.in, r->nbStates);
      freeLists(layer.out, r->nbStates);
      while (layer.state.attachments) detachHead(&layer.state);
      freeDomainBits(layer.state.bits);
      release(layer.state.name);
    }
    release(r->layers);
  }
  freeLists(r->supports, r->size * r->nbSymbols);
}

EdgeList* newList(int32_t room) {
  EdgeList* l = static_cast<EdgeList*>(
      allocate(offsetof(EdgeList, pairs) + 2 * static_cast<std::size_t>(room) * sizeof(int32_t)));
  if (l) l->cursor = l->count = 0;
  return l;
}

void append(EdgeList* l, int32_t first, int32_t second) {
  l->pairs[2 * l->count] = first;
  l->pairs[2 * l->count + 1] = second;
  l->count++;
}

// --- unfolding over the symbols at creation, without trail: nothing outside
// this posting sees it yet -----------------------------------------------------

struct Automaton {
  const int* transitions;  // nbStates x nbSymbols
  const int* finals;       // accepting states; entries out of range ignored
  int32_t nbFinals;
};

struct Builder {
  RegularRecord* r;
  Automaton a;
  int32_t* edgeCounts;  // live edges under value a between layers i, i+1
  uint8_t* flags;       // per state
  int32_t& count(int32_t i, int32_t sym) {
    return edgeCounts[static_cast<std::size_t>(i) * r->nbSymbols + sym];
  }
  // The target of q under sym, or -1 when the transition is missing.
  int32_t target(int32_t q, int32_t sym) const {
    int32_t t = a.transitions[static_cast<std::size_t>(q) * r->nbSymbols + sym];
    return t >= 0 && t < r->nbStates ? t : -1;
  }
  // The symbols of x[i]'s range at its creation, which holds every value a
  // restore can give it back.
  int32_t firstSymbol(int32_t i) const {
    return r->array[i]->initialMin > 0 ? r->array[i]->initialMin : 0;
  }
  int32_t lastSymbol(int32_t i) const {
    int32_t top = r->array[i]->initialMax;
    return top < r->nbSymbols - 1 ? top : r->nbSymbols - 1;
  }
  template <typename F>
  void eachSymbol(int32_t i, F f) const {
    for (int32_t sym = firstSymbol(i); sym <= lastSymbol(i); sym++) f(sym);
  }
};

enum class Built { kDone, kNoWord, kNoMemory };

// Removes from the states of layer j those flags[q] leaves unset.
Built keepFlagged(Builder& b, int32_t j) {
  CSint* s = layerState(b.r, j);
  for (int32_t q = 0; q < b.r->nbStates; q++) {
    if (b.flags[q] || !domainContains(s, q)) continue;
    if (s->nbElements == 1) return Built::kNoWord;
    if (!deleteValue(s, q)) return Built::kNoMemory;
  }
  return Built::kDone;
}

Built forwardPass(Builder& b) {
  for (int32_t i = 0; i < b.r->size; i++) {
    std::memset(b.flags, 0, static_cast<std::size_t>(b.r->nbStates));
    eachValue(layerState(b.r, i), [&](int32_t q) {
      b.eachSymbol(i, [&](int32_t sym) {
        int32_t t = b.target(q, sym);
        if (t >= 0) {
          b.flags[t] = 1;
          b.count(i, sym)++;
        }
      });
      return true;
    });
    Built step = keepFlagged(b, i + 1);
    if (step != Built::kDone) return step;
  }
  std::memset(b.flags, 0, static_cast<std::size_t>(b.r->nbStates));
  for (int32_t k = 0; k < b.a.nbFinals; k++) {
    int f = b.a.finals[k];
    if (f >= 0 && f < b.r->nbStates) b.flags[f] = 1;
  }
  return keepFlagged(b, b.r->size);
}

Built backwardPass(Builder& b) {
  for (int32_t i = b.r->size - 1; i >= 0; i--) {
    std::memset(b.flags, 0, static_cast<std::size_t>(b.r->nbStates));
    CSint* next = layerState(b.r, i + 1);
    eachValue(layerState(b.r, i), [&](int32_t q) {
      b.eachSymbol(i, [&](int32_t sym) {
        int32_t t = b.target(q, sym);
        if (t < 0) return;
        if (domainContains(next, t)) {
          b.flags[q] = 1;
        } else {
          b.count(i, sym)--;
        }
      });
      return true;
    });
    Built step = keepFlagged(b, i);
    if (step != Built::kDone) return step;
  }
  return Built::kDone;
}

// The target of q under sym when that edge is live, else -1.
int32_t liveTarget(Builder& b, int32_t i, int32_t q, int32_t sym) {
  int32_t t = b.target(q, sym);
  if (t < 0 || b.count(i, sym) < 1 || !domainContains(layerState(b.r, i + 1), t)) return -1;
  return t;
}

bool buildOutLists(Builder& b, int32_t i) {
  RegularLayer& layer = b.r->layers[i];
  return eachValue(&layer.state, [&](int32_t q) {
    EdgeList* l = layer.out[q] = newList(b.lastSymbol(i) - b.firstSymbol(i) + 1);
    if (!l) return false;
    b.eachSymbol(i, [&](int32_t sym) {
      int32_t t = liveTarget(b, i, q, sym);
      if (t >= 0) append(l, sym, t);
    });
    return true;
  });
}

bool buildInLists(Builder& b, int32_t j) {
  RegularLayer& layer = b.r->layers[j];
  RegularLayer& before = b.r->layers[j - 1];
  return eachValue(&layer.state, [&](int32_t t) {
    int32_t n = 0;
    eachValue(&before.state, [&](int32_t q) {
      const EdgeList* out = before.out[q];
      for (int32_t e = 0; e < out->count; e++) n += out->pairs[2 * e + 1] == t;
      return true;
    });
    EdgeList* l = layer.in[t] = newList(n);
    if (!l) return false;
    eachValue(&before.state, [&](int32_t q) {
      const EdgeList* out = before.out[q];
      for (int32_t e = 0; e < out->count; e++)
        if (out->pairs[2 * e + 1] == t) append(l, out->pairs[2 * e], q);
      return true;
    });
    return true;
  });
}

bool buildSupports(Builder& b, int32_t i) {
  for (int32_t sym = b.firstSymbol(i); sym <= b.lastSymbol(i); sym++) {
    if (b.count(i, sym) < 1) continue;
    EdgeList* l = supportsOf(b.r, i)[sym] = newList(b.count(i, sym));
    if (!l) return false;
    eachValue(layerState(b.r, i), [&](int32_t q) {
      int32_t t = liveTarget(b, i, q, sym);
      if (t >= 0) append(l, q, t);
      return true;
    });
  }
  return true;
}

template <typename T>
T** zeroedPointers(std::size_t n) {
  return static_cast<T**>(allocateZeroed(n * sizeof(T*)));
}

// Allocates the per-state list tables of every layer, then fills all lists.
bool buildLists(Builder& b) {
  RegularRecord* r = b.r;
  for (int32_t j = 0; j <= r->size; j++) {
    RegularLayer& layer = r->layers[j];
    if (j > 0 && !(layer.in = zeroedPointers<EdgeList>(r->nbStates))) return false;
    if (j < r->size && !(layer.out = zeroedPointers<EdgeList>(r->nbStates))) return false;
  }
  for (int32_t i = 0; i < r->size; i++)
    if (!buildOutLists(b, i)) return false;
  for (int32_t j = 1; j <= r->size; j++)
    if (!buildInLists(b, j)) return false;
  for (int32_t i = 0; i < r->size; i++)
    if (!buildSupports(b, i)) return false;
  return true;
}

// The record with its layers and tables, the graph unfolded; null when the
// automaton accepts no word that fits (kNoWord) or memory ran out.
RegularRecord* unfold(CSint** array, int32_t size, int32_t nbStates, int32_t nbSymbols,
                      int32_t start, const Automaton& automaton, int32_t* edgeCounts,
                      Built& outcome) {
  outcome = Built::kNoMemory;
  std::size_t cells = static_cast<std::size_t>(size) * nbSymbols;
  RegularRecord* r = static_cast<RegularRecord*>(allocateZeroed(sizeof(RegularRecord)));
  if (!r) return nullptr;
  *r = RegularRecord{size, nbStates, nbSymbols, start, array, nullptr, nullptr, false};
  r->layers = static_cast<RegularLayer*>(
      allocateZeroed((static_cast<std::size_t>(size) + 1) * sizeof(RegularLayer)));
  if (r->layers) {
    initVariable(&r->layers[0].state, start, start);
    for (int32_t j = 1; j <= size; j++) initVariable(&r->layers[j].state, 0, nbStates - 1);
    r->supports = zeroedPointers<EdgeList>(cells);
  }
  uint8_t* flags = r->supports ? static_cast<uint8_t*>(allocate(static_cast<std::size_t>(nbStates)))
                               : nullptr;
  if (flags) {
    Builder b{r, automaton, edgeCounts, flags};
    outcome = forwardPass(b);
    if (outcome == Built::kDone) outcome = backwardPass(b);
    if (outcome == Built::kDone && !buildLists(b)) outcome = Built::kNoMemory;
  }
  release(flags);
  if (outcome == Built::kDone) return r;
  regularFree(r);
  release(r);
  return nullptr;
}

// --- deriving the layers and cursors from the domains ------------------------

bool live(const EdgeList* l, const CSint* x, const CSint* y) {
  return domainContains(x, cursorFirst(l)) && domainContains(y, cursorSecond(l));
}

// Whether l has a live edge between x and y, its cursor then on one.
bool supported(EdgeList* l, const CSint* x, const CSint* y) {
  return l && (live(l, x, y) || seekSupport(l, x, y));
}

// Removes state q from layer j, without trail; false when it was the last
// one (no word is left) or memory ran out.
bool dropState(RegularRecord* r, int32_t j, int32_t q) {
  CSint* s = layerState(r, j);
  return s->nbElements > 1 && deleteValue(s, q);
}

// Keeps in each layer the states with a live edge from the layer before,
// then those with a live edge to the layer after, as the unfolding does.
// A state the unfolding dropped has no list and goes at once.
bool pruneLayers(RegularRecord* r) {
  for (int32_t j = 1; j <= r->size; j++)
    for (int32_t q = 0; q < r->nbStates; q++) {
      if (!domainContains(layerState(r, j), q)) continue;
      if (!supported(r->layers[j].in[q], r->array[j - 1], layerState(r, j - 1)) &&
          !dropState(r, j, q))
        return false;
    }
  for (int32_t i = r->size - 1; i >= 0; i--)
    for (int32_t q = 0; q < r->nbStates; q++) {
      if (!domainContains(layerState(r, i), q)) continue;
      if (!supported(r->layers[i].out[q], r->array[i], layerState(r, i + 1)) &&
          !dropState(r, i, q))
        return false;
    }
  return true;
}

// The cursors the pruning may have left dead: the in-lists, whose sources
// the backward sweep dropped, and the values' supports. A value left
// without one is removed by the first filtering.
void renewCursors(RegularRecord* r) {
  for (int32_t i = 0; i < r->size; i++) {
    CSint* x = r->array[i];
    CSint* here = layerState(r, i);
    CSint* next = layerState(r, i + 1);
    eachValue(next, [&](int32_t t) {
      supported(r->layers[i + 1].in[t], x, here);
      return true;
    });
    EdgeList** supports = supportsOf(r, i);
    eachValueBelow(x, r->nbSymbols, [&](int32_t sym) {
      supported(supports[sym], here, next);
      return true;
    });
  }
}

// The layers start again from every state and are narrowed to the domains
// as they are now, without trail or event.
void deriveLayers(RegularRecord* r) {
  resetDomain(layerState(r, 0), r->start, r->start);
  for (int32_t j = 1; j <= r->size; j++) resetDomain(layerState(r, j), 0, r->nbStates - 1);
  r->broken = !pruneLayers(r);
  if (!r->broken) renewCursors(r);
}

// Narrows every x[i] to the symbols 0..nbSymbols-1.
bool symbolsOnly(CSint** array, int32_t size, int32_t nbSymbols) {
  for (int32_t i = 0; i < size; i++) {
    CSint* x = array[i];
    if (x->max < 0 || x->min > nbSymbols - 1) return false;
    if (!narrowMin(x, 0) || !narrowMax(x, nbSymbols - 1)) return false;
  }
  return true;
}

// Removes the values of x that no live edge carries; each removal wakes the
// handlers at once, which keep every other cursor on a live edge.
bool removeUnsupported(RegularRecord* r) {
  for (int32_t i = 0; i < r->size; i++) {
    CSint* here = layerState(r, i);
    CSint* next = layerState(r, i + 1);
    EdgeList** supports = supportsOf(r, i);
    bool ok = eachValueBelow(r->array[i], r->nbSymbols, [&](int32_t sym) {
      return (supports[sym] && live(supports[sym], here, next)) || removeValue(r->array[i], sym);
    });
    if (!ok) return false;
  }
  return true;
}

// After deriveLayers: the symbols, then the values without support.
bool firstFiltering(RegularRecord* r) {
  return !r->broken && symbolsOnly(r->array, r->size, r->nbSymbols) && removeUnsupported(r);
}

void rebuild(Constraint* c) { deriveLayers(static_cast<RegularRecord*>(c->data)); }
bool refilter(Constraint* c) { return firstFiltering(static_cast<RegularRecord*>(c->data)); }

constexpr RefreshTable kRefresh = {rebuild, refilter};

// Attaches the array side to every x[i], then the state side to layers
// 1..size; the array side rebuilds and refilters for both. False on memory
// exhaustion; once the array side is attached, it owns the graph and frees
// it with itself.
bool attachSides(ConstraintInfo* info, RegularRecord* r) {
  RegularRecord** holder = allocateRecord<RegularRecord*>();
  if (!holder) {
    regularFree(r);
    release(r);
    dropLabel(info);
    return false;
  }
  *holder = r;
  Constraint* arraySide = newConstraint(info, &kArrayTable, r, regularFree);
  if (!arraySide) {
    release(holder);
    return false;
  }
  for (int32_t i = 0; i < r->size; i++) {
    if (attachConstraint(arraySide, r->array[i], i)) continue;
    release(holder);
    return false;
  }
  Constraint* stateSide = newConstraint(info, &kStateTable, holder, nullptr);
  if (!stateSide) return false;
  for (int32_t j = 1; j <= r->size; j++)
    if (!attachConstraint(stateSide, layerState(r, j), j)) return false;
  setRefresh(arraySide, &kRefresh);
  return true;
}

bool hasFinal(const int* finals, int nbFinals, int nbStates) {
  for (int k = 0; k < nbFinals; k++)
    if (finals[k] >= 0 && finals[k] < nbStates) return true;
  return false;
}

bool validArguments(CSint** array, int size, const int* transitions, int nbStates,
                    int nbSymbols, int start) {
  if (!array || !transitions || nbStates < 1 || nbSymbols < 1) return false;
  if (int64_t{nbStates} * nbSymbols > INT_MAX || int64_t{size} * nbSymbols > INT_MAX) return false;
  if (start < 0 || start >= nbStates) return false;
  return variablesGiven(array, size);
}

}  // namespace

extern "C" CSbool cs_Regular(CSint** array, int size, const int* transitions, int nbStates,
                             int nbSymbols, int start, const int* finals, int nbFinals) {
  if (size < 1) return 1;
  if (!validArguments(array, size, transitions, nbStates, nbSymbols, start)) return 0;
  if (nbFinals < 1 || !finals || !hasFinal(finals, nbFinals, nbStates)) return posted(false);
  ConstraintInfo* info = makeLabel("cs_Regular");
  if (!info) return posted(false);
  std::size_t cells = static_cast<std::size_t>(size) * nbSymbols;
  int32_t* edgeCounts = static_cast<int32_t*>(allocateZeroed(cells * sizeof(int32_t)));
  Built outcome = Built::kNoMemory;
  RegularRecord* r = edgeCounts ? unfold(array, size, nbStates, nbSymbols, start,
                                         Automaton{transitions, finals, nbFinals}, edgeCounts, outcome)
                                : nullptr;
  release(edgeCounts);
  if (!r) {
    dropLabel(info);
    return posted(false);
  }
  if (!attachSides(info, r)) return posted(false);
  deriveLayers(r);
  return posted(firstFiltering(r));
}
