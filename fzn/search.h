// The front-end's search: depth-first over the phases of the solve
// annotation, binary branching (x = v or x != v, x <= m or x > m), branch and
// bound for optimisation, with solution count limits, restarted as the
// annotations say. The adaptive search (free search, or no annotation) is
// the library's learning search over every variable, with no-goods, and for
// optimisation under free search large-neighbourhood search between runs of
// the complete search. The time limit is the watchdog's (report.h).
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
  Strategy strategy;                 // restarts, adaptive search, neighbourhoods
};

// The constraint wake-ups a profiler counted: the sum of its calls.
int64_t profiledCalls(CSprofiler* profiler);

class Search {
 public:
  enum class Outcome { Complete, Stopped };

  Search(std::vector<Phase> phases, Item::Goal goal, CSint* objective, SearchLimits limits);
  ~Search();
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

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
  bool restartDue();
  Outcome adaptive();
  Outcome learnSatisfy();
  Outcome learnOptimise();
  bool completeRun(int maxFails);
  static bool exhausted(int maxFails);
  void neighbourhoods(int64_t failures);
  bool relaxIncumbent();
  bool fixWarmStart();
  void warmStart();
  CSlearningOptions learning(int maxFails, CSnoGoodSet* noGoods) const;
  void beginCall();
  void endCall();
  void record();
  static void found(CSint** vars, int size, CSint* cost);
  static CSbool progress(const CSsearchProgress* progress, void* self);
  static void runStarts(int limit, CSint** vars, int size, void* self);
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
  // The annotated search's restarts: failures in this run, its limit (0:
  // none) and the run's number.
  int64_t runFailures_ = 0;
  int64_t runLimit_ = 0;
  int64_t run_ = 0;
  // The adaptive search. vars_ is every variable of the phases but the
  // objective, then the cost when optimising; the decisions_ first of them
  // are the variables of every phase but the last (the default phases'
  // decision variables and the warm starts'), or all but the cost when
  // there are none: the ones a neighbourhood frees or fixes.
  // Its array is the no-good set's and must not move once that exists.
  std::vector<CSint*> vars_;
  size_t decisions_ = 0;
  std::vector<int> incumbent_;      // vars_' values in the best solution
  CSint* cost_ = nullptr;           // the objective, negated to maximise
  CSnoGoodSet* noGoods_ = nullptr;  // of the complete runs, at the root level
  CSsearchNotify* notify_ = nullptr;
  const std::function<void()>* report_ = nullptr;  // the solution callback
  double relaxed_ = 0.3;            // the share of decisions a neighbourhood frees
  int64_t runsInCall_ = 0;          // runs of the library search in this call
  int64_t baseNodes_ = 0;           // counted before this library call
  int64_t baseFailures_ = 0;
  static Search* active_;           // the search whose library call runs
};

}  // namespace fzn
