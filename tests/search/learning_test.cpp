// The learning searches: the weights and activities count only while a
// learning search runs, the learning selections and searches find exactly
// what enumeration finds on small random models (every solution, a solution,
// the optimum) and leave the store as they found it, phases and restart
// limits follow their definitions, the same seed gives the same counts, and
// every allocation can fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"
#include "search/random_models.h"

namespace {

// The cost the minimisations are given: 3 x0 - x1 + 2 x(n-1).
int costOf(const std::vector<int>& v) { return 3 * v[0] - v[1] + 2 * v.back(); }

Solutions reported;
void record(CSint** vars, int size) { reported.push_back(valuesNow(vars, size)); }

std::vector<int> costs;
void recordCost(CSint** vars, int size, CSint* cost) {
  costs.push_back(cs_getMin(cost));
  reported.push_back(valuesNow(vars, size));
}

CSlearningOptions options(int selection, int restarts, int scale = 1,
                          double factor = 1.5) {
  return CSlearningOptions{selection, restarts, scale, factor, 0, nullptr, nullptr};
}

// The option sets the model tests run, no-goods added where a set is given.
std::vector<CSlearningOptions> optionTable() {
  std::vector<CSlearningOptions> table;
  for (int selection : {CS_SELECT_DOM_WDEG, CS_SELECT_ACTIVITY}) {
    table.push_back(options(selection, CS_RESTART_NONE, 0));
    table.push_back(options(selection, CS_RESTART_LUBY, 1));
    table.push_back(options(selection, CS_RESTART_GEOMETRIC, 1, 1.3));
    table.push_back(options(selection, CS_RESTART_LINEAR, 1));
    table.push_back(options(selection, CS_RESTART_CONSTANT, 2));
  }
  return table;
}

class LearningTest : public SolverFixture {};

TEST_F(LearningTest, SearchesAgreeWithEnumeration) {
  std::mt19937 random(20270105);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cs_setSearchSeed(static_cast<unsigned>(round));
    const Model m = randomModel(random, 4, 5);
    const Solutions expected = enumerate(m);
    const int start = cs_saveContext();
    std::vector<CSint*> vars;
    for (auto domain : m.domains) vars.push_back(fromValues(domain));
    bool consistent = true;
    for (const Relation& r : m.relations) consistent = consistent && post(r, vars);
    if (!consistent) {
      EXPECT_TRUE(expected.empty());
      cs_restoreContextUntil(start);
      continue;
    }
    const int n = static_cast<int>(vars.size());
    // The cost is built below the searches, so that it outlives them.
    const int coefficients[] = {3, -1, 2};
    CSint* terms[] = {vars[0], vars[1], vars[n - 1]};
    CSint* cost = cs_ScalProd(terms, coefficients, 3);
    ASSERT_NE(cost, nullptr);
    const auto entry = stateOf(vars.data(), n);
    auto unchanged = [&] {
      EXPECT_EQ(stateOf(vars.data(), n), entry);
      EXPECT_EQ(contextLevel(), start);
    };

    for (CSfindFreeVar select : {cs_findFreeVarDomWdeg, cs_findFreeVarActivity}) {
      reported.clear();
      EXPECT_EQ(cs_findAll(vars.data(), n, select, record), !expected.empty());
      std::sort(reported.begin(), reported.end());
      EXPECT_EQ(reported, expected);
      unchanged();
    }

    int best = INT_MAX;
    for (const auto& s : expected) best = std::min(best, costOf(s));
    for (CSlearningOptions o : optionTable()) {
      for (bool learn : {false, true}) {
        // Runs of a constant limit that learn nothing may repeat forever.
        if (o.restarts == CS_RESTART_CONSTANT && !learn) continue;
        SCOPED_TRACE("selection " + std::to_string(o.selection) + " restarts " +
                     std::to_string(o.restarts) + " no-goods " + std::to_string(learn));
        // A set lives as long as the context it is created in.
        auto noGoods = [&] {
          return learn ? cs_createNoGoodSet(vars.data(), n, nullptr, 0, nullptr, nullptr)
                       : nullptr;
        };
        const int level = cs_saveContext();
        o.noGoods = noGoods();
        const bool solved = cs_searchLearning(vars.data(), n, &o);
        EXPECT_EQ(solved, !expected.empty());
        if (solved) {
          EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(),
                                         valuesNow(vars.data(), n)));
        }
        cs_restoreContextUntil(level);
        unchanged();

        const int level2 = cs_saveContext();
        o.noGoods = noGoods();
        costs.clear();
        reported.clear();
        EXPECT_EQ(cs_minimizeLearning(vars.data(), n, cost, recordCost, &o),
                  !expected.empty());
        if (!expected.empty()) {
          ASSERT_FALSE(costs.empty());
          EXPECT_EQ(costs.back(), best);
          EXPECT_TRUE(std::is_sorted(costs.rbegin(), costs.rend()));
          EXPECT_EQ(std::adjacent_find(costs.begin(), costs.end()), costs.end());
          for (const auto& s : reported) {
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), s));
          }
        }
        cs_restoreContextUntil(level2);
        unchanged();
      }
    }
    cs_restoreContextUntil(start);
  }
}

