// What the search entry points share: the plain depth-first driver, which
// optimisation restarts from the root, and the clearing of the counters that
// every search does when it starts.
#pragma once

#include "core/solver.h"

namespace tarn {

// Labels by ascending values under one saved context per choice level. True
// with a solution in place; false when the tree is exhausted (state and level
// as on entry), the failure limit was reached or the search was cancelled.
// maxFails <= 0 means no limit.
bool searchLevel(CSint** vars, int size, CSfindFreeVar findFreeVar,
                 int32_t maxFails);

inline void resetSearchCounters() {
  g.nbFails = 0;
  g.nbChoicePoints = 0;
  g.searchCancelled = 0;
}

}  // namespace tarn
