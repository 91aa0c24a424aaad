// Random walks over contexts: saves, restores, accepts and forgets, with
// their Until and All forms, interleaved with postings (relations,
// all-different, and sums that define a new variable, offset copies by a
// constant among them) and narrowings over
// tiny domains, small or at the ends of the 32-bit range. The walk keeps its own record of which constraints are in
// force (posted and not restored away, or made permanent by an accept) and
// checks, at every step:
//   - every element count equals the size of the domain its bounds and bits
//     describe;
//   - cs_findAll in a fresh context reports exactly the assignments of the
//     current domains that satisfy the constraints in force;
//   - a failed posting or narrowing left no such assignment;
//   - a restore brings every domain back exactly as it was at the save, or,
//     when something inside was accepted, to a subset of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/fixture.h"

namespace {

using Values = std::vector<int>;
using Domains = std::vector<Values>;

enum Kind { LE, LT, NEQ, EQ, ALLNEQ, ADD, SUB };

struct Posted {
  Kind kind;
  std::vector<int> args;  // variable indices; for ADD and SUB the last is
                          // the variable the sum defined
};

bool holds(const Posted& c, const Values& a) {
  const std::vector<int>& i = c.args;
  switch (c.kind) {
    case LE: return a[i[0]] <= a[i[1]];
    case LT: return a[i[0]] < a[i[1]];
    case NEQ: return a[i[0]] != a[i[1]];
    case EQ: return a[i[0]] == a[i[1]];
    case ALLNEQ:
      for (size_t p = 0; p < i.size(); p++)
        for (size_t q = p + 1; q < i.size(); q++)
          if (a[i[p]] == a[i[q]]) return false;
      return true;
    case ADD: return int64_t{a[i[2]]} == int64_t{a[i[0]]} + a[i[1]];
    case SUB: return int64_t{a[i[2]]} == int64_t{a[i[0]]} - a[i[1]];
  }
  return false;
}

struct Frame {
  std::vector<Posted> posted;  // constraints posted since the save
  Domains atSave;              // the domains when the context was saved
  bool accepted = false;       // something inside was accepted since
};

std::set<Values> reported;
void collect(CSint** vars, int size) {
  Values a;
  for (int i = 0; i < size; i++) a.push_back(cs_getValue(vars[i]));
  reported.insert(a);
}

class Walk {
 public:
  Walk(unsigned seed, bool withAccept, bool ends = false)
      : rng_(seed), withAccept_(withAccept) {
    const Domains small = {{0, 1, 2, 3}, {1, 3, 4}, {-1, 0, 1, 2}, {0, 2},
                           {2, 3}, {0, 1, 2, 3, 4}, {1, 2, 4}};
    const Domains large = {{INT_MAX - 3, INT_MAX - 2, INT_MAX}, {INT_MAX - 1, INT_MAX},
                           {INT_MIN, INT_MIN + 2}, {INT_MIN + 1, INT_MIN + 2, INT_MIN + 3},
                           {-1, 0, 2}, {INT_MAX - 2, INT_MAX - 1}};
    const Domains& catalogue = ends ? large : small;
    for (int i = 0; i < 4; i++) {
      Values d = catalogue[pick(catalogue.size())];
      vars_.push_back(fromValues(d));
      created_.push_back(d);
    }
    frames_.push_back({});
  }

