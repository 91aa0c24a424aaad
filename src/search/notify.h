// The notification record of the value-selector searches and the empty one
// they use when given none.
#pragma once

#include "tarn.h"

struct CSsearchNotify {
  CSnotifyStart searchStart;                     // a search or run starts
  CSnotifyEnd searchEnd;                         // a search or run ended
  CSnotifyBeforeSelection beforeValueSelection;  // an alternative is counted
  CSnotifyAfterSelection afterValueSelection;    // it was applied
  CSnotifyEnter enter;                           // a level chose its variable
  CSnotifyLeave leave;                           // a level ran out below limit
  CSnotifyFound found;                           // a solution; 0 rejects it
  void* userData;                                // handed to every callback
};

namespace tarn {

// Every slot null: what a search given no record reports to.
extern const CSsearchNotify kNoNotify;

inline const CSsearchNotify* notifyOrNone(const CSsearchNotify* notify) {
  return notify ? notify : &kNoNotify;
}

}  // namespace tarn
