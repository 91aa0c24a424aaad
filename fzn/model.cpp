// Declarations, name resolution, output and search annotations. The
// constraints themselves are posted by builtins.cpp.
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "builtins.h"

namespace fzn {
namespace {

// `var int` without bounds takes every 32-bit value: the sums over such
// variables keep only the values whose result fits.
constexpr int32_t kUnboundedMin = INT32_MIN;
constexpr int32_t kUnboundedMax = INT32_MAX;

// The pointer returned is into the caller's vector, so it lives no longer than the item does. The
// bare and the called form of an annotation both match, and the first match wins.
const Expr* findAnnotation(const std::vector<Expr>& annotations, const char* name) {
  for (const Expr& a : annotations)
    if ((a.kind == Expr::Name || a.kind == Expr::Call) && a.text == name) return &a;
  return nullptr;
}

// Being listed here only silences the warning. Some of these names are acted on in this file
// (output_var, int_search, restart_luby), while others, such as domain or ctx_pos, are accepted
// and have no effect in it.
bool known(const std::string& name) {
  static const char* const names[] = {
      "output_var", "output_array", "is_defined_var", "defines_var", "var_is_introduced",
      "int_search", "bool_search", "seq_search", "complete", "domain", "bounds",
      "ctx_pos", "ctx_neg", "ctx_mix", "ctx_root", "mzn_rhs_from_assignment",
      "promise_total", "mzn_break_here", "output_only", "is_reverse_map",
      "restart_luby", "restart_geometric", "restart_constant", "restart_linear", "restart_none",
      "warm_start", "warm_start_array"};
  return std::find_if(std::begin(names), std::end(names),
                      [&](const char* n) { return name == n; }) != std::end(names);
}

}  // namespace

// The first pass only checks that there is exactly one solve item, before any variable is made.
// The second handles the items in file order, and resolve knows only the names declared so far, so
// an item must come after the declarations it uses.
void Model::build(const std::vector<Item>& items, int lastLine) {
  const Item* solveItem = nullptr;
  for (const Item& item : items) {
    if (item.kind == Item::Solve && solveItem) throw ModelError(item.line, "a second solve item");
    if (item.kind == Item::Solve) solveItem = &item;
  }
  if (!solveItem) throw ModelError(lastLine, "the model has no solve item");
  for (const Item& item : items) {
    // Once failed_ is set, no further constraint is posted, but declarations and the solve item
    // are still handled, so that errors in them are reported and the outputs and the goal are
    // filled in.
    if (item.kind == Item::Declaration) declare(item);
    else if (item.kind == Item::Constraint && !failed_) post(item);
    else if (item.kind == Item::Solve) solve(item);
    // This looks only at the outermost annotation names. Those nested in a seq_search are not
    // checked here; searchAnnotation warns about the selection names it does not know.
    if (item.kind != Item::Predicate)
      for (const Expr& a : item.annotations)
        if (a.kind == Expr::Name || a.kind == Expr::Call) warnUnknown(a.text);
  }
  if (!failed_) failed_ = !postDisequalities(disequalities_, keptVars_);
}

void Model::warnUnknown(const std::string& name) {
  if (known(name) || std::find(warned_.begin(), warned_.end(), name) != warned_.end()) return;
  warned_.push_back(name);
  std::fprintf(stderr, "fzn-tarn: warning: annotation '%s' ignored\n", name.c_str());
}

// The float and set tests come before the split into arrays and scalars, so they also refuse
// arrays of these types. A parameter makes no solver variable: its resolved value is stored under
// its name, and later uses copy it.
void Model::declare(const Item& item) {
  if (names_.count(item.name)) throw ModelError(item.line, "'" + item.name + "' declared twice");
  if (item.type.base == Type::Float) throw ModelError(item.line, "float variables and parameters are not supported");
  if (item.type.base == Type::SetOfInt && item.type.isVar)
    throw ModelError(item.line, "set variables are not supported");
  if (item.type.isArray) return declareArray(item);
  if (item.type.isVar) return declareVariable(item);
  if (!item.hasValue) throw ModelError(item.line, "parameter '" + item.name + "' has no value");
  names_[item.name] = resolve(item.value);
}

// An empty declared domain makes the model unsatisfiable; the variable is
// still made, so that the rest of the model can be read.
CSint* Model::newVariable(const Type& type, const std::string& name, int line) {
  // The limit is tested before each creation, so allVars_ never grows beyond kMaxVariables. The
  // subtraction in declareArray relies on that.
  if (allVars_.size() >= kMaxVariables)
    throw ModelError(line, "'" + name + "' takes the model beyond " + std::to_string(kMaxVariables) + " variables");
  CSint* v;
  if (type.base == Type::Bool) {
    v = cs_createNamedCSint(0, 1, name.c_str());
  } else if (!type.hasDomain) {
    v = cs_createNamedCSint(kUnboundedMin, kUnboundedMax, name.c_str());
  } else if (type.domain.kind == Expr::Range) {
    // A reversed range such as 5..3 marks the model failed, and the max below then makes the
    // variable 5..5, so that the library is still given a well-formed domain.
    failed_ = failed_ || type.domain.value > type.domain.high;
    int low = static_cast<int>(type.domain.value);
    v = cs_createNamedCSint(low, std::max(low, static_cast<int>(type.domain.high)), name.c_str());
  } else if (type.domain.set.empty()) {
    failed_ = true;
    v = cs_createNamedCSint(0, 0, name.c_str());
  } else {
    // This way of creating a variable takes no name, so the name is set afterwards, and only on a
    // variable that was really made. A null one goes on to the throw below.
    std::vector<int> values(type.domain.set.begin(), type.domain.set.end());
    v = cs_createCSintFromDomain(values.data(), static_cast<int>(values.size()));
    if (v) cs_setName(v, name.c_str());
  }
  if (!v) throw ModelError(line, "out of memory");
  // Each variable made is entered here once. An alias makes none and adds nothing, and defaults()
  // counts on this list to reach the variables that no other list names.
  allVars_.push_back(v);
  return v;
}

// Narrows v to a declared domain (a Set value); false when that fails.
bool Model::restrict(CSint* v, const Value& domain) {
  // The upper bound is not posted when the lower one has already failed.
  if (domain.isRange) return cs_GE(v, domain.lo) && cs_LE(v, domain.hi);
  std::vector<int> values(domain.values.begin(), domain.values.end());
  return cs_InArray(v, values.data(), static_cast<int>(values.size()));
}

// A declaration without a value makes a new variable, one equal to a variable shares that
// variable, and one equal to a constant makes a variable and fixes it. All three end with the same
// bookkeeping, so the lists may hold an alias's variable twice.
void Model::declareVariable(const Item& item) {
  const Type& type = item.type;
  bool introduced = findAnnotation(item.annotations, "var_is_introduced") != nullptr;
  Value value;
  value.kind = Value::Var;
  value.isBool = type.base == Type::Bool;
  if (item.hasValue) {
    Value assigned = resolve(item.value);
    if (assigned.kind == Value::Var) {
      // An alias: the same variable under a second name.
      value.var = assigned.var;
      // The narrowing acts on the shared variable, so it holds under the first name too. With x in
      // 1..10, declaring y in 5..20 equal to x leaves both in 5..10.
      if (type.hasDomain && !failed_) {
        Value domain = resolve(type.domain);
        failed_ = !restrict(value.var, domain);
      }
    } else if (assigned.kind == Value::Int) {
      value.var = newVariable(type, item.name, item.line);
      // A constant outside the declared domain, such as 7 for 1..5, makes the model unsatisfiable
      // instead of raising an error. failed_ is tested again because newVariable may just have set
      // it.
      if (!failed_) failed_ = !cs_EQ(value.var, assigned.value);
    } else {
      throw ModelError(item.line, "a variable's value must be a variable or a constant");
    }
  } else {
    value.var = newVariable(type, item.name, item.line);
  }
  if (!introduced) searchOrder_.push_back(value.var);
  if (findAnnotation(item.annotations, "is_defined_var")) defined_.push_back(value.var);
  names_[item.name] = value;
  if (findAnnotation(item.annotations, "output_var")) outputs_.push_back({item.name, value, false, {}});
}

void Model::declareArray(const Item& item) {
  if (item.type.arraySize < 0) throw ModelError(item.line, "array '" + item.name + "' has a negative size");
  if (!item.hasValue) {
    if (!item.type.isVar) throw ModelError(item.line, "array '" + item.name + "' has no value");
    // The whole size is compared with the room left before the loop starts, so an oversized array
    // is refused without making a single element.
    if (item.type.arraySize > static_cast<int64_t>(kMaxVariables - allVars_.size()))
      throw ModelError(item.line, "array '" + item.name + "' takes the model beyond " +
                                      std::to_string(kMaxVariables) + " variables");
    Value array;
    array.kind = Value::Array;
    for (int64_t i = 1; i <= item.type.arraySize; i++) {
      Value element;
      element.kind = Value::Var;
      element.isBool = item.type.base == Type::Bool;
      // Elements are named from 1, as FlatZinc indexes them. Only the array itself goes into
      // names_, and x[2] is found through it by resolve.
      element.var = newVariable(item.type, item.name + "[" + std::to_string(i) + "]", item.line);
      searchOrder_.push_back(element.var);
      array.items.push_back(element);
    }
    names_[item.name] = array;
  } else {
    Value array = resolve(item.value);
    if (array.kind != Value::Array) throw ModelError(item.line, "array '" + item.name + "' needs an array value");
    if (static_cast<int64_t>(array.items.size()) != item.type.arraySize)
      throw ModelError(item.line, "array '" + item.name + "' has the wrong number of elements");
    // The declared type decides how the elements print, as true and false or as numbers, whatever
    // the elements carried before.
    for (Value& element : array.items) element.isBool = item.type.base == Type::Bool;
    names_[item.name] = array;
  }
  const Expr* out = findAnnotation(item.annotations, "output_array");
  if (!out) return;
  // The output holds a copy of the array value, but its elements point to the same solver
  // variables, so printing reads their values at the time of each solution.
  Output o{item.name, names_[item.name], true, {}};
  if (out->kind != Expr::Call || out->items.size() != 1 || out->items[0].kind != Expr::Array)
    throw ModelError(item.line, "malformed output_array annotation");
  for (const Expr& d : out->items[0].items) {
    if (d.kind != Expr::Range) throw ModelError(item.line, "output_array needs index ranges");
    // An annotation with the ranges 1..2 and 1..3 gives two pairs, which are printed as
    // "array2d(1..2, 1..3, " ahead of the elements.
    o.dims.push_back({d.value, d.high});
  }
  outputs_.push_back(o);
}

// Values are returned by copy, but a copy of a variable keeps the same CSint pointer, so narrowing
// it through one name is seen through the others.
Value Model::resolve(const Expr& e) {
  Value v;
  switch (e.kind) {
    case Expr::Int:
    case Expr::Bool:
      v.value = static_cast<int32_t>(e.value);
      v.isBool = e.kind == Expr::Bool;
      return v;
    case Expr::Range:
      v.kind = Value::Set;
      // A range keeps just its two bounds, while a listed set keeps its values. Readers must test
      // isRange first, as restrict does, to know which fields are filled.
      v.isRange = true;
      v.lo = static_cast<int32_t>(e.value);
      v.hi = static_cast<int32_t>(e.high);
      return v;
    case Expr::Set:
      v.kind = Value::Set;
      v.values.assign(e.set.begin(), e.set.end());
      return v;
    case Expr::Array:
      v.kind = Value::Array;
      for (const Expr& item : e.items) v.items.push_back(resolve(item));
      return v;
    case Expr::Name:
    case Expr::Access: {
      auto it = names_.find(e.text);
      if (it == names_.end()) throw ModelError(e.line, "unknown name '" + e.text + "'");
      if (e.kind == Expr::Name) return it->second;
      const Value& array = it->second;
      // Indices start at 1: in an array of three, index 3 reads items[2], and 0 or 4 is an error.
      // The test must precede the subtraction below.
      if (array.kind != Value::Array || e.value < 1 || e.value > static_cast<int64_t>(array.items.size()))
        throw ModelError(e.line, "index out of range for '" + e.text + "'");
      return array.items[e.value - 1];
    }
    case Expr::Float:
      throw ModelError(e.line, "float values are not supported");
    default:
      throw ModelError(e.line, "unexpected expression");
  }
}

void Model::post(const Item& item) {
  std::vector<Value> arguments;
  for (const Expr& a : item.arguments) arguments.push_back(resolve(a));
  // build stops calling post after a failure, so the count covers the constraints up to and
  // including the one that failed.
  constraintCount_++;
  Poster poster(*this, item.line);
  // The error code tells a failed posting from exhausted memory.
  cs_initErr();
  try {
    // A posting can fail by returning false or by throwing Inconsistent, and both only mark the
    // model unsatisfiable. Other exceptions, such as a ModelError, pass on to the caller.
    if (!poster.post(item.name, arguments)) failed_ = true;
  } catch (const Inconsistent&) {
    failed_ = true;
  }
}

void Model::solve(const Item& item) {
  goal_ = item.goal;
  if (goal_ != Item::Satisfy) {
    Value objective = resolve(item.objective);
    if (objective.kind == Value::Int) {
      // A constant objective is wrapped as a solver constant, so that later code has a CSint to
      // work with whenever the goal is not Satisfy.
      objective_ = CSINT(objective.value);
    } else if (objective.kind == Value::Var) {
      objective_ = objective.var;
    } else {
      throw ModelError(item.line, "the objective must be an integer variable");
    }
  }
  // The order of the annotations matters: phases are appended to annotated_ as they are met and
  // are handed to the search in that order.
  for (const Expr& a : item.annotations) searchAnnotation(a, item.line);
}

void Model::searchAnnotation(const Expr& a, int line) {
  // This test stands before the one for a call because restart_none may be written as a bare name.
  if (a.text.rfind("restart_", 0) == 0) return restartAnnotation(a, line);
  if (a.kind != Expr::Call) return;
  if (a.text == "seq_search" || a.text == "warm_start_array") {
    if (a.items.size() != 1 || a.items[0].kind != Expr::Array) throw ModelError(line, "malformed " + a.text);
    for (const Expr& inner : a.items[0].items) searchAnnotation(inner, line);
    return;
  }
  if (a.text == "warm_start") return warmStart(a, line);
  if (a.text != "int_search" && a.text != "bool_search") return;
  // Only int_search and bool_search set this flag. A model with just a warm start therefore still
  // gets the adaptive search from strategy().
  searchAnnotated_ = true;
  if (a.items.size() < 3) throw ModelError(line, "malformed " + a.text);
  Phase phase;
  Value vars = resolve(a.items[0]);
  // A single variable in place of an array becomes its own only item, so that the loop below
  // serves both forms. Constants are dropped there, since they need no labelling.
  if (vars.kind != Value::Array) vars.items.push_back(vars);
  for (const Value& v : vars.items)
    if (v.kind == Value::Var) phase.vars.push_back(v.var);
  static const std::pair<const char*, VarChoice> varChoices[] = {
      {"input_order", VarChoice::InputOrder}, {"first_fail", VarChoice::FirstFail},
      {"anti_first_fail", VarChoice::AntiFirstFail}, {"smallest", VarChoice::Smallest},
      {"largest", VarChoice::Largest}, {"occurrence", VarChoice::Occurrence},
      {"most_constrained", VarChoice::MostConstrained}, {"dom_w_deg", VarChoice::DomWdeg},
      {"impact", VarChoice::Activity}};
  static const std::pair<const char*, ValChoice> valChoices[] = {
      {"indomain_min", ValChoice::Min}, {"indomain_max", ValChoice::Max},
      {"indomain_median", ValChoice::Median}, {"indomain_middle", ValChoice::Median},
      {"indomain_split", ValChoice::Split}, {"indomain_reverse_split", ValChoice::ReverseSplit},
      {"indomain_random", ValChoice::Random}, {"indomain", ValChoice::Min}};
  const std::string& varName = a.items[1].text;
  const std::string& valName = a.items[2].text;
  bool varFound = false, valFound = false;
  for (auto& [n, c] : varChoices)
    if (varName == n) phase.varChoice = c, varFound = true;
  for (auto& [n, c] : valChoices)
    if (valName == n) phase.valChoice = c, valFound = true;
  // An unknown selection name is not an error: the phase keeps its default choice and a warning is
  // printed.
  if (!varFound) warnUnknown(varName);
  if (!valFound) warnUnknown(valName);
  annotated_.push_back(phase);
}

// restart_luby(scale), restart_geometric(base, scale), restart_linear(scale),
// restart_constant(scale), restart_none: the last one given holds.
void Model::restartAnnotation(const Expr& a, int line) {
  static const std::pair<const char*, int> kinds[] = {
      {"restart_none", CS_RESTART_NONE}, {"restart_constant", CS_RESTART_CONSTANT},
      {"restart_linear", CS_RESTART_LINEAR}, {"restart_geometric", CS_RESTART_GEOMETRIC},
      {"restart_luby", CS_RESTART_LUBY}};
  Restarts r;
  r.given = true;
  auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](auto& k) { return a.text == k.first; });
  if (kind == std::end(kinds)) return warnUnknown(a.text);
  r.kind = kind->second;
  // The scale is the last argument in each form that has one. restart_geometric(1.5, 100) has
  // arity 2, with factor 1.5 and scale 100. With arity 0 the test below never calls back() on an
  // empty list.
  size_t arity = r.kind == CS_RESTART_NONE ? 0 : r.kind == CS_RESTART_GEOMETRIC ? 2 : 1;
  if (a.items.size() != arity || (arity && a.items.back().kind != Expr::Int))
    throw ModelError(line, "malformed " + a.text);
  if (arity) {
    // The upper bound keeps the cast to int below from changing the value.
    if (a.items.back().value < 1 || a.items.back().value > INT32_MAX)
      throw ModelError(line, a.text + " needs a scale of at least 1");
    r.scale = static_cast<int>(a.items.back().value);
  }
  if (r.kind == CS_RESTART_GEOMETRIC) {
    const Expr& base = a.items[0];
    // A float literal is converted from its text, an integer one from its value, so bases 1.5 and
    // 2 both work.
    r.factor = base.kind == Expr::Float ? std::strtod(base.text.c_str(), nullptr) : static_cast<double>(base.value);
    if (!(r.factor > 1)) throw ModelError(line, "restart_geometric needs a base above 1");
  }
  // Stored only after every check has passed; an unknown restart name returns earlier and leaves
  // the previous setting in place.
  restarts_ = r;
}