  // Runs up to steps random operations; stops early when a failure leaves
  // nothing to restore.
  void run(int steps) {
    for (int s = 0; s < steps && !::testing::Test::HasFailure(); s++) {
      if (!step()) return;
      checkpoint();
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  int level() const { return static_cast<int>(frames_.size()) - 1; }

  // Read value by value, not through the counts that checkpoint checks.
  Domains domains() const {
    Domains d;
    for (CSint* v : vars_) {
      Values values;
      for (int64_t a = cs_getMin(v); a <= cs_getMax(v); a++)
        if (cs_isIn(v, static_cast<int>(a))) values.push_back(static_cast<int>(a));
      d.push_back(values);
    }
    return d;
  }

  std::vector<Posted> inForce() const {
    std::vector<Posted> all;
    for (const Frame& f : frames_) all.insert(all.end(), f.posted.begin(), f.posted.end());
    return all;
  }

  // Every assignment of d satisfying every constraint of cs.
  static std::set<Values> solutions(const Domains& d, const std::vector<Posted>& cs) {
    std::set<Values> found;
    Values a(d.size());
    auto walk = [&](auto& self, size_t i) -> void {
      if (i == d.size()) {
        for (const Posted& c : cs)
          if (!holds(c, a)) return;
        found.insert(a);
        return;
      }
      for (int v : d[i]) {
        a[i] = v;
        self(self, i + 1);
      }
    };
    walk(walk, 0);
    return found;
  }

  void log(const std::string& what) { trace_ += what + "; "; }

  // A random level from 1 to the current one.
  int anyLevel() { return 1 + static_cast<int>(pick(static_cast<size_t>(level()))); }

  bool step() {
    size_t op = pick(withAccept_ ? 15 : 10);
    if (op >= 13) return acceptedPosting();
    if (op >= 5 && level() == 0) op = 4;  // nothing to close: save
    switch (op) {
      case 0: case 1: return post();
      case 2: case 3: return narrow();
      case 4: save(); return true;
      case 5: restoreTo(level(), "restore"); return true;
      case 6: restoreTo(anyLevel(), "restoreUntil"); return true;
      case 7: restoreTo(1, "restoreAll"); return true;
      case 8: restoreTo(level(), "restoreAndSave"); return true;
      case 9: forgetTo(pick(2) ? level() : anyLevel()); return true;
      case 10: acceptTo(level()); return true;
      case 11: acceptTo(anyLevel()); return true;
      default: acceptTo(1); return true;
    }
  }

  // save (A); narrowings, often fixing; save (C); a posting; maybe a
  // narrowing; accept; maybe a narrowing; restore (A). The posting then
  // stays for good over domains that got values back since it was made.
  // A failure restores the innermost context and ends the pattern there.
  bool acceptedPosting() {
    save();
    const int outer = level();
    for (size_t i = 0, n = 1 + pick(2); i < n; i++)
      if (!narrow(pick(3) != 0)) return false;
    if (level() < outer) return true;
    save();
    const int inner = level();
    if (!post()) return false;
    if (level() < inner) return true;
    if (pick(2) && (!narrow() || level() < inner)) return level() > 0;
    acceptTo(inner);
    if (pick(2) && (!narrow() || level() < outer)) return level() > 0;
    restoreTo(outer, "restore");
    return true;
  }

  void save() {
    log("save");
    Frame f;
    f.atSave = domains();
    frames_.push_back(f);
    ASSERT_EQ(cs_saveContext(), level()) << trace_;
  }

  // Undoes the contexts from the innermost down to the one at target, by
  // the call named: "restore" (the innermost only), "restoreUntil",
  // "restoreAll" (target 1) or "restoreAndSave" (the innermost, reopened).
  void restoreTo(int target, const std::string& call) {
    log(call + " " + std::to_string(target));
    if (call == "restore") cs_restoreContext();
    else if (call == "restoreAll") cs_restoreAll();
    else if (call == "restoreAndSave") cs_restoreAndSaveContext();
    else cs_restoreContextUntil(target);
    bool accepted = false;
    for (int l = target; l <= level(); l++) accepted = accepted || frames_[l].accepted;
    Domains atSave = frames_[target].atSave;
    frames_.resize(target);
    expectLevel(call == "restoreAndSave" ? level() + 1 : level());
    Domains now = domains();
    for (size_t i = 0; i < now.size(); i++) {
      if (atSave[i].empty()) continue;
      if (!accepted) {
        EXPECT_EQ(now[i], atSave[i]) << "variable " << i << " after " << trace_;
      } else {
        EXPECT_TRUE(std::includes(atSave[i].begin(), atSave[i].end(), now[i].begin(),
                                  now[i].end()))
            << "variable " << i << " after " << trace_;
      }
    }
    if (call == "restoreAndSave") frames_.push_back({{}, now, false});
  }

  void expectLevel(int expected) {
    EXPECT_EQ(cs_saveContext(), expected + 1) << trace_;
    cs_forgetSaveContext();
  }

  void forgetTo(int target) {
    log("forgetUntil " + std::to_string(target));
    if (target == level()) cs_forgetSaveContext();
    else cs_forgetSaveContextUntil(target);
    bool accepted = false;
    std::vector<Posted> posted;
    while (level() >= target) {
      accepted = accepted || frames_.back().accepted;
      posted.insert(posted.end(), frames_.back().posted.begin(), frames_.back().posted.end());
      frames_.pop_back();
    }
    Frame& top = frames_.back();
    top.posted.insert(top.posted.end(), posted.begin(), posted.end());
    top.accepted = top.accepted || accepted;
  }

  // Makes the contexts from the innermost down to target permanent.
  void acceptTo(int target) {
    log("acceptUntil " + std::to_string(target));
    if (target == level()) cs_acceptContext();
    else if (target == 1) cs_acceptAll();
    else cs_acceptContextUntil(target);
    while (level() >= target) {
      frames_[0].posted.insert(frames_[0].posted.end(), frames_.back().posted.begin(),
                               frames_.back().posted.end());
      frames_.pop_back();
    }
    for (size_t i = 1; i < frames_.size(); i++) frames_[i].accepted = true;
    expectLevel(target - 1);
  }

  // A failure must be sound: nothing within the domains before the call
  // satisfied the constraints in force and the new one. Then the innermost
  // context is restored; at level 0 the walk ends.
  bool failed(const Domains& before, const std::vector<Posted>& cs) {
    EXPECT_TRUE(solutions(before, cs).empty()) << "a failure with solutions: " << trace_;
    if (level() == 0) return false;
    restoreTo(level(), "restore");
    return true;
  }

  bool post() {
    Posted c{static_cast<Kind>(pick(7)), {}};
    if ((c.kind == ADD || c.kind == SUB) && vars_.size() > 5) c.kind = ALLNEQ;
    if (c.kind == ADD || c.kind == SUB) return postSum(c);
    if (c.kind == ALLNEQ) {
      size_t n = 1 + pick(4);
      for (size_t i = 0; i < n; i++) c.args.push_back(static_cast<int>(pick(vars_.size())));
    } else {
      c.args = {static_cast<int>(pick(vars_.size())), static_cast<int>(pick(vars_.size()))};
    }
    std::string text = "post " + std::to_string(c.kind);
    for (int i : c.args) text.append(" ").append(std::to_string(i));
    log(text);
    Domains before = domains();
    std::vector<Posted> cs = inForce();
    cs.push_back(c);
    frames_.back().posted.push_back(c);
    CSint* x = vars_[c.args[0]];
    CSint* y = c.args.size() > 1 ? vars_[c.args[1]] : nullptr;
    bool ok = false;
    switch (c.kind) {
      case LE: ok = cs_Le(x, y); break;
      case LT: ok = cs_Lt(x, y); break;
      case NEQ: ok = cs_Neq(x, y); break;
      case EQ: ok = cs_Eq(x, y); break;
      case ALLNEQ: {
        arrays_.emplace_back();
        for (int i : c.args) arrays_.back().push_back(vars_[i]);
        ok = cs_AllNeq(arrays_.back().data(), static_cast<int>(c.args.size()));
        break;
      }
      case ADD:
      case SUB:
        break;  // postSum
    }
    return ok || failed(before, cs);
  }

  // A sum defines one more variable, which survives any restore with the
  // domain its creation gave it. A sum with no 32-bit value for any pair is
  // refused as an overflow, with nothing posted.
  bool postSum(Posted c) {
    const int first = operand();
    const int second = pick(2) ? operand() : constant();
    c.args = {first, second, static_cast<int>(vars_.size())};
    log(std::string(c.kind == ADD ? "add " : "sub ") + std::to_string(c.args[0]) + " " +
        std::to_string(c.args[1]));
    Domains before = domains();
    before.push_back(sums(c.kind, before[c.args[0]], before[c.args[1]]));
    std::vector<Posted> cs = inForce();
    cs.push_back(c);
    cs_initErr();
    CSint* x = vars_[c.args[0]];
    CSint* y = vars_[c.args[1]];
    CSint* z = c.kind == ADD ? cs_Add(x, y) : cs_Sub(x, y);
    if (!z && cs_getErr() == CS_ERR_OVERFLOW) return true;
    if (!z) return failed(before, cs);
    frames_.back().posted.push_back(c);
    vars_.push_back(z);
    created_.push_back(sums(c.kind, created_[c.args[0]], created_[c.args[1]]));
    // What z comes back to in the contexts open before it is its creation's
    // business: their restores do not check it.
    for (Frame& f : frames_) f.atSave.push_back({});
    return true;
  }

  // A constant created for a sum, which then makes an offset copy of its
  // other operand, as models write their diagonals; every constant stays
  // what its creation made it.
  int constant() {
    const int value = static_cast<int>(pick(5)) - 2;
    log("constant " + std::to_string(value));
    vars_.push_back(CSINT(value));
    created_.push_back({value});
    for (Frame& f : frames_) f.atSave.push_back({});
    return static_cast<int>(vars_.size()) - 1;
  }

  // An operand of a sum: often one that is fixed, maybe only inside a
  // context, where a sum is most easily taken for a constant.
  int operand() {
    std::vector<int> fixed;
    for (size_t i = 0; i < vars_.size(); i++)
      if (!cs_isFree(vars_[i])) fixed.push_back(static_cast<int>(i));
    if (!fixed.empty() && pick(3) != 0) return fixed[pick(fixed.size())];
    return static_cast<int>(pick(vars_.size()));
  }

  // The 32-bit values of a + b (or a - b) over the given domains.
  static Values sums(Kind kind, const Values& xs, const Values& ys) {
    std::set<int> found;
    for (int a : xs)
      for (int b : ys) {
        int64_t r = kind == ADD ? int64_t{a} + b : int64_t{a} - b;
        if (r >= INT_MIN && r <= INT_MAX) found.insert(static_cast<int>(r));
      }
    return Values(found.begin(), found.end());
  }

  // A random narrowing; with fix, an instantiation to a value of the
  // variable's domain.
  bool narrow(bool fix = false) {
    size_t i = pick(vars_.size()), r = fix ? 0 : pick(6);
    const Values d = fix ? domains()[i] : created_[i];
    int64_t k64 = int64_t{d[pick(d.size())]} + (fix ? 0 : static_cast<int64_t>(pick(3)) - 1);
    int k = static_cast<int>(std::clamp<int64_t>(k64, INT_MIN, INT_MAX));
    log("narrow " + std::to_string(i) + " " + std::to_string(r) + " " + std::to_string(k));
    Domains before = domains();
    CSint* v = vars_[i];
    CSbool (*const relations[])(CSint*, int) = {cs_EQ, cs_NEQ, cs_LE, cs_GE, cs_LT, cs_GT};
    if (relations[r](v, k)) return true;
    Domains inside = before;
    inside[i].erase(std::remove_if(inside[i].begin(), inside[i].end(),
                                   [&](int a) {
                                     bool keep[] = {a == k, a != k, a <= k,
                                                    a >= k, a < k,  a > k};
                                     return !keep[r];
                                   }),
                    inside[i].end());
    return failed(inside, inForce());
  }

  void checkpoint() {
    Domains d = domains();
    for (size_t i = 0; i < vars_.size(); i++) {
      ASSERT_EQ(cs_getNbElements(vars_[i]), static_cast<int>(d[i].size()))
          << "count of variable " << i << " after " << trace_;
    }
    int entry = cs_saveContext();
    reported.clear();
    cs_findAll(vars_.data(), static_cast<int>(vars_.size()), cs_findFreeVar, collect);
    cs_restoreContext();
    EXPECT_EQ(cs_saveContext(), entry) << trace_;
    cs_forgetSaveContext();
    EXPECT_EQ(reported, solutions(d, inForce())) << trace_;
    EXPECT_EQ(domains(), d) << "cs_findAll changed the domains: " << trace_;
  }

  std::mt19937 rng_;
  bool withAccept_;
  std::vector<CSint*> vars_;
  Domains created_;                        // each variable's domain at creation
  std::vector<Frame> frames_;              // frames_[0]: level 0, permanent
  std::vector<std::vector<CSint*>> arrays_;  // arrays of cs_AllNeq, kept alive
  std::string trace_;
};

class ContextRandomTest : public SolverFixture {
 protected:
  // One walk per seed on a fresh solver.
  void walks(bool withAccept, bool ends = false) {
    for (unsigned seed = 1; seed <= 1000 && !HasFailure(); seed++) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      cs_end();
      cs_init();
      Walk(seed, withAccept, ends).run(40);
    }
  }
};

}  // namespace

TEST_F(ContextRandomTest, SavesRestoresAndForgets) { walks(false); }

TEST_F(ContextRandomTest, WithAccepts) { walks(true); }

TEST_F(ContextRandomTest, WithAcceptsAtTheEndsOfTheRange) { walks(true, true); }
