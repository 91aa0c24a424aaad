// Limits, progress reports and the status of the searches. A search opens a
// SearchScope as it starts; the drivers compare g.nbChoicePoints with
// g.watch.checkAt at every value attempt, which is all that a search without
// limits, callback or cancellation pays, and run the slow check only past it.
#pragma once

#include <cstdint>

#include "core/solver.h"

namespace tarn {

// A search from its start to its return. The outermost scope starts a group
// with the settings of that moment; a nested one keeps the group's and
// brings back, when it closes, what belonged to the search it was nested
// in.
class SearchScope {
 public:
  SearchScope();
  ~SearchScope();
  SearchScope(const SearchScope&) = delete;
  SearchScope& operator=(const SearchScope&) = delete;

  // Sets the status of a search that returns result: a solution, for a
  // search that stops at its first (stopsAtSolution), else what stopped it
  // or a search nested in it, else complete. Returns result.
  CSbool end(bool result, bool stopsAtSolution);
  // Sets the status of a search that did not run; returns 0.
  CSbool refuse();

 private:
  int32_t outerStop;       // the enclosing search's stop, brought back
  int32_t outerLevelBase;  // and its level base
  bool groupStoppedBefore; // the group was stopped when this search began
};

// Clears the counters and the cancellation request of a search that starts;
// within a group the counts so far go to the group's bases first.
void resetSearchCounters();

// The slow check of the plain and scored drivers, for the attempt just
// counted, at depth open levels: true when the search must stop there (a
// stop by a limit or the callback takes the attempt off the count again; a
// cancellation leaves it counted, as it always has).
bool mustStop(int32_t depth);
// The same without the cancellation request, which the value-selector
// driver tests after its notification callback.
bool limitStops(int32_t depth);

// Marks the running search as stopped by reason, unless something stopped
// it already.
inline void noteStop(int32_t reason) {
  if (!g.watch.stop) g.watch.stop = reason;
}

// Frees the best-solution record and forgets the settings and the status;
// cs_end calls it.
void releaseSearchState();

// The open levels of the running plain or scored search.
inline int32_t openChoiceLevels() { return g.levels.count - g.watch.levelBase; }

}  // namespace tarn
