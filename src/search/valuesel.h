// The value-selector driver shared by cs_searchValueSelectorFail and the
// restart search: its search path and one run from the root.
#pragma once

#include <cstdint>

#include "core/solver.h"
#include "notify.h"

struct CSnoGoodSet;

struct CSvalueSelector {
  CSvalueSelectorInit init;  // null counts as returning true
  CSvalueSelectorNext next;  // never null
  CSvalueSelectorEnd end;    // null counts as returning true
};

namespace tarn {

// Applies an alternative to x with the relation of its method code; false
// for a code outside VS_EQ..VS_GT.
bool applySelection(CSint* x, const CSvalueSelection& selection);

// The method code of the negated relation (x = v <-> x != v, x <= v <-> x > v,
// x < v <-> x >= v); codes outside VS_EQ..VS_GT are returned unchanged.
int32_t negatedMethod(int32_t method);

// One active level of a run, linked toward the root; read by the no-good
// recorder of the restart search.
struct PathNode {
  PathNode* parent;               // level above, null at the root
  int32_t index;                  // position of this level's variable
  CSvalueSelection* current;      // the alternative being tried
  CSvalueSelection* firstFailed;  // copy of the first refuted one, or null
  uint8_t isLast;                 // current is the last one next will give
};

struct Level;

// What a run needs. runFails counts the failures of one run (the limit
// compares it, not NbFails); levels holds the run's levels, so that the
// depth of a search is bounded by memory rather than by the C stack.
struct ValueSearch {
  CSint** vars;                        // the array handed to the callbacks
  CSvalueSelector* const* selectors;   // selectors[i] branches on vars[i]
  int size;                            // length of both arrays
  CSfindFreeVarIndex select;           // variable to branch on, < 0: done
  const CSsearchNotify* notify;        // never null (kNoNotify)
  int32_t maxFails;                    // limit on runFails; <= 0: none
  CSnoGoodSet* noGoods;                // receives no-goods at a limit, or null
  int64_t runFails;                    // failures of the current run
  BlockPool levels;                    // one Level per active choice level
  Level* top;                          // deepest active level, or null
  bool exhaustedAtLimit;               // the failure that reached the limit
                                       // left no alternative on its path
};

// The entry points' checks, after clearing the counters: the store is not
// marked failed, size >= 0, a selection callback, and both arrays present
// and free of nulls when size > 0.
bool validValueSearch(CSint** vars, CSvalueSelector* const* selectors,
                      int size, CSfindFreeVarIndex select);

// Creates / destroys the level storage of s. False after CS_ERR_NO_MEM.
bool openLevels(ValueSearch& s);
void closeLevels(ValueSearch& s);

// One run from depth 0 with s.runFails as it stands. True with a solution in
// place.
bool valueSelectorRun(ValueSearch& s);

// The failure limits of a restart search's runs.
struct Schedule {
  CSnextLimit nextLimit;  // the limit of the next run
  void* argument;         // handed to nextLimit
  int32_t maxFails;       // on NbFails over all runs; <= 0: none
};

// The runs of a restart search from the entry state saved at level
// entry + 1, the first with the given limit: true with a solution in place,
// false when a run exhausted its tree or was cancelled (state and level as
// on entry) or schedule.maxFails was reached (mid-search).
bool restartRuns(ValueSearch& s, const Schedule& schedule, int32_t limit,
                 int32_t entry);

// Turns the search path ending at deepest (at depth) into no-goods of set;
// called once per run, at the level whose failure reached the limit.
void recordNoGoods(CSnoGoodSet* set, int32_t depth, const PathNode* deepest);
// Frees the buffer recordNoGoods assembles its no-goods in, kept from one
// run to the next; the restart search calls it as it returns.
void releaseNoGoodPath();

// Saturates a failure count for the callbacks' int.
inline int clampToInt(int64_t n) {
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

}  // namespace tarn