// n pigeons, n - 1 holes: no solution, and many failures to find it out.
std::vector<CSint*> pigeons(int n) {
  std::vector<CSint*> v;
  for (int i = 0; i < n; ++i) v.push_back(cs_createCSint(0, n - 2));
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) cs_Neq(v[i], v[j]);
  }
  return v;
}

// The N-queens model of the examples: distinct rows and diagonals.
std::vector<CSint*> queens(int n) {
  std::vector<CSint*> q;
  for (int i = 0; i < n; ++i) q.push_back(cs_createCSint(0, n - 1));
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      cs_Neq(q[i], q[j]);
      CSint* a = cs_Add(q[i], cs_createCSint(j - i, j - i));
      cs_Neq(a, q[j]);
      CSint* b = cs_Sub(q[i], cs_createCSint(j - i, j - i));
      cs_Neq(b, q[j]);
    }
  }
  return q;
}

std::vector<long long> degrees(const std::vector<CSint*>& v) {
  std::vector<long long> d;
  for (CSint* x : v) d.push_back(cs_getWeightedDegree(x));
  return d;
}

std::vector<long long> activities(const std::vector<CSint*>& v) {
  std::vector<long long> a;
  for (CSint* x : v) a.push_back(cs_getActivity(x));
  return a;
}

TEST_F(LearningTest, OnlyLearningSearchesCount) {
  std::vector<CSint*> v = pigeons(6);
  // Each pigeon is in five disequalities, each of weight 1.
  const std::vector<long long> fresh(6, 5);
  EXPECT_EQ(degrees(v), fresh);
  EXPECT_FALSE(cs_search(v.data(), 6, cs_findFreeVarNbElements));
  EXPECT_GT(cs_getNbFails(), 0);
  EXPECT_EQ(degrees(v), fresh);
  EXPECT_EQ(activities(v), std::vector<long long>(6, 0));

  EXPECT_FALSE(cs_search(v.data(), 6, cs_findFreeVarDomWdeg));
  long long total = 0;
  for (long long d : degrees(v)) total += d - 5;
  // Every failure is a disequality's, and raises the degree of its two
  // variables.
  EXPECT_EQ(total, 2LL * cs_getNbFails());
  for (long long a : activities(v)) EXPECT_GT(a, 0);

  // A search starts the counts afresh at its first learning selection, and
  // nothing counts under a documented one.
  const std::vector<long long> learnt = degrees(v);
  EXPECT_FALSE(cs_search(v.data(), 6, cs_findFreeVar));
  EXPECT_EQ(degrees(v), learnt);
  EXPECT_GE(cs_findFreeVarIndexDomWdeg(v.data(), 6), 0);
  EXPECT_EQ(degrees(v), fresh);
  // A change counts toward an activity when a restore undoes it: fixing v0
  // moves its maximum and the minimum of each other pigeon, once.
  const int fixing = cs_saveContext();
  EXPECT_TRUE(cs_EQ(v[0], 0));
  EXPECT_EQ(activities(v), std::vector<long long>(6, 0));
  cs_restoreContextUntil(fixing);
  EXPECT_EQ(activities(v), std::vector<long long>(6, 1));

  // A learning search stops counting when it returns.
  CSlearningOptions o = options(CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 4);
  EXPECT_FALSE(cs_searchLearning(v.data(), 6, &o));
  const std::vector<long long> after = degrees(v);
  EXPECT_NE(after, fresh);
  const int level = cs_saveContext();
  EXPECT_TRUE(cs_EQ(v[0], 0));
  EXPECT_FALSE(cs_EQ(v[1], 0));  // a disequality fails
  cs_restoreContextUntil(level);
  EXPECT_EQ(degrees(v), after);
}

