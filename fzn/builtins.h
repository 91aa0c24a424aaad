// Posting of the FlatZinc builtins and of the native globals that the
// solver's MiniZinc library routes to Tarn's own constraints.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <string>
#include <vector>

#include "model.h"

namespace fzn {

// The widest spread of candidate values given to the element constraint
// over variables, whose supports take 4 bytes a value of the spread.
constexpr int64_t kMaxElementSpan = int64_t{1} << 20;

// Posts the disequalities x != y collected while the model was read, in
// the order given: the pairs of a set of variables that differ pairwise as
// one all-different, the others one by one. The all-different arrays are
// kept in kept. False when the store became inconsistent.
bool postDisequalities(const std::vector<std::pair<CSint*, CSint*>>& pairs, std::deque<std::vector<CSint*>>& kept);

class Poster {
 public:
  Poster(Model& model, int line) : model_(model), line_(line) {}
  // Posts one constraint item; false when the store became inconsistent.
  // Throws ModelError for an unknown name or malformed arguments.
  bool post(const std::string& name, const std::vector<Value>& args);

 private:
  using Args = std::vector<Value>;
  [[noreturn]] void error(const std::string& message) const;
  void arity(const Args& args, size_t n, const std::string& name) const;
  void checkTypes(const std::string& name, const Args& args) const;

  CSint* var(const Value& v);
  int32_t par(const Value& v) const;
  std::vector<CSint*>& vars(const Value& v);
  std::vector<int>& ints(const Value& v);
  bool isConst(const Value& v) const { return v.kind == Value::Int; }
  CSint* check(CSint* v);

  // Relations; op is one of "eq" "ne" "le" "lt".
  bool relate(const std::string& op, const Value& a, const Value& b);
  bool differ(CSint* x, CSint* y);
  CSint* reify(const std::string& op, const Value& a, const Value& b);
  bool equal(CSint* v, const Value& r);
  bool linear(const std::vector<int>& coeffs, const std::vector<CSint*>& xs,
              const std::string& op, int64_t c);
  CSint* linearReif(const std::vector<int>& coeffs, const std::vector<CSint*>& xs,
                    const std::string& op, int64_t c);
  void freeTerms(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, std::vector<int>& keptCoeffs,
                 std::vector<CSint*>& keptVars, int64_t& constant);
  CSint* sum(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, int64_t& constant);
  CSint* shifted(CSint* y, int64_t k);
  bool asPair(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, int64_t c, CSint*& left,
              CSint*& right);

  bool divMod(const Args& args, bool wantQuotient);
  bool divisionBounds(CSint* x, CSint* y, CSint* q);
  bool power(const Args& args);
  bool setIn(const Value& x, const Value& s);
  CSint* setInReif(const Value& x, const Value& s);
  bool element(const Args& args, bool variables);
  static int64_t valueSpan(const std::vector<CSint*>& vs);
  bool wideElement(CSint* index, const std::vector<CSint*>& list, CSint* result);
  bool regular(const Args& args);
  bool cumulative(const Args& args);
  CSint* positivePart(CSint* v);
  bool disjunctive(const Args& args);

  Model& model_;
  int line_;
};

}  // namespace fzn
