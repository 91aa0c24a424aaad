// The restart search: its limit schedule, the no-goods it records from a
// search path (on paths built by hand), and what learning buys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"
#include "search/nogood.h"
#include "search/recorder.h"
#include "search/valuesel.h"

namespace {

using Lines = std::vector<std::string>;

Lines stored;
Lines storedIn(CSnoGoodSet* set) {
  stored.clear();
  cs_filterNoGood(set, [](CSnoGoodSet*, CSnoGood* ng, CSint**, int, void*) -> CSbool {
    stored.push_back(Recorder::text(ng));
    return 1;
  });
  return stored;
}

// Only the lines of the callbacks whose names start with one of prefixes.
Lines only(const Lines& lines, std::vector<std::string> prefixes) {
  Lines out;
  for (const auto& line : lines) {
    for (const auto& p : prefixes) {
      if (line.compare(0, p.size(), p) == 0) out.push_back(line);
    }
  }
  return out;
}

int ten(void*) { return 10; }
int two(void*) { return 2; }
int zero(void*) { return 0; }
// 1, 1, 2, 1, 1, 2, 4, ...
int luby(void* state) {
  int i = ++*static_cast<int*>(state);
  for (;;) {
    int k = 1;
    while ((1 << k) - 1 < i) ++k;
    if ((1 << k) - 1 == i) return 1 << (k - 1);
    i -= (1 << (k - 1)) - 1;
  }
}

class RestartTest : public SolverFixture {
 protected:
  // n pigeons, pairwise different, in n - 1 holes: no solution, and the
  // disequalities act only on fixed variables, so refuting takes long.
  std::vector<CSint*> pigeons(int n) {
    std::vector<CSint*> v;
    for (int i = 0; i < n; ++i) v.push_back(cs_createCSint(0, n - 2));
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) EXPECT_TRUE(cs_Neq(v[i], v[j]));
    }
    return v;
  }
  std::vector<CSvalueSelector*> ascending(int n) {
    return std::vector<CSvalueSelector*>(n, cs_getValueSelector(VS_MIN_TO_MAX));
  }
};

TEST_F(RestartTest, LimitsAreCutToWhatIsLeft) {
  auto v = pigeons(7);
  auto vs = ascending(7);
  Recorder r;
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 7,
                                               firstFreeIndex, ten, nullptr, 25,
                                               nullptr, r.notify));
  EXPECT_EQ(only(r.lines, {"start", "end"}),
            (Lines{"start 10", "end 0 10 10", "start 10", "end 0 10 10",
                   "start 5", "end 0 5 5"}));
  EXPECT_EQ(cs_getNbFails(), 25);
  EXPECT_GT(contextLevel(), 0);  // stopped mid-search
  cs_restoreAll();

  // A run without a limit of its own still keeps to the overall limit.
  r.lines.clear();
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 7,
                                               firstFreeIndex, zero, nullptr, 7,
                                               nullptr, r.notify));
  EXPECT_EQ(only(r.lines, {"start", "end"}), (Lines{"start 7", "end 0 7 7"}));
  cs_restoreAll();
}

TEST_F(RestartTest, ExhaustedBeforeTheLimit) {
  auto v = pigeons(3);
  auto vs = ascending(3);
  const auto entry = stateOf(v.data(), 3);
  Recorder r;
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 3,
                                               firstFreeIndex, ten, nullptr, 0,
                                               nullptr, r.notify));
  EXPECT_EQ(only(r.lines, {"start", "end"}), (Lines{"start 10", "end 0 2 10"}));
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(stateOf(v.data(), 3), entry);
}

// A run whose last failure both reaches the limit and uses up the tree ends
// the search: a restart would walk the same tree again, forever when the
// limits do not grow.
TEST_F(RestartTest, ExhaustedAtTheLimit) {
  auto v = pigeons(3);
  auto vs = ascending(3);
  const auto entry = stateOf(v.data(), 3);
  for (CSnoGoodSet* set :
       {static_cast<CSnoGoodSet*>(nullptr),
        cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr)}) {
    Recorder r;
    EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 3,
                                                 firstFreeIndex, two, nullptr,
                                                 1000, set, r.notify));
    EXPECT_EQ(only(r.lines, {"start", "end"}), (Lines{"start 2", "end 0 2 2"}));
    EXPECT_EQ(cs_getNbFails(), 2);
    EXPECT_EQ(contextLevel(), 0);
    EXPECT_EQ(stateOf(v.data(), 3), entry);
  }
}

// Without no-goods every run walks the same tree again; cancelling from a
// callback ends the search with the entry state.
int starts;
void cancelAtThirdStart(int, CSint**, int, void*) {
  if (++starts == 3) cs_cancelSearch();
}