// The selections pick by their ratio; ties go either way, by the seed.
TEST_F(LearningTest, SelectionsFollowTheirRatio) {
  CSint* small = cs_createCSint(0, 2);
  CSint* large = cs_createCSint(0, 9);
  CSint* fixed = cs_createCSint(4, 4);
  CSint* wide = cs_createCSint(0, 9);
  // large has six constraints: 10/6 below 3/1 (small) and 10/1 (wide).
  for (int k = 0; k < 6; ++k) cs_Neq(large, cs_createCSint(20 + k, 30));
  cs_Neq(small, cs_createCSint(20, 30));
  cs_Neq(wide, cs_createCSint(20, 30));
  CSint* vars[] = {fixed, small, large, nullptr, wide};
  EXPECT_EQ(cs_findFreeVarDomWdeg(vars, 5), large);
  EXPECT_EQ(cs_findFreeVarIndexDomWdeg(vars, 5), 2);
  // Activities all 0: (0 + 1) / size is largest for the smallest domain.
  EXPECT_EQ(cs_findFreeVarActivity(vars, 5), small);
  EXPECT_EQ(cs_findFreeVarIndexActivity(vars, 5), 1);
  EXPECT_EQ(cs_findFreeVarDomWdeg(vars, 1), nullptr);
  EXPECT_EQ(cs_findFreeVarIndexActivity(nullptr, 5), -1);
  EXPECT_EQ(cs_getWeightedDegree(nullptr), 0);
  EXPECT_EQ(cs_getActivity(nullptr), 0);

  // large and wide tie under activity / size; every seed picks one of them,
  // and both come up.
  CSint* tied[] = {large, fixed, wide};
  std::map<CSint*, int> picked;
  for (unsigned seed = 0; seed < 40; ++seed) {
    cs_setSearchSeed(seed);
    EXPECT_TRUE(cs_search(tied, 0, cs_findFreeVar));  // starts a search
    CSint* first = cs_findFreeVarActivity(tied, 3);
    picked[first]++;
    EXPECT_TRUE(cs_search(tied, 0, cs_findFreeVar));
    EXPECT_EQ(cs_findFreeVarActivity(tied, 3), first) << "seed " << seed;
  }
  EXPECT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked.count(fixed), 0u);
}

struct RunLog {
  std::vector<int> limits;  // the limit of every run
  // per variable, the value of the last "x = v" tried, or INT_MIN
  std::vector<int> lastTried;
  int wrongPhases = 0;  // "x = v" alternatives that did not follow the phase
  int alternatives = 0;
};

void logStart(int limit, CSint**, int, void* data) {
  static_cast<RunLog*>(data)->limits.push_back(limit);
}

// Before "x = v": v must be the value x was last tried with when it is
// still in x's domain, and x's minimum otherwise.
void checkPhase(int, int index, const CSvalueSelection* s, CSint** vars, int,
                void* data) {
  RunLog& log = *static_cast<RunLog*>(data);
  log.alternatives++;
  if (s->method != VS_EQ) return;
  const int last = log.lastTried[index];
  const bool kept = last != INT_MIN && cs_isIn(vars[index], last);
  if (s->value != (kept ? last : cs_getMin(vars[index]))) log.wrongPhases++;
  log.lastTried[index] = s->value;
}

RunLog logRuns(std::vector<CSint*>& v, CSlearningOptions o) {
  RunLog log;
  log.lastTried.assign(v.size(), INT_MIN);
  CSsearchNotify* notify = cs_createSearchNotify(&log);
  cs_searchNotifySetSearchStart(notify, logStart);
  cs_searchNotifySetBeforeValueSelection(notify, checkPhase);
  o.notify = notify;
  const int level = cs_saveContext();
  cs_searchLearning(v.data(), static_cast<int>(v.size()), &o);
  cs_restoreContextUntil(level);
  cs_freeSearchNotify(notify);
  return log;
}

