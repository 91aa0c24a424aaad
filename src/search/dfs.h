// What the search entry points share: the plain depth-first driver, which
// optimisation restarts from the root, the level stack, and the checks that
// every search makes when it starts.
#pragma once

#include "core/solver.h"
#include "limits.h"

namespace tarn {

// Labels by ascending values under one saved context per choice level. True
// with a solution in place; false when the tree is exhausted (state and level
// as on entry), the failure limit was reached, or the search was cancelled
// or stopped by a limit of its group (limits.h).
// maxFails <= 0 means no limit.
bool searchLevel(CSint** vars, int size, CSfindFreeVar findFreeVar,
                 int32_t maxFails);

// Saves the context of a choice point. False when no mark could be pushed
// (memory ran out and the host's handler returned): the level must then
// stop without restoring, or it would undo a context of its caller.
inline bool saveChoicePoint() {
  const int32_t level = g.marks.count;
  return cs_saveContext() > level;
}

// --- the level stack ----------------------------------------------------------
//
// Every driver keeps one record per open choice level on g.levels, shared by
// nested searches (a host callback may start one); each search pops exactly
// what it pushed. A Level is a plain record of at most kLevelRecordSize
// bytes whose first field is `Level* parent`. A level is left in one of two
// ways: its subtree found a solution (every level then returns true at once,
// as a recursion would) or it came back false, and its parent goes on with
// its next value.

// A record above parent; null after raising CS_ERR_NO_MEM.
template <typename Level>
Level* pushLevel(Level* parent) {
  static_assert(sizeof(Level) <= kLevelRecordSize);
  Level* level = static_cast<Level*>(poolAllocate(g.levels));
  if (level) level->parent = parent;
  return level;
}

// Pops level, the top record, and returns its parent.
template <typename Level>
Level* popLevel(Level* level) {
  poolPop(g.levels);
  return level->parent;
}

// Clears the counters, then tells whether a search may start: false when
// the store is marked failed (status complete), a needed callback is
// missing, or vars does not hold size variables (negative size, null array,
// null element; status refused).
bool searchStarts(CSint* const* vars, int size, bool callbacksGiven);

// Whether a learning search's options hold codes and scales in their
// ranges (learning.cpp); false for null.
bool validLearningOptions(const CSlearningOptions* options);

}  // namespace tarn