// warm_start(x, v): a phase that tries v[i] for x[i] first, in order; the
// values beyond either array's end and the variables already fixed are
// left out.
void Model::warmStart(const Expr& a, int line) {
  if (a.items.size() != 2) throw ModelError(line, "malformed warm_start");
  Value vars = resolve(a.items[0]), values = resolve(a.items[1]);
  if (vars.kind != Value::Array || values.kind != Value::Array) throw ModelError(line, "malformed warm_start");
  Phase phase;
  phase.valChoice = ValChoice::Given;
  for (size_t i = 0; i < vars.items.size() && i < values.items.size(); i++) {
    const Value& v = vars.items[i];
    // This check comes before the skip below, so a value that is not a constant is refused even
    // where its variable is already fixed.
    if (values.items[i].kind != Value::Int) throw ModelError(line, "warm_start needs fixed values");
    if (v.kind != Value::Var || !cs_isFree(v.var)) continue;
    // Both lists grow together, so values[i] always belongs to vars[i]. For variables a, b, c and
    // values 4, 7 with b already fixed, the phase holds only a with 4, since c has no value.
    phase.vars.push_back(v.var);
    phase.values.push_back(values.items[i].value);
  }
  if (!phase.vars.empty()) annotated_.push_back(std::move(phase));
}

