// The parallel searches: the split of a search into subproblems, and the
// driver that hands them out to forked workers (parallel.cpp).
#pragma once

#include <cstdint>

#include "core/solver.h"

namespace tarn {

// One decision of a subproblem: var = value, posted with cs_EQ.
struct Decision {
  CSint* var;     // the variable fixed; the same address in every worker
  int32_t value;  // its value
};

// The subproblems of a split, in the order of the one-worker search:
// subproblem i posts decisions[starts[i]] .. decisions[starts[i + 1] - 1].
// Invariant: starts holds count + 1 entries, starts[0] = 0, increasing.
struct Split {
  Decision* decisions;  // every subproblem's decisions, one after the other
  int64_t decisionCount; // entries used
  int64_t decisionCapacity; // entries allocated
  int64_t* starts;      // count + 1 offsets into decisions
  int32_t count;        // subproblems
  int32_t startCapacity; // entries of starts allocated
};

// Enumerates the first levels of the search over vars by findFreeVar, one
// level at a time and each level in order, each decision propagated, until
// at least target subproblems are open (the last level is branched only as
// far as needed) or no open one has a free variable left. Their
// subtrees together are the whole tree of the one-worker search. State and
// level are as on entry afterwards. False after CS_ERR_NO_MEM.
bool splitSearch(CSint** vars, int size, CSfindFreeVar findFreeVar,
                 int32_t target, Split& split);
// Frees the split's arrays and empties it.
void releaseSplit(Split& split);
// Posts subproblem i's decisions at the current level; false when one
// fails.
bool postSubproblem(const Split& split, int32_t i);

}  // namespace tarn
