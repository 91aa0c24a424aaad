// The parallel searches: the split of a search into subproblems, and the
// driver that hands them out over a transport (parallel.cpp): the forked
// workers' sockets (forked.cpp) or a host's own (cs_distributed*).
#pragma once

#include <cstddef>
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

enum class Mode : int32_t { First, All, Minimise, Maximise };

// What a driven search labels and how.
struct Drive {
  CSint** vars;          // the labelled variables
  int size;              // their number
  CSfindFreeVar select;  // the host's selection
  CSint* cost;           // the objective, or null
  Mode mode;             // what is searched (the coordinator's)
  bool sendValues;       // solutions travel with their values
  const CSlearningOptions* learning;  // a portfolio's search, or null
  const Split* split;    // a worker's inherited split, or null: its own
  void* outbox;          // a worker's inherited outboxBytes(size) bytes, or
                         // null: its own
};

// The bytes of a worker's largest message over size variables.
std::size_t outboxBytes(int size);

// What the transport of forked workers adds to the coordinator: it starts
// them once the split is made, replaces a lost one, and ends them.
struct Workforce {
  void* data;                                  // the transport's
  bool (*start)(void* data, const Split& split); // false: refused
  // Ends the lost peer and, when refork, forks another in its place; false:
  // the peer stays lost.
  bool (*replace)(void* data, int32_t peer, bool refork);
  void (*finish)(void* data, bool early);      // after the stop orders
};

// The coordinator: splits (a portfolio: one whole problem per worker),
// hands the subproblems out over transport, reports solutions to foundAll
// or foundCost, and orders every worker to stop; the status the search
// ends with. stats receives the counts.
int32_t coordinate(const Drive& drive, const CStransport& transport,
                   const Workforce* workforce, CSfoundAll foundAll,
                   CSfoundCost foundCost, CSparallelStats& stats);

// A worker: searches the subproblems the coordinator (peer 0) orders until
// it is told to stop (true) or the coordinator is gone or refused (false).
bool work(const Drive& drive, const CStransport& transport);
// A worker that cannot serve (its model could not be built): tells the
// coordinator it refuses, which then hands its subproblems to the others.
void refuseWork(const CStransport& transport);

// The most workers a driven search takes.
constexpr int32_t kMaxWorkers = 1024;

// What cs_getParallelStats reads.
extern CSparallelStats lastParallelStats;
// Clears the statistics and checks the arguments of a driven search (as
// searchStarts, and 1 <= workers <= 1024); false when it must not start.
bool driveStarts(CSint* const* vars, int size, bool callbacks, int workers);
// Records how a driven search of mode ended; its result.
CSbool driveEnds(Mode mode, int32_t status, const CSparallelStats& stats);

}  // namespace tarn
