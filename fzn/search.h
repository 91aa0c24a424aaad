// The front-end's search: depth-first over the phases of the solve
// annotation, binary branching (x = v or x != v, x <= m or x > m), branch and
// bound for optimisation, with solution count limits. The time limit is the
// watchdog's (report.h).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "model.h"
#include "report.h"

namespace fzn {

struct SearchLimits {
  int64_t maxSolutions = 1;          // 0: no limit
  unsigned seed = 0;                 // indomain_random
  CSprofiler* profiler = nullptr;    // counts the propagations, when given
};

// The constraint wake-ups a profiler counted: the sum of its calls.
int64_t profiledCalls(CSprofiler* profiler);

class Search {
 public:
  enum class Outcome { Complete, Stopped };

  Search(std::vector<Phase> phases, Item::Goal goal, CSint* objective, SearchLimits limits);

  // Runs until the tree is exhausted or a limit is reached; solution is
  // called with every solution (every improving one when optimising) in
  // place.
  Outcome run(const std::function<void()>& solution);

  const SearchCounters& counters() const { return counters_; }

  // The variable phase's choice labels next; null when all are fixed.
  static CSint* select(const Phase& phase);

 private:
  enum class Kind { Eq, Neq, Le, Gt };
  struct Branch {
    CSint* var;  // the variable branched on
    Kind kind;   // the alternative still to try
    int value;   // its value
  };

  Outcome explore(const std::function<void()>& solution);
  bool choose(Branch& first, Branch& second);
  int pickValue(CSint* v, ValChoice choice);
  bool apply(const Branch& b);
  bool bound();
  void newNode(int depth);
  void samplePropagations();

  std::vector<Phase> phases_;
  Item::Goal goal_;
  CSint* objective_;
  SearchLimits limits_;
  std::mt19937 random_;
  std::vector<Branch> stack_;   // one untried alternative per open level
  bool hasBound_ = false;       // a solution was found when optimising
  int best_ = 0;                // its objective value
  SearchCounters counters_;
  int64_t solutions_ = 0;
};

}  // namespace fzn