TEST_F(RestartTest, WithoutLearningRunsRepeat) {
  auto v = pigeons(6);
  auto vs = ascending(6);
  const auto entry = stateOf(v.data(), 6);
  Recorder r;
  starts = 0;
  cs_searchNotifySetSearchStart(r.notify, cancelAtThirdStart);
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 6,
                                               firstFreeIndex, ten, nullptr, 0,
                                               nullptr, r.notify));
  EXPECT_EQ(starts, 3);
  Lines runs[3];
  int run = -1;
  for (const auto& line : r.lines) {
    if (line.compare(0, 3, "end") == 0) {
      ++run;
    } else {
      runs[run + 1].push_back(line);
    }
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[2], (Lines{"enter 0 x0", "before 0 x0=0"}));
  EXPECT_EQ(r.lines.back(), "end 0 0 10");
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(stateOf(v.data(), 6), entry);
}

// x0 = 0 leaves three pairwise different z over {0, 1}, which fails only
// once a z is fixed, below k unconstrained y: a search that tries x0 = 0
// first refutes it by trying every y, 2 * 2^k failures. x0's selector tries
// 0 first in odd runs and 1 first in even ones, as a randomised one might.
struct Thrashing {
  std::vector<CSint*> vars;  // x0, y1 .. yk, z1, z2, z3
  explicit Thrashing(int k) {
    CSint* x0 = cs_createCSint(0, 1);
    CSint* t = cs_Add(x0, CSINT(1));
    vars.push_back(x0);
    for (int i = 0; i < k; ++i) vars.push_back(cs_createCSint(0, 1));
    std::vector<CSint*> z;
    for (int i = 0; i < 3; ++i) {
      z.push_back(cs_createCSint(0, 2));
      EXPECT_TRUE(cs_Le(z.back(), t));
      vars.push_back(z.back());
    }
    for (int i = 0; i < 3; ++i) {
      for (int j = i + 1; j < 3; ++j) EXPECT_TRUE(cs_Neq(z[i], z[j]));
    }
  }
  int size() const { return static_cast<int>(vars.size()); }
};

int rootInits;
CSbool alternateInit(int i, CSint** vars, int size, void* scratch) {
  int code = rootInits++ % 2 ? VS_MAX_TO_MIN : VS_MIN_TO_MAX;
  return cs_initValueSelector(cs_getValueSelector(code), i, vars, size,
                              scratch);
}
CSbool alternateNext(CSvalueSelection* s, int i, CSint** vars, int size,
                     void* scratch) {
  int code = rootInits % 2 ? VS_MIN_TO_MAX : VS_MAX_TO_MIN;
  return cs_selectNextValue(s, cs_getValueSelector(code), i, vars, size,
                            scratch);
}

TEST_F(RestartTest, RestartsSolveWhatPlainSearchCannotInTheBudget) {
  const int budget = 200;
  Thrashing m(12);
  auto vs = ascending(m.size());
  CSvalueSelector* alternate =
      cs_createValueSelector(alternateInit, alternateNext, nullptr);
  vs[0] = alternate;
  rootInits = 0;
  EXPECT_FALSE(cs_searchValueSelectorFail(m.vars.data(), vs.data(), m.size(),
                                          firstFreeIndex, budget, nullptr));
  EXPECT_EQ(cs_getNbFails(), budget);
  cs_restoreAll();

  CSnoGoodSet* set = cs_createNoGoodSet(m.vars.data(), m.size(), nullptr, 0,
                                        nullptr, nullptr);
  rootInits = 0;
  int state = 0;
  Recorder r;
  EXPECT_TRUE(cs_searchValueSelectorRestartNG(m.vars.data(), vs.data(),
                                              m.size(), firstFreeIndex, luby,
                                              &state, budget, set, r.notify));
  EXPECT_EQ(m.vars[0]->min, 1);
  EXPECT_EQ(only(r.lines, {"start", "end"}),
            (Lines{"start 1", "end 0 1 1", "start 1", "end 1 0 1"}));
  EXPECT_EQ(cs_getNbFails(), 1);
  EXPECT_EQ(cs_getNbNoGoods(set), 1);
  cs_freeValueSelector(alternate);
}

// Learning keeps later runs out of what earlier ones refuted: on a problem
// without solution the runs end once the tree is used up, where restarts
// without learning walk the same first part again until the overall limit.
TEST_F(RestartTest, LearningExhaustsTheTree) {
  auto v = pigeons(5);
  auto vs = ascending(5);
  const auto entry = stateOf(v.data(), 5);
  const int budget = 100000;
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 5,
                                               firstFreeIndex, ten, nullptr,
                                               budget, nullptr, nullptr));
  EXPECT_EQ(cs_getNbFails(), budget);
  cs_restoreAll();
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 5, nullptr, 0, nullptr, nullptr);
  Recorder r;
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 5,
                                               firstFreeIndex, ten, nullptr,
                                               budget, set, r.notify));
  EXPECT_LT(cs_getNbFails(), 100);
  EXPECT_GT(cs_getNbNoGoods(set), 0);
  EXPECT_GT(only(r.lines, {"start"}).size(), 1u);
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(stateOf(v.data(), 5), entry);
}

int one(void*) { return 1; }

