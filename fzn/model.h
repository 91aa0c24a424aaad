// The model builder: turns parsed FlatZinc items into Tarn variables and
// constraints, and collects what the search and the output need.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "parser.h"
#include "tarn.h"

namespace fzn {

// What a name or an expression stands for once resolved.
struct Value {
  enum Kind { Int, Var, Array, Set };
  Kind kind = Int;
  int32_t value = 0;            // Int (Booleans as 0 and 1)
  CSint* var = nullptr;         // Var
  bool isBool = false;          // Int or Var of Boolean type
  std::vector<Value> items;     // Array
  bool isRange = false;         // Set given as lo..hi
  int32_t lo = 0, hi = -1;      // Set range
  std::vector<int32_t> values;  // Set given by its values, sorted
};

// A model error: an unknown constraint, a wrong argument, an unsupported
// type. Reported like a parse error, with the line of the item.
struct ModelError : ParseError {
  using ParseError::ParseError;
};

// Thrown by a posting whose variable could not be made because the store
// became inconsistent: the model is unsatisfiable.
struct Inconsistent {};

// The most variables a model may declare, arrays counted by their elements:
// a bound on the memory a hostile model can claim.
constexpr size_t kMaxVariables = 4000000;

enum class VarChoice {
  InputOrder, FirstFail, AntiFirstFail, Smallest, Largest, Occurrence, MostConstrained,
  DomWdeg,   // smallest domain over weighted degree, the library's counts
  Activity,  // largest activity over domain, the library's counts
};
// Given: the phase's own value for each variable (a warm start), its
// minimum once that value is gone.
enum class ValChoice { Min, Max, Median, Split, ReverseSplit, Random, Given };

// One phase of the search: its variables and how to branch on them.
struct Phase {
  std::vector<CSint*> vars;  // in the annotation's order
  VarChoice varChoice = VarChoice::InputOrder;
  ValChoice valChoice = ValChoice::Min;
  std::vector<int> values;   // Given: one value a variable, parallel to vars
};

// The restarts of an annotated search: the failure limit of run k, as the
// library's CS_RESTART_* sequences define it.
struct Restarts {
  bool given = false;          // by an annotation (restart_none included)
  int kind = CS_RESTART_NONE;  // CS_RESTART_NONE .. CS_RESTART_LUBY
  int scale = 1;               // >= 1
  double factor = 1.5;         // > 1, for CS_RESTART_GEOMETRIC
};

// How the search goes beyond the order of its phases.
struct Strategy {
  bool adaptive = false;  // the learning search (dom/wdeg, restarts,
                          // no-goods, phase saving) over the default phases
  bool neighbourhoods = false;  // large-neighbourhood search after the first
                                // solution of an optimisation (adaptive only)
  Restarts restarts;      // of the annotated search, and of the adaptive
                          // one when given
};

// One output line of a solution.
struct Output {
  std::string name;                               // as in the model
  Value value;                                    // a Var or Int, or an Array of them
  bool isArray = false;                           // printed as arrayNd(...)
  std::vector<std::pair<int64_t, int64_t>> dims;  // index sets of an array
};

class Model {
 public:
  // Builds the model; throws ModelError (or ParseError) on a fault in it,
  // giving lastLine (the file's last line) when the solve item is missing.
  // Posting stops at the first constraint that fails, and an empty declared
  // domain fails the model too: unsatisfiable() then tells so and the store
  // must not be searched.
  void build(const std::vector<Item>& items, int lastLine);

  bool unsatisfiable() const { return failed_; }
  Item::Goal goal() const { return goal_; }
  CSint* objective() const { return objective_; }
  // The annotated phases, an objective that no constraint defines at its
  // best value, then the default phases: the model's own decision
  // variables, then every other variable, each smallest domain first. Only
  // the warm starts and the default phases under free search.
  std::vector<Phase> phases(bool freeSearch) const;
  // Free search, or a model without search annotation, searches
  // adaptively; free search adds the neighbourhoods when optimising and
  // leaves out the restart annotations. A warm start alone does not count
  // as a search annotation.
  Strategy strategy(bool freeSearch) const;
  const std::vector<Output>& outputs() const { return outputs_; }
  int variableCount() const { return static_cast<int>(allVars_.size()); }
  int constraintCount() const { return constraintCount_; }

 private:
  void declare(const Item& item);
  void declareVariable(const Item& item);
  void declareArray(const Item& item);
  void post(const Item& item);
  void solve(const Item& item);
  void searchAnnotation(const Expr& a, int line);
  void restartAnnotation(const Expr& a, int line);
  void warmStart(const Expr& a, int line);
  void warnUnknown(const std::string& name);
  std::vector<Phase> defaults() const;

  Value resolve(const Expr& e);
  CSint* newVariable(const Type& type, const std::string& name, int line);
  bool restrict(CSint* v, const Value& domain);

  std::map<std::string, Value> names_;       // every declared name
  std::vector<CSint*> allVars_;               // declared variables, in order
  std::vector<CSint*> searchOrder_;           // not introduced by MiniZinc
  std::vector<Phase> annotated_;              // from the solve item
  bool searchAnnotated_ = false;              // an int_search or bool_search
  Restarts restarts_;                         // from the solve item
  std::vector<CSint*> defined_;               // variables a constraint defines
  std::vector<Output> outputs_;
  std::vector<std::string> warned_;           // unknown annotations reported
  Item::Goal goal_ = Item::Satisfy;
  CSint* objective_ = nullptr;
  bool failed_ = false;
  int constraintCount_ = 0;
  // Arrays handed to constraints that keep them: alive until the end.
  std::deque<std::vector<CSint*>> keptVars_;
  std::deque<std::vector<int>> keptInts_;
  // Each variable's shifted images y + k by k, made for the two-term linear
  // relations and shared between them.
  std::unordered_map<CSint*, std::map<int64_t, CSint*>> shifts_;
  // x != y between two variables, posted after the other constraints.
  std::vector<std::pair<CSint*, CSint*>> disequalities_;
  friend class Poster;
};

}  // namespace fzn
