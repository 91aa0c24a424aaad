/*
 * Tests a constraint by comparing it with a plain relation over small domains. check opens a
 * context and runs a Checker, which posts on fixed arguments, lists the solutions by trying the
 * input tuples, then plays random rounds of narrowing, saving, restoring and accepting. Two
 * records run side by side: the solver's real domains, and "intended", the values the host's own
 * narrowings left, with no propagation applied. Real domains must stay inside intended and keep
 * the solutions consistent with it, so weak propagation passes while wrong pruning is reported.
 * The solver state is global, so the context level is tracked throughout.
 */
#include "constraints/bruteforce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>

#include "core/domain.h"
#include "core/solver.h"

namespace bruteforce {

namespace {

// Copies the values out before handing the array back to cs_freeDomain, so callers own an ordinary
// vector.
Values domainOf(CSint* v) {
  int* values = cs_getDomain(v);
  Values result(values, values + cs_getNbElements(v));
  cs_freeDomain(values);
  return result;
}

// Gives the form that contains, makeVariable and the span test there rely on: ascending, without
// duplicates. std::unique removes only adjacent repeats, hence the sort first.
Values sortedUnique(Values values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

bool contains(const Values& sorted, int value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// Everything a restore must bring back.
struct Snapshot {
  // The values alone would not show a restore that leaves a stale bound, count or last propagated
  // bound behind, so these are compared as well.
  Values values;
  int min;
  int max;
  int nbElements;
  int lastPropagatedMin;
  int lastPropagatedMax;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(CSint* v) {
  return {domainOf(v), cs_getMin(v), cs_getMax(v), cs_getNbElements(v),
          v->lastPropagatedMin, v->lastPropagatedMax};
}

// Expects a sorted, duplicate-free, non-empty list. bitmapForIntervals sends even a gapless domain
// through the value-list constructor, so both ways of creating the same domain get tested.
CSint* makeVariable(const Values& sorted, bool bitmapForIntervals) {
  // Computed in 64 bits because the distance between two ints can exceed INT_MAX. {1, 2, 3, 4} has
  // span 4 and size 4, so it is an interval; {2, 5, 6} has span 5 and size 3, so it has gaps.
  std::int64_t span = std::int64_t{sorted.back()} - sorted.front() + 1;
  if (span == static_cast<std::int64_t>(sorted.size()) && !bitmapForIntervals)
    return cs_createCSint(sorted.front(), sorted.back());
  Values copy = sorted;
  return cs_createCSintFromDomain(copy.data(), static_cast<int>(copy.size()));
}

// What a restore of an enclosing context does to a variable after an accept
// depends on its raw state: a bound moved in the enclosing context before
// the accepted one goes back to its value there, one moved only in the
// accepted context stays; a value whose bit was cleared in the accepted
// context stays out, one cleared in the enclosing context comes back.
struct RawState {
  int min;
  int max;
  Values cleared;  // values of the original domain whose bit is clear
};

// Reads the variable's fields directly rather than its visible domain, since a value outside the
// bounds may still have its bit set. With no bitmap, cleared stays empty. It inherits the order of
// original, which must be sorted for the later binary searches.
RawState rawStateOf(CSint* v, const Values& original) {
  RawState state{v->min, v->max, {}};
  if (v->bits)
    for (int value : original)
      if (!tarn::bitPresent(v->bits, value)) state.cleared.push_back(value);
  return state;
}

// The domain of a variable of the given original domain after the restore
// of the enclosing context, from its raw states when that context was
// saved, when the accepted one was saved, and when it was accepted.
Values afterOuterRestore(const Values& original, const RawState& outer,
                         const RawState& inner, const RawState& accepted) {
  // Say the minimum is 1 at the outer save. If it was 2 at the inner save and 3 at the accept, it
  // returns to 1; if it was still 1 at the inner save, it stays at 3.
  int min = inner.min != outer.min ? outer.min : accepted.min;
  int max = inner.max != outer.max ? outer.max : accepted.max;
  Values result;
  for (int value : original) {
    if (value < min || value > max) continue;
    bool clearedBefore = contains(outer.cleared, value);
    // A value already clear at the inner save was removed in the enclosing context, so its bit
    // comes back; only bits cleared after that save stay out.
    bool clearedInAccepted = contains(accepted.cleared, value) && !contains(inner.cleared, value);
    if (!clearedBefore && !clearedInAccepted) result.push_back(value);
  }
  return result;
}

// Argument arrays of accepted postings, which may be read until cs_end.
std::vector<std::vector<CSint*>>& keptArguments() {
  static std::vector<std::vector<CSint*>> kept;
  return kept;
}

// Solutions reported by cs_findAll, which takes no user data.
std::vector<Values>* reported = nullptr;

// Takes the minimum as the value, which is right because the variables are fixed when a solution
// is reported. The tuple follows the order of the array given to cs_findAll.
void report(CSint** vars, int size) {
  Values tuple;
  for (int i = 0; i < size; i++) tuple.push_back(cs_getMin(vars[i]));
  reported->push_back(tuple);
}

// The order must match kOpNames, which is indexed by these values, and narrow draws from exactly
// six of them.
enum Op { EQ, NEQ, LE, GE, LT, GT };
const char* const kOpNames[] = {"cs_EQ", "cs_NEQ", "cs_LE", "cs_GE", "cs_LT", "cs_GT"};

// The reference meaning of an operation on a single value; narrow filters the intended domain with
// it while apply makes the real call.
bool keeps(Op op, int value, int k) {
  switch (op) {
    case EQ: return value == k;
    case NEQ: return value != k;
    case LE: return value <= k;
    case GE: return value >= k;
    case LT: return value < k;
    case GT: return value > k;
  }
  return false;
}

bool apply(Op op, CSint* v, int k) {
  switch (op) {
    case EQ: return cs_EQ(v, k);
    case NEQ: return cs_NEQ(v, k);
    case LE: return cs_LE(v, k);
    case GE: return cs_GE(v, k);
    case LT: return cs_LT(v, k);
    case GT: return cs_GT(v, k);
  }
  return false;
}

// Holds references to the constraint and options, which must outlive it. It must be built after
// check has saved its context, because entryLevel_ is read from the solver during construction.
class Checker {
 public:
  Checker(const Constraint& c, const Options& o)
      : c_(c), o_(o), random_(o.seed + static_cast<unsigned>(std::hash<std::string>{}(c.name))) {
    for (const Values& d : c.domains) inputs_.push_back(sortedUnique(d));
    // An empty list means one argument per variable, in order. An explicit list may repeat a
    // variable: {0, 1, 0} passes the first one twice.
    args_ = c.args;
    if (args_.empty())
      for (int i = 0; i < static_cast<int>(inputs_.size()); i++) args_.push_back(i);
    defines_ = static_cast<bool>(c.define);
  }

  // The order matters: fixedChecks collects the result values that computeSolutions combines with
  // the inputs, and checkFailedDefinitions needs the finished solutions. If the fixed checks are
  // off, a defining constraint starts with no candidates and gains them as the rounds see results.
  void run() {
    if (o_.fixedChecks) fixedChecks();
    computeSolutions();
    checkFailedDefinitions();
    for (int r = 0; r < o_.rounds && !failed_; r++) {
      // With accepts on, rounds 2, 5, 8 and so on take the accepting path. Since they alternate
      // between even and odd, both domain representations reach it.
      if (o_.accepts && r % 3 == 2) acceptedRound(r);
      else round(r);
    }
  }

 private:
  const Constraint& c_;
  const Options& o_;
  std::mt19937 random_;
  std::vector<Values> inputs_;      // sorted domain of each input variable
  std::vector<int> args_;           // argument -> variable
  bool defines_ = false;
  Values resultCandidates_;         // values the defined variable may take
  std::vector<Values> solutions_;   // over the variables, then the result
  std::vector<Values> failedTuples_;  // fixed inputs on which define gave null
  std::vector<std::string> log_;    // calls of the current round
  int entryLevel_ = tarn::g.marks.count;
  int walkBase_ = 3;                // levels above entryLevel_ below a walk's
  bool failed_ = false;

  int variableCount() const { return static_cast<int>(inputs_.size()) + (defines_ ? 1 : 0); }

  // Turns a tuple over variables into one over arguments before asking the relation. With args_
  // {0, 1, 0}, the tuple (4, 7) becomes (4, 7, 4), and a defined result is added last.
  bool holds(const Values& tuple) const {
    Values values;
    for (int a : args_) values.push_back(tuple[a]);
    if (defines_) values.push_back(tuple.back());
    return c_.relation(values);
  }

  std::string name(int j) const {
    if (j == static_cast<int>(inputs_.size())) return "r";
    return std::string("v").append(std::to_string(j));
  }

  // Reports only the first failure, with the calls that led to it, as later ones would mostly be
  // consequences. It does not throw or leave the caller, so callers still close their contexts and
  // loops watch failed_ to stop early.
  void fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    std::ostringstream s;
    s << c_.name << ": " << what << "\n  domains:";
    for (const Values& d : inputs_) s << " " << text(d);
    s << "\n  arguments:";
    for (int a : args_) s << " v" << a;
    s << "\n  calls:";
    for (const std::string& line : log_) s << "\n    " << line;
    ADD_FAILURE() << s.str();
  }

  // Propagation must have run to its end when a host call returns, on failure as well as on
  // success; otherwise leftover events would leak into the next call.
  void expectQueueIdle() {
    if (tarn::g.queueHead || tarn::g.nestingDepth != 0)
      fail("the event queue is not idle after a host call");
  }

  // Calls the posting function; for a defining constraint the result is
  // appended to vars.
  bool post(std::vector<CSint*>& vars, std::vector<CSint*>& args) {
    // The argument array belongs to the caller because the posted constraint may go on reading it
    // after this function returns.
    args.clear();
    for (int a : args_) args.push_back(vars[a]);
    if (!defines_) {
      bool ok = c_.post(args.data());
      log_.push_back("post -> " + std::to_string(ok));
      return ok;
    }
    // Clears the error first, so that the code read after a null result belongs to this call.
    cs_initErr();
    CSint* result = c_.define(args.data());
    log_.push_back(std::string("define -> ") + (result ? text(domainOf(result)) : "null"));
    if (!result) {
      // Null is acceptable for an overflow only if no combination of current input values has a
      // representable result. At this point vars still holds just the inputs, as anyResult
      // expects.
      bool overflowed = c_.hasResult && cs_getErr() == CS_ERR_OVERFLOW && !anyResult(vars);
      if (!c_.nullWhenFailed && !overflowed) fail("the defining function returned null");
      return false;
    }
    vars.push_back(result);
    return true;
  }

  // Whether some tuple of the inputs' current values has a 32-bit result.
  bool anyResult(const std::vector<CSint*>& vars) {
    bool any = false;
    Values values(args_.size());
    // A lambda cannot name itself, so it receives itself as a parameter in order to recurse. The
    // search stops at the first tuple that has a result.
    auto visit = [&](auto& self, size_t j, Values& tuple) -> void {
      if (any) return;
      if (j == inputs_.size()) {
        for (size_t i = 0; i < args_.size(); i++) values[i] = tuple[args_[i]];
        any = c_.hasResult(values);
        return;
      }
      for (int value : domainOf(vars[j])) {
        tuple[j] = value;
        self(self, j + 1, tuple);
      }
    };
    Values tuple(inputs_.size());
    visit(visit, 0, tuple);
    return any;
  }

  // Walks the product of the original domains, with the last variable changing fastest, and stops
  // once a failure is recorded. The work grows with the product of the domain sizes.
  template <typename F>
  void forEachInputTuple(F f) {
    Values tuple(inputs_.size());
    auto visit = [&](auto& self, size_t j) -> void {
      if (failed_) return;
      if (j == inputs_.size()) return f(tuple);
      for (int value : inputs_[j]) {
        tuple[j] = value;
        self(self, j + 1);
      }
    };
    visit(visit, 0);
  }

  void computeSolutions() {
    solutions_.clear();
    forEachInputTuple([&](const Values& tuple) {
      if (!defines_) {
        if (holds(tuple)) solutions_.push_back(tuple);
        return;
      }
      Values extended = tuple;
      // A placeholder for the result slot, overwritten by each candidate value below.
      extended.push_back(0);
      for (int value : resultCandidates_) {
        extended.back() = value;
        if (holds(extended)) solutions_.push_back(extended);
      }
    });
  }

  // Posting on fixed arguments, as variables fixed by cs_EQ and as constants.
  void fixedChecks() {
    std::vector<CSint*> fixedVars;
    // Created once, outside the contexts opened per tuple, so each restore must hand them back
    // whole for the next tuple's cs_EQ to succeed.
    for (const Values& d : inputs_) fixedVars.push_back(makeVariable(d, false));
    std::set<int> candidates;
    forEachInputTuple([&](const Values& tuple) {
      for (bool constants : {false, true}) {
        log_.clear();
        cs_saveContext();
        std::vector<CSint*> vars;
        for (size_t j = 0; j < tuple.size(); j++) {
          CSint* v = constants ? CSINT(tuple[j]) : fixedVars[j];
          if (!constants && !cs_EQ(v, tuple[j])) fail("cs_EQ to a value of the domain failed");
          vars.push_back(v);
          log_.push_back(name(static_cast<int>(j)) + " = " + std::to_string(tuple[j]) +
                         (constants ? " (constant)" : ""));
        }
        std::vector<CSint*> args;
        bool ok = post(vars, args);
        expectQueueIdle();
        if (!defines_ && ok != holds(tuple))
          fail(ok ? "posting on a non-solution succeeded" : "posting on a solution failed");
        if (defines_ && ok) checkFixedResult(tuple, vars.back(), candidates);
        // Judged later by checkFailedDefinitions: whether a result value exists is known only when
        // candidates from the other tuples have been gathered.
        if (defines_ && !ok) failedTuples_.push_back(tuple);
        cs_restoreContext();
      }
    });
    resultCandidates_.assign(candidates.begin(), candidates.end());
  }

  // A definition may fail on fixed inputs only when no result value makes
  // them a solution.
  void checkFailedDefinitions() {
    for (const Values& tuple : failedTuples_) {
      for (const Values& s : solutions_) {
        // The solution has one extra entry for the result; the comparison covers just the input
        // part.
        if (!std::equal(tuple.begin(), tuple.end(), s.begin())) continue;
        log_ = {"fixed inputs " + text(tuple), "define -> null"};
        return fail("the definition failed on fixed inputs with the solution " + text(s));
      }
    }
  }

  void checkFixedResult(const Values& tuple, CSint* result, std::set<int>& candidates) {
    Values extended = tuple;
    extended.push_back(0);
    // The result need not be fixed although the inputs are. Each value still in its domain is
    // tried in a context of its own, and the accepted ones become candidates.
    for (int value : domainOf(result)) {
      extended.back() = value;
      cs_saveContext();
      bool ok = cs_EQ(result, value);
      cs_restoreContext();
      if (ok != holds(extended)) {
        log_.push_back("cs_EQ(r, " + std::to_string(value) + ") -> " + std::to_string(ok));
        fail(ok ? "the result takes a value the relation excludes"
                : "the result cannot take a value the relation allows");
      }
      if (ok) candidates.insert(value);
    }
  }

  // Before a defining constraint is posted, intended has no entry for its
  // result yet, which then counts as unconstrained.
  bool consistent(const Values& tuple, const std::vector<Values>& intended) const {
    // Stops at the shorter of the two lists, so a tuple with a result can be tested against
    // intended domains for the inputs alone.
    for (size_t j = 0; j < tuple.size() && j < intended.size(); j++)
      if (!contains(intended[j], tuple[j])) return false;
    return true;
  }

  bool anySolution(const std::vector<Values>& intended) const {
    for (const Values& s : solutions_)
      if (consistent(s, intended)) return true;
    return false;
  }

  // Domains lie within what the host's narrowings left, and keep every
  // value of every solution within those.
  void checkDomains(const std::vector<CSint*>& vars, const std::vector<Values>& intended) {
    // Needs one intended entry per variable, in the same order, including the defined result.
    std::vector<Values> actual;
    bool allFixed = true;
    for (size_t j = 0; j < vars.size(); j++) {
      actual.push_back(domainOf(vars[j]));
      const Values& d = actual.back();
      // The empty test comes first because front and back are undefined on an empty vector.
      if (d.empty() || cs_getMin(vars[j]) != d.front() || cs_getMax(vars[j]) != d.back())
        return fail("the bounds of " + name(static_cast<int>(j)) + " disagree with its domain " +
                    text(d));
      for (int value : d)
        if (!contains(intended[j], value))
          return fail(name(static_cast<int>(j)) + " holds " + std::to_string(value) +
                      " that a narrowing removed");
      allFixed = allFixed && d.size() == 1;
    }
    for (const Values& s : solutions_) {
      if (!consistent(s, intended)) continue;
      for (size_t j = 0; j < s.size(); j++)
        if (!contains(actual[j], s[j]))
          return fail(name(static_cast<int>(j)) + " lost " + std::to_string(s[j]) +
                      ", which belongs to the solution " + text(s));
    }
    // A constraint may supply a stronger condition on its propagation; it sees the arguments in
    // posting order, then the result, and an empty string means it holds.
    if (c_.promise) {
      std::vector<CSint*> args;
      for (int a : args_) args.push_back(vars[a]);
      if (defines_) args.push_back(vars.back());
      std::string broken = c_.promise(args.data());
      if (!broken.empty()) return fail("propagation broke its promise: " + broken);
    }
    // Once nothing is left to choose, propagation has no excuse for missing a violation, so the
    // single remaining tuple must be a solution.
    if (allFixed) {
      Values tuple;
      for (const Values& d : actual) tuple.push_back(d[0]);
      if (!consistent(tuple, intended) || !holds(tuple))
        fail("every variable is fixed, to the non-solution " + text(tuple));
    }
  }

  void enumerate(const std::vector<CSint*>& vars, size_t j, Values& tuple,
                 std::set<Values>& found) {
    if (j == vars.size()) {
      found.insert(tuple);
      return;
    }
    // Loops over a copy of the domain, since cs_EQ changes it. The context is restored after a
    // failed cs_EQ too, because the failure may have left partial changes.
    for (int value : domainOf(vars[j])) {
      cs_saveContext();
      if (cs_EQ(vars[j], value)) {
        tuple[j] = value;
        enumerate(vars, j + 1, tuple, found);
      }
      cs_restoreContext();
    }
  }

  // Labelling every variable under nested contexts finds exactly the
  // solutions within the current domains, and leaves the domains as found.
  void checkEnumeration(const std::vector<CSint*>& vars, const std::vector<Values>& intended) {
    std::vector<Snapshot> before = snapshots(vars);
    std::set<Values> found;
    Values tuple(vars.size());
    enumerate(vars, 0, tuple, found);
    for (const Values& s : solutions_) {
      if (consistent(s, intended) && !found.count(s))
        return fail("labelling misses the solution " + text(s));
    }
    for (const Values& f : found) {
      if (!consistent(f, intended) || !holds(f))
        return fail("labelling accepts the non-solution " + text(f));
    }
    if (snapshots(vars) != before) return fail("labelling did not restore the domains");
    // Here found has already been shown to equal the expected solutions, so it can serve as the
    // reference for cs_findAll.
    checkFindAll(vars, found, before);
  }

  // cs_findAll reports each of the same solutions once and returns with the
  // domains and the context level as they were.
  void checkFindAll(std::vector<CSint*> vars, const std::set<Values>& expected,
                    const std::vector<Snapshot>& before) {
    std::vector<Values> found;
    reported = &found;
    int level = tarn::g.marks.count;
    bool any = cs_findAll(vars.data(), static_cast<int>(vars.size()), cs_findFreeVar, report);
    reported = nullptr;
    // A set would hide repeated reports, so its size is compared with the raw list before the
    // contents are.
    std::set<Values> distinct(found.begin(), found.end());
    if (distinct.size() != found.size()) return fail("cs_findAll reports a solution twice");
    if (distinct != expected) {
      for (const Values& s : expected)
        if (!distinct.count(s)) return fail("cs_findAll misses the solution " + text(s));
      for (const Values& f : distinct)
        if (!expected.count(f)) return fail("cs_findAll reports the non-solution " + text(f));
    }
    if (any != !found.empty()) fail("cs_findAll's result disagrees with its reports");
    if (tarn::g.marks.count != level) fail("cs_findAll changed the context level");
    if (snapshots(vars) != before) fail("cs_findAll did not restore the domains");
  }

  std::vector<Snapshot> snapshots(const std::vector<CSint*>& vars) {
    std::vector<Snapshot> result;
    for (CSint* v : vars) result.push_back(snapshotOf(v));
    return result;
  }

  void expectRestored(const std::vector<CSint*>& vars, const std::vector<Snapshot>& before,
                      const char* how) {
    std::vector<Snapshot> now = snapshots(vars);
    for (size_t j = 0; j < vars.size(); j++) {
      if (now[j] == before[j]) continue;
      return fail(std::string(how) + " left " + name(static_cast<int>(j)) + " as " +
                  text(now[j].values) + " (min " + std::to_string(now[j].min) + ", max " +
                  std::to_string(now[j].max) + ", " + std::to_string(now[j].nbElements) +
                  " values) instead of " + text(before[j].values));
    }
  }

  // A random narrowing of a random variable, with the domain the host asks for.
  bool narrow(const std::vector<CSint*>& vars, std::vector<Values>& intended) {
    int j = static_cast<int>(random_() % vars.size());
    // Draws from the original domain rather than the current one, so values already removed and
    // narrowings without effect also occur.
    const Values& pool = j < static_cast<int>(inputs_.size()) ? inputs_[j] : resultCandidates_;
    Values choices = pool.empty() ? domainOf(vars[j]) : pool;
    if (choices.front() > INT_MIN) choices.push_back(choices.front() - 1);
    if (choices.back() < INT_MAX) choices.push_back(choices.back() + 1);
    int k = choices[random_() % choices.size()];
    Op op = static_cast<Op>(random_() % 6);
    // No int lies above INT_MAX or below INT_MIN, so these two draws are replaced by NEQ.
    if ((op == GT && k == INT_MAX) || (op == LT && k == INT_MIN)) op = NEQ;
    Values kept;
    // Filters the previous intended values, not the real domain; otherwise values wrongly pruned
    // by propagation would vanish from the reference too.
    for (int value : intended[j])
      if (keeps(op, value, k)) kept.push_back(value);
    bool ok = apply(op, vars[j], k);
    log_.push_back(std::string(kOpNames[op]) + "(" + name(j) + ", " + std::to_string(k) +
                   ") -> " + std::to_string(ok));
    expectQueueIdle();
    intended[j] = kept;
    if (!ok && anySolution(intended)) fail("a narrowing failed although a solution remains");
    return ok;
  }

  // What the variables and the intended domains were just before one save, for comparison when
  // that context is restored.
  struct Level {
    std::vector<Snapshot> snapshot;
    std::vector<Values> intended;
  };

  void push(std::vector<Level>& stack, const std::vector<CSint*>& vars,
            const std::vector<Values>& intended) {
    stack.push_back({snapshots(vars), intended});
    int level = cs_saveContext();
    log_.push_back("cs_saveContext() -> " + std::to_string(level));
  }

  // Restores down to and including stack[index].
  void restoreTo(std::vector<Level>& stack, size_t index, const std::vector<CSint*>& vars,
                 std::vector<Values>& intended) {
    // Above the entry level: the round's context, the posting's context
    // (unless it was accepted), then one per walk level.
    int level = entryLevel_ + walkBase_ + static_cast<int>(index);
    if (index + 1 == stack.size()) {
      cs_restoreContext();
      log_.push_back("cs_restoreContext()");
    } else {
      cs_restoreContextUntil(level);
      log_.push_back("cs_restoreContextUntil(" + std::to_string(level) + ")");
    }
    intended = stack[index].intended;
    // Compares before the stack shrinks, because the resize destroys the level that holds the
    // snapshot.
    expectRestored(vars, stack[index].snapshot, "a restore");
    stack.resize(index);
  }

  // Below the depth limit about a quarter of the steps save; at the limit those draws restore or
  // forget instead. Most other steps narrow and then check the domains.
  void walk(const std::vector<CSint*>& vars, std::vector<Values>& intended) {
    std::vector<Level> stack;
    for (int step = 0; step < o_.steps && !failed_; step++) {
      unsigned roll = random_() % 100;
      if (static_cast<int>(stack.size()) < o_.maxDepth && roll < 25) {
        push(stack, vars, intended);
      } else if (!stack.empty() && roll < 45) {
        unsigned how = random_() % 5;
        if (how == 0) {
          // Forgetting drops the restore point but keeps the narrowings, so intended stays as it
          // is; a later restore of an enclosing level must undo them as well.
          cs_forgetSaveContext();
          log_.push_back("cs_forgetSaveContext()");
          stack.pop_back();
        } else {
          size_t index = how == 1 ? random_() % stack.size() : stack.size() - 1;
          restoreTo(stack, index, vars, intended);
        }
      } else {
        // A narrowing may fail, and only a restore makes the store usable again, so there must be
        // a level to return to.
        if (stack.empty()) push(stack, vars, intended);
        if (!narrow(vars, intended)) {
          restoreTo(stack, stack.size() - 1, vars, intended);
          continue;
        }
        checkDomains(vars, intended);
        // Enumeration costs far more than a domain check, so it runs after about one successful
        // narrowing in eight.
        if (random_() % 8 == 0) checkEnumeration(vars, intended);
      }
    }
    if (!stack.empty()) restoreTo(stack, 0, vars, intended);
  }

  // Values a defined result took that fixed inputs never gave it.
  void addResultCandidates(const Values& extra) {
    std::set<int> merged(resultCandidates_.begin(), resultCandidates_.end());
    merged.insert(extra.begin(), extra.end());
    // The merged set contains the old candidates, so an equal size means nothing new was found and
    // the solutions still stand.
    if (merged.size() == resultCandidates_.size()) return;
    resultCandidates_.assign(merged.begin(), merged.end());
    computeSolutions();
  }

  std::vector<RawState> rawStates(const std::vector<CSint*>& vars) {
    std::vector<RawState> states;
    // Covers the inputs only; vars may already hold a defined result, which has no original
    // domain.
    for (size_t j = 0; j < inputs_.size(); j++) states.push_back(rawStateOf(vars[j], inputs_[j]));
    return states;
  }

  // Narrows up to count times at random; false when a narrowing failed.
  bool narrowSome(int count, const std::vector<CSint*>& vars, std::vector<Values>& intended) {
    for (int i = 0; i < count && !failed_; i++)
      if (!narrow(vars, intended)) return false;
    return !failed_;
  }

  // save (round); save (outer); narrowings; save; post; narrowings; accept;
  // narrowings; restore (outer). The domains the restore leaves (worked
  // out from the raw states) are then the store the accepted constraint
  // must be exact on, through the usual checks and a walk. A posting is
  // only accepted where a solution is left, so that no constraint that
  // stays for good makes later stores inconsistent.
  void acceptedRound(int r) {
    log_.clear();
    log_.push_back("round " + std::to_string(r) + ", posting accepted");
    int level = cs_saveContext();
    std::vector<CSint*> vars;
    for (const Values& d : inputs_) vars.push_back(makeVariable(d, r % 2 == 1));
    std::vector<Values> intended = inputs_;
    // The variables exist before this save, so restoring the outer context undoes their changes
    // but not their creation.
    log_.push_back("cs_saveContext() -> " + std::to_string(cs_saveContext()));
    std::vector<RawState> outer = rawStates(vars);
    if (narrowSome(static_cast<int>(random_() % 3), vars, intended)) acceptInside(vars, intended, outer);
    // Unwinds whatever acceptInside left open, which is why it can return early without closing
    // contexts.
    cs_restoreContextUntil(level);
  }

  void acceptInside(std::vector<CSint*>& vars, std::vector<Values>& intended,
                    const std::vector<RawState>& outer) {
    log_.push_back("cs_saveContext() -> " + std::to_string(cs_saveContext()));
    // Taken before posting, so changes made by the posting's own propagation count as made in the
    // accepted context.
    std::vector<RawState> inner = rawStates(vars);
    std::vector<CSint*>& args = keptArguments().emplace_back();
    bool ok = post(vars, args);
    expectQueueIdle();
    if (!ok) {
      if (anySolution(intended) && !failed_) fail("posting failed although a solution exists");
      return;
    }
    // The candidates must be extended before they are copied into intended, or values of this
    // result would look like ones a narrowing removed.
    if (defines_) addResultCandidates(domainOf(vars.back()));
    if (defines_) intended.push_back(resultCandidates_);
    if (!narrowSome(static_cast<int>(random_() % 3), vars, intended)) return;
    std::vector<Values> restored;
    std::vector<RawState> accepted = rawStates(vars);
    for (size_t j = 0; j < inputs_.size(); j++)
      restored.push_back(afterOuterRestore(inputs_[j], outer[j], inner[j], accepted[j]));
    // The result, made in the accepted context, keeps what it has.
    if (defines_) restored.push_back(domainOf(vars.back()));
    if (!anySolution(restored)) return;
    cs_acceptContext();
    log_.push_back("cs_acceptContext()");
    // This narrowing happens in the outer context and is undone by the restore below, so its
    // outcome is ignored and restored is not recomputed.
    if (random_() % 2) narrowSome(1, vars, intended);
    cs_restoreContext();
    log_.push_back("cs_restoreContext() -> the domains " + texts(restored));
    expectQueueIdle();
    if (tarn::storeKnownFailed()) return fail("the store is marked failed after the restore");
    // Accepting removed the posting's level, so the walk's contexts start one lower until this is
    // set back.
    walkBase_ = 2;
    checkDomains(vars, restored);
    if (!failed_) checkEnumeration(vars, restored);
    if (!failed_) walk(vars, restored);
    walkBase_ = 3;
  }

  static std::string texts(const std::vector<Values>& domains) {
    std::string s;
    for (const Values& d : domains) s += (s.empty() ? "" : " ") + text(d);
    return s;
  }

  void round(int r) {
    log_.clear();
    log_.push_back("round " + std::to_string(r));
    int level = cs_saveContext();
    std::vector<CSint*> vars;
    for (const Values& d : inputs_) vars.push_back(makeVariable(d, r % 2 == 1));
    std::vector<Snapshot> fresh = snapshots(vars);
    std::vector<Values> intended = inputs_;
    // The first two rounds post on untouched domains, once with intervals created as such and once
    // from value lists; later rounds may narrow up to twice beforehand.
    int before = r < 2 ? 0 : static_cast<int>(random_() % 3);
    for (int i = 0; i < before && !failed_; i++) {
      if (!narrow(vars, intended)) {
        cs_restoreContextUntil(level);
        return;
      }
    }
    cs_saveContext();
    // Lives until the end of the round, so it outlasts the posting, which is undone by the restore
    // further down.
    std::vector<CSint*> args;
    bool ok = post(vars, args);
    expectQueueIdle();
    if (defines_ && ok) {
      addResultCandidates(domainOf(vars.back()));
      intended.push_back(resultCandidates_);
    }
    if (!ok) {
      if (anySolution(intended)) fail("posting failed although a solution exists");
    } else if (!failed_) {
      checkDomains(vars, intended);
      if (!failed_) checkEnumeration(vars, intended);
      if (!failed_) walk(vars, intended);
    }
    cs_restoreContextUntil(level);
    // The result was made after the snapshots were taken and has no entry in fresh, so it must go
    // before the comparison by index.
    if (defines_ && ok) vars.pop_back();
    expectRestored(vars, fresh, "restoring the round");
  }
};

}  // namespace

// The assertions return from the function, so they come before the context is saved. The last
// restore goes by level, which also closes contexts a broken run left open.
void check(const Constraint& constraint, const Options& options) {
  ASSERT_TRUE(constraint.relation) << constraint.name;
  ASSERT_NE(static_cast<bool>(constraint.post), static_cast<bool>(constraint.define))
      << constraint.name << ": give either post or define";
  ASSERT_FALSE(constraint.domains.empty());
  for (const Values& d : constraint.domains) ASSERT_FALSE(d.empty()) << constraint.name;
  int level = cs_saveContext();
  Checker(constraint, options).run();
  EXPECT_EQ(tarn::g.marks.count, level) << constraint.name << ": contexts left open";
  cs_restoreContextUntil(level);
}

// Mixes a single value, intervals, gaps and negative numbers with domains at both ends of int,
// where careless arithmetic overflows.
const std::vector<Values>& catalogue() {
  static const std::vector<Values> domains = {
      {0},
      {-1, 0, 1},
      {-2, 0, 3},
      {1, 2, 3, 4},
      {-3, -2},
      {2, 5, 6},
      {INT_MAX - 2, INT_MAX},
      {INT_MIN, INT_MIN + 1, INT_MIN + 3},
  };
  return domains;
}

// Leaves out the domains at the ends of int and adds a wider one with gaps.
const std::vector<Values>& smallCatalogue() {
  static const std::vector<Values> domains = {
      {0}, {-1, 0, 1}, {-2, 0, 3}, {1, 2, 3, 4}, {-3, -2}, {2, 5, 6}, {-5, -1, 2, 7},
  };
  return domains;
}

// Concentrates on both ends of int, with and without gaps, plus two ordinary domains to combine
// them with.
const std::vector<Values>& endsCatalogue() {
  static const std::vector<Values> domains = {
      {INT_MIN},
      {INT_MIN, INT_MIN + 1},
      {INT_MIN, INT_MIN + 2, INT_MIN + 3},
      {INT_MIN + 1, INT_MIN + 3},
      {INT_MAX},
      {INT_MAX - 1, INT_MAX},
      {INT_MAX - 3, INT_MAX - 2, INT_MAX},
      {INT_MAX - 3, INT_MAX - 1},
      {-1, 0, 2},
      {1, 2},
  };
  return domains;
}

// Formats values for the failure messages: 1 and 2 give "{1, 2}", and an empty list gives "{}".
std::string text(const Values& values) {
  std::string s = "{";
  for (size_t i = 0; i < values.size(); i++) s += (i ? ", " : "") + std::to_string(values[i]);
  return s + "}";
}

}  // namespace bruteforce