// Runs of one failure each: every run is cut off at its first failure, so
// the search ends only if the no-goods of a run act at the next run's root.
// A triangle of disequalities over 0..1 has no solution; with 0..2 for v0
// it has v0 = 2. Both restart searches, every selection of the learning one.
TEST_F(RestartTest, OneFailureARunEnds) {
  const int budget = 1000;
  for (int top : {1, 2}) {
    for (int search = 0; search < 3; ++search) {
      SCOPED_TRACE("v0 up to " + std::to_string(top) + ", search " + std::to_string(search));
      const int level = cs_saveContext();
      std::vector<CSint*> v = {cs_createCSint(0, top), cs_createCSint(0, 1), cs_createCSint(0, 1)};
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(cs_Neq(v[i], v[(i + 1) % 3]));
      const auto entry = stateOf(v.data(), 3);
      CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
      bool solved;
      if (search == 0) {
        auto vs = ascending(3);
        solved = cs_searchValueSelectorRestartNG(v.data(), vs.data(), 3, firstFreeIndex, one,
                                                 nullptr, budget, set, nullptr);
      } else {
        CSlearningOptions o{search == 1 ? CS_SELECT_DOM_WDEG : CS_SELECT_ACTIVITY,
                            CS_RESTART_CONSTANT, 1, 0, budget, set, nullptr};
        solved = cs_searchLearning(v.data(), 3, &o);
      }
      EXPECT_LT(cs_getNbFails(), 10);
      EXPECT_EQ(solved, top == 2);
      if (solved) {
        EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_SOLUTION);
        EXPECT_EQ(cs_getValue(v[0]), 2);
        EXPECT_NE(cs_getValue(v[1]), cs_getValue(v[2]));
        cs_restoreContextUntil(level + 1);
      } else {
        EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
        EXPECT_EQ(contextLevel(), level);
        EXPECT_EQ(stateOf(v.data(), 3), entry);
      }
      cs_restoreContextUntil(level);
    }
  }
}

// The recorder on search paths built by hand.
struct Node {
  int index;
  CSvalueSelection current;
  bool last;
  bool refuted;
  CSvalueSelection firstFailed;
};

TEST_F(RestartTest, RecordedNoGoods) {
  const struct {
    const char* name;
    std::vector<Node> path;  // root first
    Lines expected;          // oldest first
  } cases[] = {
      {"only the deepest positive",
       {{0, {VS_EQ, 0}, true, false, {}},
        {1, {VS_EQ, 1}, true, false, {}},
        {2, {VS_EQ, 2}, false, true, {VS_EQ, 0}}},
       {"x2=2", "x1!=1", "x0!=0", "x2=0"}},
      {"positive root, refuted first, last nodes below",
       {{0, {VS_EQ, 1}, false, true, {VS_EQ, 0}},
        {1, {VS_EQ, 1}, true, true, {VS_EQ, 0}},
        {2, {VS_EQ, 2}, true, false, {}}},
       {"x0=1", "x0=0"}},
      {"mixed",
       {{0, {VS_EQ, 0}, false, false, {}},
        {1, {VS_LE, 1}, true, true, {VS_GT, 1}},
        {2, {VS_EQ, 2}, false, true, {VS_EQ, 1}},
        {3, {VS_EQ, 3}, true, true, {VS_EQ, 2}}},
       {"x0=0 x2=2", "x0=0 x1>1", "x0=0 x2=1"}},
      {"the refutation nearest the root",
       {{0, {VS_GE, 2}, false, true, {VS_LT, 2}},
        {1, {VS_EQ, 1}, false, true, {VS_EQ, 0}}},
       {"x0>=2 x1=1", "x0<2"}},
      {"no positive node", {{0, {VS_EQ, 0}, true, true, {VS_EQ, 1}},
                            {1, {VS_NEQ, 1}, true, true, {VS_EQ, 1}}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cs_end();
    cs_init();
    std::vector<CSint*> v;
    for (int i = 0; i < 4; ++i) v.push_back(cs_createCSint(0, 3));
    CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 4, nullptr, 0, nullptr, nullptr);
    std::vector<Node> path = c.path;
    std::vector<tarn::PathNode> nodes(path.size());
    for (size_t d = 0; d < path.size(); ++d) {
      nodes[d] = {d ? &nodes[d - 1] : nullptr, path[d].index, &path[d].current,
                  path[d].refuted ? &path[d].firstFailed : nullptr,
                  static_cast<uint8_t>(path[d].last)};
    }
    const int depth = static_cast<int>(path.size()) - 1;
    tarn::recordNoGoods(set, depth, &nodes[depth]);
    tarn::releaseNoGoodPath();
    EXPECT_EQ(storedIn(set), c.expected);
  }
}

TEST_F(RestartTest, BadArgumentsCallNothing) {
  auto v = pigeons(3);
  auto vs = ascending(3);
  Recorder r;
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), 3,
                                               firstFreeIndex, nullptr, nullptr,
                                               0, nullptr, r.notify));
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), nullptr, 3,
                                               firstFreeIndex, ten, nullptr, 0,
                                               nullptr, r.notify));
  EXPECT_FALSE(cs_searchValueSelectorRestartNG(v.data(), vs.data(), -2,
                                               firstFreeIndex, ten, nullptr, 0,
                                               nullptr, r.notify));
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(contextLevel(), 0);
}

}  // namespace