TEST_F(LearningTest, RestartLimitsAndPhases) {
  struct Case {
    int restarts;
    int scale;
    double factor;
    std::vector<int> limits;  // the first ones
  };
  const Case cases[] = {
      {CS_RESTART_LUBY, 2, 0, {2, 2, 4, 2, 2, 4, 8, 2, 2, 4, 2, 2, 4, 8, 16}},
      {CS_RESTART_GEOMETRIC, 3, 2.0, {3, 6, 12, 24, 48}},
      {CS_RESTART_GEOMETRIC, 10, 1.5, {10, 15, 22, 33, 50}},
      {CS_RESTART_LINEAR, 5, 0, {5, 10, 15, 20}},
      {CS_RESTART_CONSTANT, 7, 0, {7, 7, 7, 7, 7}},
      {CS_RESTART_NONE, 0, 0, {0}},
  };
  for (const Case& c : cases) {
    for (int selection : {CS_SELECT_DOM_WDEG, CS_SELECT_ACTIVITY}) {
      SCOPED_TRACE("restarts " + std::to_string(c.restarts));
      std::vector<CSint*> v = pigeons(7);
      CSlearningOptions o = options(selection, c.restarts, c.scale, c.factor);
      o.maxFails = c.restarts == CS_RESTART_NONE ? 0 : 100000;
      const RunLog log = logRuns(v, o);
      ASSERT_GE(log.limits.size(), c.limits.size());
      EXPECT_EQ(std::vector<int>(log.limits.begin(),
                                 log.limits.begin() + static_cast<long>(c.limits.size())),
                c.limits);
      EXPECT_GT(log.alternatives, 100);
      EXPECT_EQ(log.wrongPhases, 0);
      cs_restoreAll();
    }
  }
}

struct Outcome {
  bool solved;
  int fails;
  int choicePoints;
  std::vector<int> values;
  bool operator==(const Outcome&) const = default;
};

Outcome solveQueens(unsigned seed, CSlearningOptions o, bool minimise) {
  cs_end();
  cs_init();
  cs_setSearchSeed(seed);
  std::vector<CSint*> q = queens(10);
  const int level = cs_saveContext();
  Outcome r{};
  if (minimise) {
    costs.clear();
    reported.clear();
    r.solved = cs_minimizeLearning(q.data(), 10, q[0], recordCost, &o);
    if (!reported.empty()) r.values = reported.back();
  } else {
    r.solved = cs_searchLearning(q.data(), 10, &o);
    r.values = valuesNow(q.data(), 10);
  }
  r.fails = cs_getNbFails();
  r.choicePoints = cs_getNbChoicePoints();
  cs_restoreContextUntil(level);
  return r;
}

TEST_F(LearningTest, SameSeedSameAnswersAndCounts) {
  for (int selection : {CS_SELECT_DOM_WDEG, CS_SELECT_ACTIVITY}) {
    for (bool minimise : {false, true}) {
      CSlearningOptions o = options(selection, CS_RESTART_LUBY, 3);
      const Outcome first = solveQueens(7, o, minimise);
      EXPECT_TRUE(first.solved);
      EXPECT_GT(first.choicePoints, 10);
      EXPECT_EQ(solveQueens(7, o, minimise), first);
      if (minimise) {
        EXPECT_EQ(costs.back(), 0);  // a queen in row 0 of the first column
      }
    }
  }
}

// The search limits hold for the learning searches too, and the status
// tells a limit from a refusal and from a finished search.
void ignoreCost(CSint**, int, CSint*) {}

