// No-good sets: the records, and the two operations the restart search
// uses beyond the public functions.
//
// Invariants: a stored no-good is in the set's list exactly once; its first
// watch node is in the watch list of elements[watch1].index and its second
// in that of elements[watch2].index (both in one list when they name the
// same variable); while one of its elements does not hold, a watched one
// does not; count <= maxNbNoGoods after every insertion.
#pragma once

#include <cstdint>

#include "core/solver.h"

namespace tarn {

struct NoGoodElement {
  int32_t method;  // VS_EQ .. VS_GT
  int32_t value;   // the alternative's value
  int32_t index;   // position of its variable in the set's array
};

struct NoGoodWatch {
  CSnoGood* owner;    // the no-good watching
  NoGoodWatch* prev;  // toward the list head, null at the head
  NoGoodWatch* next;  // toward the list end
};

// Inserts the no-good of count elements (copied) through the filter, the
// prefix test and the limit. False only when memory ran out; a no-good with
// an index outside the set's array is discarded.
bool addNoGoodElements(CSnoGoodSet* set, const NoGoodElement* elements,
                       int32_t count);

// Watches every stored no-good again on elements that do not hold in the
// current state, narrowing nothing: for no-goods recorded in a state about
// to be restored.
void rewatchNoGoods(CSnoGoodSet* set);

// Watches every stored no-good again and refutes the one element left of
// each whose other elements all hold, propagating: for the state a restart
// begins its run in. False when that fails (the state is then left failed
// for the caller to restore).
bool settleNoGoods(CSnoGoodSet* set);

// Whether c is the constraint of a no-good set.
bool isNoGoodSet(const Constraint* c);

// Shortens g in the current state: keeps the elements up to the last one
// the first failing element needs, then that element (see nogood.cpp).
void reduceNoGood(CSint** array, CSnoGood* g);

}  // namespace tarn

struct CSnoGood {
  CSnoGoodSet* set;                 // the owning set
  CSnoGood* prev;                   // neighbour toward the newest end
  CSnoGood* next;                   // neighbour toward the oldest end
  uint8_t examined;                 // a restart has tried to shorten it
  int32_t watch1;                   // position of the first watched element
  int32_t watch2;                   // position of the second (0 when count 1)
  tarn::NoGoodWatch watches[2];     // nodes of watch1 and watch2
  int32_t count;                    // elements, at least 1
  tarn::NoGoodElement elements[1];  // count elements, allocated inline
};

struct CSnoGoodSet {
  CSint** array;                 // the host's array, not copied
  int32_t size;                  // its length
  CSnoGoodFilter filter;         // asked about each new no-good, or null
  CSnoGood* newest;              // list ends
  CSnoGood* oldest;
  int32_t count;                 // stored no-goods
  int32_t maxNbNoGoods;          // at least 1; INT32_MAX when unlimited
  int32_t frozen;                // > 0: conflicts do not reorder the list
  CSnoGoodRelease release;       // called on destruction, or null
  void* userData;                // handed to filter and release
  tarn::NoGoodWatch* watches[1]; // size list heads, allocated inline
};