Strategy Model::strategy(bool freeSearch) const {
  Strategy s;
  // Free search is always adaptive and ignores the model's restart annotation; without it, the
  // adaptive search runs only when the model has no int_search or bool_search.
  s.adaptive = freeSearch || !searchAnnotated_;
  s.neighbourhoods = freeSearch && goal_ != Item::Satisfy;
  if (!freeSearch) s.restarts = restarts_;
  return s;
}

std::vector<Phase> Model::phases(bool freeSearch) const {
  std::vector<Phase> list;
  // Free search drops the annotated phases but keeps the warm starts, which suggest values and do
  // not prescribe an order for the whole search.
  for (const Phase& phase : annotated_)
    if (!freeSearch || phase.valChoice == ValChoice::Given) list.push_back(phase);
  if (freeSearch) {
    for (Phase& phase : defaults()) list.push_back(std::move(phase));
    return list;
  }
  // An objective that no constraint defines is tried at its best value
  // first: nothing else would lead the search towards it.
  if (goal_ != Item::Satisfy && cs_isFree(objective_) &&
      std::find(defined_.begin(), defined_.end(), objective_) == defined_.end()) {
    Phase best;
    best.vars = {objective_};
    best.valChoice = goal_ == Item::Maximize ? ValChoice::Max : ValChoice::Min;
    list.push_back(best);
  }
  for (Phase& phase : defaults()) list.push_back(std::move(phase));
  return list;
}

// Every variable is labelled in the end, so that every solution is fixed:
// the model's own decision variables first, smallest domain first, then
// the variables MiniZinc introduced or defined by a constraint (the
// Booleans of a decomposition among them), which the decisions mostly fix.
std::vector<Phase> Model::defaults() const {
  Phase decisions, rest;
  decisions.varChoice = rest.varChoice = VarChoice::FirstFail;
  // One listed set serves both loops, so no variable appears twice. With x, an alias y of x and a
  // defined variable d, decisions holds x once and rest holds d.
  std::unordered_set<CSint*> defined(defined_.begin(), defined_.end()), listed;
  for (CSint* v : searchOrder_)
    if (!defined.count(v) && listed.insert(v).second) decisions.vars.push_back(v);
  for (CSint* v : allVars_)
    if (listed.insert(v).second) rest.vars.push_back(v);
  return {decisions, rest};
}

}  // namespace fzn
