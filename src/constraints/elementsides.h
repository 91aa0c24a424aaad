// What the two variable element constraints (by domains and by bounds)
// share: posting three sides (index, result, array) over one data block that
// every side holds by a count, so that no side can outlive the block it
// reads, and keeping the handlers asleep between a rebuild and the
// refiltering that follows it.
//
// The posting narrows index to 0 .. size - 1 in its own context. After an
// accept, a restore of an enclosing context can give index values outside
// that range, or positions whose candidates were never watched. So every
// candidate index can ever reach is watched, and after such a restore the
// handlers do nothing until the refiltering has narrowed index back and
// recomputed the supports from the restored domains: before it, other
// constraints' refilterings may wake them on an index they cannot read.
#pragma once

#include "core/alloc.h"
#include "core/domain.h"
#include "core/propagate.h"
#include "tarn.h"

namespace tarn {

// A Constraint holding t (one more holder), released through letGo; null
// on memory exhaustion. Tables has a `holders` count.
template <typename Tables>
Constraint* holderOf(ConstraintInfo* info, const HandlerTable* table, Tables* t,
                     void (*letGo)(void*)) {
  Tables** holder = allocateRecord<Tables*>();
  if (!holder) return nullptr;
  *holder = t;
  t->holders++;
  return newConstraint(info, table, holder, letGo);
}

// Narrows index to 0 .. size - 1; false when it has no value there.
inline bool indexInRange(CSint* index, int32_t size) {
  if (index->min < 0 && (index->max < 0 || !narrowMin(index, 0))) return false;
  return index->max <= size - 1 || (index->min <= size - 1 && narrowMax(index, size - 1));
}

// The first and the last candidate index can take from now on, index being
// within 0 .. size - 1: its current bounds when nothing can be restored,
// else its initial ones within the array.
inline int32_t firstReachable(const CSint* index) {
  if (!undoable()) return index->min;
  return index->initialMin > 0 ? index->initialMin : 0;
}
inline int32_t lastReachable(const CSint* index, int32_t size) {
  if (!undoable()) return index->max;
  return index->initialMax < size - 1 ? index->initialMax : size - 1;
}

// A handler that waits, while t->asleep is set, for the refiltering.
template <Handler H, typename Tables, Tables* (*TablesOf)(Attachment*)>
bool awake(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  return TablesOf(at)->asleep || H(x, at, oldValue, newValue);
}

// Makes the three sides with the tables of index, result and array, and
// attaches them to t->index, t->result and every candidate t->array[i] that
// index can reach; registers the index side with refresh; false on memory
// exhaustion. The caller holds t and info throughout, so a side released on
// the way frees neither; sides not attached when a step fails are released
// here.
template <typename Tables>
bool attachSides(ConstraintInfo* info, Tables* t, const HandlerTable* const (&tables)[3],
                 void (*letGo)(void*), const RefreshTable* refresh) {
  Constraint* sides[3] = {nullptr, nullptr, nullptr};
  CSint* watched[2] = {t->index, t->result};
  int made = 0;
  while (made < 3 && (sides[made] = holderOf(info, tables[made], t, letGo))) made++;
  int attached = 0;
  if (made == 3) {
    while (attached < 2 && attachConstraint(sides[attached], watched[attached], -1)) attached++;
    // A side whose attachment failed has been released already.
    if (attached < 2) sides[attached] = nullptr;
  }
  if (attached < 2) {
    for (Constraint* c : sides)
      if (c && c->refcount == 0) releaseConstraint(c);
    return false;
  }
  for (int32_t i = firstReachable(t->index); i <= lastReachable(t->index, t->size); i++)
    if (!attachConstraint(sides[2], t->array[i], i)) return false;
  setRefresh(sides[0], refresh);
  return true;
}

}  // namespace tarn