TEST_F(LearningTest, SearchLimitsAndStatus) {
  const CSlearningOptions o = options(CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 3);
  std::vector<CSint*> q = queens(10);
  for (bool minimise : {false, true}) {
    cs_setSearchLimits(5, 0);
    const int level = cs_saveContext();
    EXPECT_FALSE(minimise ? cs_minimizeLearning(q.data(), 10, q[0], ignoreCost, &o)
                          : cs_searchLearning(q.data(), 10, &o));
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NODE_LIMIT) << minimise;
    EXPECT_EQ(cs_getNbChoicePoints(), 5);
    cs_restoreContextUntil(level);
    cs_setSearchLimits(0, 0);
  }
  EXPECT_TRUE(solveQueens(7, o, false).solved);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_SOLUTION);
  solveQueens(7, o, true);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  CSint* x = cs_createCSint(0, 3);
  CSint* vars[] = {x};
  const CSlearningOptions bad = options(CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 0);
  EXPECT_FALSE(cs_searchLearning(vars, 1, &bad));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  // Seven pigeons, six holes, pairwise: the failure limit ends both searches
  // long before the proof, and the status says so.
  std::vector<CSint*> pigeons;
  for (int i = 0; i < 7; i++) pigeons.push_back(cs_createCSint(0, 5));
  for (int i = 0; i < 7; i++)
    for (int j = i + 1; j < 7; j++) ASSERT_TRUE(cs_Neq(pigeons[i], pigeons[j]));
  CSlearningOptions limited = options(CS_SELECT_DOM_WDEG, CS_RESTART_NONE, 0);
  limited.maxFails = 3;
  for (bool minimise : {false, true}) {
    const int level = cs_saveContext();
    EXPECT_FALSE(minimise ? cs_minimizeLearning(pigeons.data(), 7, pigeons[0], ignoreCost, &limited)
                          : cs_searchLearning(pigeons.data(), 7, &limited));
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_FAIL_LIMIT) << minimise;
    cs_restoreContextUntil(level);
  }
}

void noCost(CSint**, int, CSint*) { ADD_FAILURE() << "found called"; }

TEST_F(LearningTest, BadArgumentsCallNothing) {
  CSint* x = cs_createCSint(0, 3);
  CSint* vars[] = {x};
  CSint* withNull[] = {nullptr};
  const CSlearningOptions good = options(CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 1);
  std::vector<CSlearningOptions> bad;
  for (int selection : {-1, 2}) bad.push_back(options(selection, CS_RESTART_NONE));
  for (int restarts : {-1, 5}) bad.push_back(options(CS_SELECT_ACTIVITY, restarts));
  bad.push_back(options(CS_SELECT_ACTIVITY, CS_RESTART_LUBY, 0));
  bad.push_back(options(CS_SELECT_ACTIVITY, CS_RESTART_GEOMETRIC, 2, 1.0));
  bad.push_back(options(CS_SELECT_ACTIVITY, CS_RESTART_GEOMETRIC, 2, 0.0 / 0.0));
  for (const CSlearningOptions& o : bad) {
    EXPECT_FALSE(cs_searchLearning(vars, 1, &o));
    EXPECT_FALSE(cs_minimizeLearning(vars, 1, x, noCost, &o));
  }
  EXPECT_FALSE(cs_searchLearning(vars, 1, nullptr));
  EXPECT_FALSE(cs_searchLearning(vars, -1, &good));
  EXPECT_FALSE(cs_searchLearning(nullptr, 1, &good));
  EXPECT_FALSE(cs_searchLearning(withNull, 1, &good));
  EXPECT_FALSE(cs_minimizeLearning(vars, 1, nullptr, noCost, &good));
  EXPECT_FALSE(cs_minimizeLearning(vars, 1, x, nullptr, &good));
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(valuesOf(x), (std::vector<int>{0, 1, 2, 3}));
  // Nothing to label: solved at once.
  EXPECT_TRUE(cs_searchLearning(vars, 0, &good));
  cs_restoreAll();
}

// Every allocation of the learning searches (their arrays, levels, no-goods
// and path buffer) fails in turn.
TEST(LearningOom, Searches) {
  for (bool minimise : {false, true}) {
    std::uint64_t walked = 0;
    forEachFailingAllocation([&](std::uint64_t n) {
      walked = n;
      std::vector<CSint*> v = pigeons(5);
      CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 5, nullptr, 0, nullptr, nullptr);
      CSlearningOptions o = options(CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 2);
      o.noGoods = set;
      o.maxFails = 400;
      const auto entry = stateOf(v.data(), 5);
      bool failed;
      CSbool solved = failingAt(n, failed, [&] {
        return minimise ? cs_minimizeLearning(v.data(), 5, v[0], ignoreCost, &o)
                        : cs_searchLearning(v.data(), 5, &o);
      });
      EXPECT_FALSE(solved);
      cs_restoreAll();
      EXPECT_EQ(stateOf(v.data(), 5), entry);
      return failed;
    });
    // The arrays, the level storage and some no-goods at least.
    EXPECT_GT(walked, 4u);
  }
}

}  // namespace
