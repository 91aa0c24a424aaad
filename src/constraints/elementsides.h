// What the two variable element constraints (by domains and by bounds)
// share: walking a domain, and posting three sides (index, result, array)
// over one data block that every side holds by a count, so that no side can
// outlive the block it reads.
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

// Makes the three sides with the tables of index, result and array, and
// attaches them to t->index, t->result and every candidate t->array[i];
// false on memory exhaustion. The caller holds t and info throughout, so a
// side released on the way frees neither; sides not attached when a step
// fails are released here.
template <typename Tables>
bool attachSides(ConstraintInfo* info, Tables* t, const HandlerTable* const (&tables)[3],
                 void (*letGo)(void*)) {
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
  return eachValue(t->index, [&](int32_t i) { return attachConstraint(sides[2], t->array[i], i); });
}

}  // namespace tarn
