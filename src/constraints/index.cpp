// Index: cs_Index(array, size, val) returns a new variable I with
// array[I] = val, whose domain is the set of positions whose variable still
// holds val. When a position's variable loses val the position leaves I;
// when I is instantiated to i, array[i] is instantiated to val.
//
// The array side removes position i from I whenever the event shows val
// leaving array[i]'s domain: removed as an inner value, passed by a moving
// bound, or skipped by an instantiation. It never trusts val's bit being
// already clear as proof that i was dealt with: the queue drops a removal
// event whose value has left the bounds since, so the bound event may be
// the only one that reports val's departure. The bound events chain: each
// reports the move from the bound last reported, so a value passed by a
// bound lies in exactly one reported move.
#include <cstring>

#include "constraints/pairsum.h"
#include "core/contract.h"

using namespace tarn;

namespace {

// Both Constraints of a posting hold a copy.
struct IndexRecord {
  CSint* const* array;  // the caller's array; kept alive by the caller
  int32_t size;   // positions in array
  int32_t val;    // the value looked for
  CSint* index;   // the index variable I
};

IndexRecord* recordOf(Attachment* at) { return static_cast<IndexRecord*>(at->constraint->data); }

// I was instantiated to i: array[i] takes val.
bool indexKnown(CSint* index, Attachment* at, int32_t, int32_t) {
  IndexRecord* d = recordOf(at);
  CSint* x = d->array[index->min];
  return domainContains(x, d->val) && instantiate(x, d->val);
}

// Position i can no longer hold val. Removing an absent i does nothing.
bool dropPosition(Attachment* at) { return removeValue(recordOf(at)->index, at->argument); }

// The lower bound of array[i] rose from a to b.
bool indexArrayNewMin(CSint*, Attachment* at, int32_t a, int32_t b) {
  int32_t val = recordOf(at)->val;
  return !(a <= val && val < b) || dropPosition(at);
}

// The upper bound of array[i] fell from a to b.
bool indexArrayNewMax(CSint*, Attachment* at, int32_t a, int32_t b) {
  int32_t val = recordOf(at)->val;
  return !(b < val && val <= a) || dropPosition(at);
}

// array[i] was instantiated strictly inside its last reported bounds a..b;
// a val outside them left with an earlier bound event.
bool indexArrayKnown(CSint* x, Attachment* at, int32_t a, int32_t b) {
  int32_t val = recordOf(at)->val;
  if (x->min == val || val < a || val > b) return true;
  return dropPosition(at);
}

// The inner value removed from array[i] was val.
bool indexArrayNeq(CSint*, Attachment* at, int32_t removed, int32_t) {
  return removed != recordOf(at)->val || dropPosition(at);
}

// A fixed I has array[I] take val.
bool fixedPositionHolds(const IndexRecord* d) {
  if (d->index->nbElements > 1) return true;
  CSint* x = d->array[d->index->min];
  return domainContains(x, d->val) && instantiate(x, d->val);
}

// The first filtering again, after a restore that gave values back to array
// or I: events seen before it may be undone in part. Every position of I
// whose variable lacks val goes.
bool refilter(Constraint* c) {
  const IndexRecord* d = static_cast<IndexRecord*>(c->data);
  bool ok = eachValue(d->index, [d](int32_t i) {
    return domainContains(d->array[i], d->val) || removeValue(d->index, i);
  });
  return ok && fixedPositionHolds(d);
}

constexpr RefreshTable kRefresh = {nullptr, refilter};

constexpr HandlerTable kIndexVarHandlers = {noopHandler, noopHandler, indexKnown,
                                            indexKnown,  indexKnown,  noopHandler};
constexpr HandlerTable kIndexArrayHandlers = {indexArrayNewMin, indexArrayNewMax,
                                              indexArrayNewMin, indexArrayNewMax,
                                              indexArrayKnown,  indexArrayNeq};

// The positions whose variable holds val.
struct Positions {
  DomainBits* bits;  // over 0..size-1; null when memory ran out
  int32_t count;     // positions found
  int32_t first;     // smallest position found
  int32_t last;      // largest position found
};

Positions positionsHolding(CSint* const* array, int32_t size, int32_t val) {
  Positions p{nullptr, 0, 0, 0};
  int32_t* found = allocateArray<int32_t>(static_cast<std::size_t>(size));
  if (!found) return p;
  for (int32_t i = 0; i < size; i++)
    if (domainContains(array[i], val)) found[p.count++] = i;
  if (p.count > 0) {
    p.first = found[0];
    p.last = found[p.count - 1];
  }
  p.bits = setOfValues(found, p.count, 0, size - 1);
  release(found);
  return p;
}

// The index side on I, then the array side on every position in order.
// False on memory exhaustion; the attachments made stay until undone.
bool postSides(ConstraintInfo* info, const IndexRecord& contents) {
  IndexRecord* forIndex = allocateRecord<IndexRecord>();
  if (!forIndex) return false;
  *forIndex = contents;
  Constraint* c = newConstraint(info, &kIndexVarHandlers, forIndex, nullptr);
  if (!c || !attachConstraint(c, contents.index, -1)) return false;
  setRefresh(c, &kRefresh);
  IndexRecord* forArray = allocateRecord<IndexRecord>();
  if (!forArray) return false;
  *forArray = contents;
  c = newConstraint(info, &kIndexArrayHandlers, forArray, nullptr);
  if (!c) return false;
  for (int32_t i = 0; i < contents.size; i++)
    if (!attachConstraint(c, contents.array[i], i)) return false;
  return true;
}

}  // namespace

extern "C" CSint* cs_Index(CSint* const* array, int size, int val) {
  if (size < 1 || !variablesGiven(array, size)) return nullptr;
  Positions p = positionsHolding(array, size, val);
  if (!p.bits) return nullptr;
  CSint* index = p.count > 0 ? cs_createCSint(0, size - 1) : nullptr;
  ConstraintInfo* info = index ? makeLabel("cs_Index") : nullptr;
  if (!info) {
    freeDomainBits(p.bits);
    return nullptr;
  }
  // A plain setting of a fresh variable: no trail entry, no event.
  index->min = index->lastPropagatedMin = p.first;
  index->max = index->lastPropagatedMax = p.last;
  index->nbElements = p.count;
  index->bits = p.bits;
  holdLabel(info);
  IndexRecord contents{array, size, val, index};
  // I made with one position: its variable takes val at once.
  bool attached = postSides(info, contents) && fixedPositionHolds(&contents);
  unrefLabel(info);
  return attached ? index : nullptr;
}
