// Element: cs_Element defines a new variable V equal to values[index] for a
// host array of constants, kept domain consistent with index in both
// directions. A position leaves index when its value leaves V; a value
// leaves V when no position of index still holds it.
//
// The (value, position) pairs sorted by value find the positions holding a
// value. Each value keeps the pair of its last support found: a support
// check starts there and goes round the value's pairs, so that on one path
// of the search the pairs it steps over are removed positions, each passed
// about once, and a removal costs what it removes rather than a scan of
// every position holding its value. The support kept is only where to look
// first, right in any state, so a restore leaves nothing to undo. A
// position whose value V has already lost needs no check at all: when V is
// fixed, the many positions it takes out of index cost one test each.
//
// When index's bounds move, every position they passed is checked, whether
// or not its bit is still set: a position removed from inside the bounds
// may have had its removal event skipped by the queue once the bounds
// passed it, and then it has not been dealt with yet.
//
// The posting narrows index to the positions 0 .. n - 1 in its own context.
// After an accept, a restore of an enclosing context can give index values
// outside them again: every handler reads values only at positions within
// them, and the refiltering that follows such a restore narrows index back.
#include <algorithm>
#include <cstddef>

#include "core/contract.h"
#include "core/propagate.h"

namespace tarn {
namespace {

struct Pair {
  int32_t value;     // values[position]
  int32_t position;  // an index into values
};

// The constraint's data; the pairs and the supports follow the record in
// the same block. Invariants: pairs holds (values[i], i) for every i, sorted
// by value, then by position; for the first pair f of each value's run,
// lastSupport[f] is a pair of that run.
struct ElementData {
  CSint* result;         // V
  CSint* index;          // the index variable
  int32_t n;             // number of values
  const int* values;     // the host's array itself; kept alive by the host
  Pair* pairs;           // n pairs, just after this record
  int32_t* lastSupport;  // n entries after the pairs, read at each run's first pair
};

ElementData* dataOf(Attachment* at) { return static_cast<ElementData*>(at->constraint->data); }

// The first pair whose value is not below v (n when none).
int32_t lookUp(const ElementData* d, int32_t v) {
  const Pair* first = std::lower_bound(d->pairs, d->pairs + d->n, v,
                                       [](const Pair& p, int32_t value) { return p.value < value; });
  return static_cast<int32_t>(first - d->pairs);
}

// The pair just past the run of pairs holding the value of pair first.
int32_t runEnd(const ElementData* d, int32_t first) {
  const Pair* end = std::upper_bound(d->pairs + first, d->pairs + d->n, d->pairs[first].value,
                                     [](int32_t value, const Pair& p) { return value < p.value; });
  return static_cast<int32_t>(end - d->pairs);
}

// Position p has left index: its value leaves V unless another position of
// index still holds it. A value V has already lost needs no search; the
// search starts at the value's last support and goes round its run of
// pairs once.
bool supportCheck(ElementData* d, int32_t p) {
  if (p < 0 || p >= d->n || !domainContains(d->result, d->values[p])) return true;
  int32_t v = d->values[p], first = lookUp(d, v), end = runEnd(d, first);
  int32_t start = d->lastSupport[first];
  for (int32_t k = 0, i = start; k < end - first; k++, i = i + 1 == end ? first : i + 1) {
    int32_t q = d->pairs[i].position;
    if (q == p || !domainContains(d->index, q)) continue;
    d->lastSupport[first] = i;
    return true;
  }
  return removeValue(d->result, v);
}

// Removes from index every position holding v.
bool removePositionsOf(const ElementData* d, int32_t v) {
  for (int32_t i = lookUp(d, v); i < d->n && d->pairs[i].value == v; i++)
    if (!removeValue(d->index, d->pairs[i].position)) return false;
  return true;
}

// --- handlers -------------------------------------------------------------------
// The positions an index bound passed run from its last propagated bound to
// the new one, kept within 0 .. n - 1: a narrowing made at posting inside a
// running propagation, or of restored values, may reach the constraint as
// an event.

bool newMin(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  ElementData* d = dataOf(at);
  if (x == d->index) {
    for (int32_t p = std::max(oldValue, 0); p < std::min(newValue, d->n); p++)
      if (!supportCheck(d, p)) return false;
    return true;
  }
  for (int32_t i = 0; i < d->n && d->pairs[i].value < d->result->min; i++)
    if (!removeValue(d->index, d->pairs[i].position)) return false;
  return true;
}

bool newMax(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  ElementData* d = dataOf(at);
  if (x == d->index) {
    for (int32_t p = std::min(oldValue, d->n - 1); p > std::max(newValue, -1); p--)
      if (!supportCheck(d, p)) return false;
    return true;
  }
  for (int32_t i = d->n - 1; i >= 0 && d->pairs[i].value > d->result->max; i--)
    if (!removeValue(d->index, d->pairs[i].position)) return false;
  return true;
}

// index fixed: V takes its value. V fixed to w: index keeps the positions
// holding w.
bool known(CSint* x, Attachment* at, int32_t, int32_t) {
  ElementData* d = dataOf(at);
  if (x == d->index) {
    if (x->min < 0 || x->min >= d->n) return false;
    int32_t v = d->values[x->min];
    return domainContains(d->result, v) && instantiate(d->result, v);
  }
  int32_t w = x->min, first = lookUp(d, w), holders = 0, holder = 0;
  for (int32_t i = first; i < d->n && d->pairs[i].value == w && holders < 2; i++) {
    if (!domainContains(d->index, d->pairs[i].position)) continue;
    holder = d->pairs[i].position;
    holders++;
  }
  if (holders == 0) return false;
  if (holders == 1) return instantiate(d->index, holder);
  for (int64_t q = d->index->min; q <= d->index->max; q++) {
    bool holds = q >= 0 && q < d->n && d->values[q] == w;
    if (!holds && !removeValue(d->index, static_cast<int32_t>(q))) return false;
  }
  return true;
}

bool neq(CSint* x, Attachment* at, int32_t removed, int32_t) {
  ElementData* d = dataOf(at);
  return x == d->index ? supportCheck(d, removed) : removePositionsOf(d, removed);
}

constexpr HandlerTable kElementTable = {newMin, newMax, known, known, known, neq};

// --- posting --------------------------------------------------------------------

// Narrows index to 0 .. n - 1; false when it has no value there.
bool indexInRange(CSint* index, int32_t n) {
  if (index->min < 0 && (index->max < 0 || !narrowMin(index, 0))) return false;
  return index->max <= n - 1 || (index->min <= n - 1 && narrowMax(index, n - 1));
}

// After a restore: index back within the positions, then every position
// whose value V lacks and every value of V that no position holds goes, as
// if V had been made from index's domain now.
bool refilter(Constraint* c) {
  const ElementData* d = static_cast<ElementData*>(c->data);
  if (!indexInRange(d->index, d->n)) return false;
  bool ok = eachValue(d->index, [d](int32_t p) {
    return domainContains(d->result, d->values[p]) || removeValue(d->index, p);
  });
  return ok && eachValue(d->result, [d](int32_t v) {
    for (int32_t i = lookUp(d, v); i < d->n && d->pairs[i].value == v; i++)
      if (domainContains(d->index, d->pairs[i].position)) return true;
    return removeValue(d->result, v);
  });
}

constexpr RefreshTable kRefresh = {nullptr, refilter};

// V over the values of index's positions; null on memory exhaustion.
CSint* newResult(const CSint* index, const int* values) {
  std::size_t count = static_cast<std::size_t>(index->nbElements);
  int* present = allocateArray<int>(count);
  if (!present) return nullptr;
  int k = 0;
  for (int64_t p = index->min; p <= index->max; p++)
    if (domainContains(index, static_cast<int32_t>(p))) present[k++] = values[p];
  CSint* v = cs_createCSintFromDomain(present, k);
  release(present);
  return v;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" CSint* cs_Element(CSint* index, const int* values, int n) {
  if (n < 1 || !values) return nullptr;
  // A failure here leaves the store inconsistent at level 0 as any posting
  // does.
  if (!posted(indexInRange(index, n))) return nullptr;
  CSint* v = newResult(index, values);
  if (!v) return nullptr;
  ConstraintInfo* info = makeLabel("cs_Element");
  if (!info) return nullptr;
  ElementData* d = static_cast<ElementData*>(
      allocate(sizeof(ElementData) + static_cast<std::size_t>(n) * (sizeof(Pair) + sizeof(int32_t))));
  if (!d) {
    dropLabel(info);
    return nullptr;
  }
  Pair* pairs = reinterpret_cast<Pair*>(d + 1);
  *d = ElementData{v, index, n, values, pairs, reinterpret_cast<int32_t*>(pairs + n)};
  for (int32_t i = 0; i < n; i++) d->pairs[i] = Pair{values[i], i};
  std::sort(d->pairs, d->pairs + n, [](const Pair& a, const Pair& b) {
    return a.value != b.value ? a.value < b.value : a.position < b.position;
  });
  for (int32_t i = 0; i < n; i++) d->lastSupport[i] = i;
  Constraint* c = newConstraint(info, &kElementTable, d, nullptr);
  if (!c || !attachConstraint(c, index, -1) || !attachConstraint(c, v, -1)) return nullptr;
  setRefresh(c, &kRefresh);
  return v;
}
