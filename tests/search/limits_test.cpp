// Node and time limits, the progress callback, the status a search ends
// with, cs_maximize, the best-solution record and the context level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"

namespace {

// The arrays that posted constraints keep; never freed, so that they
// outlive every solver of the tests.
std::list<std::vector<CSint*>> kept;

// n queens, one variable per column, with the two diagonals as defined
// variables; returns the columns, the variables every search labels.
std::vector<CSint*> queens(int n) {
  std::vector<CSint*>& x = kept.emplace_back();
  std::vector<CSint*>& up = kept.emplace_back();
  std::vector<CSint*>& down = kept.emplace_back();
  for (int i = 0; i < n; ++i) x.push_back(cs_createCSint(0, n - 1));
  for (int i = 0; i < n; ++i) {
    up.push_back(cs_Add(x[i], CSINT(i)));
    down.push_back(cs_Add(x[i], CSINT(-i)));
  }
  EXPECT_TRUE(cs_AllNeq(x.data(), n) && cs_AllNeq(up.data(), n) &&
              cs_AllNeq(down.data(), n));
  return x;
}

// n pigeons in n - 1 holes, pairwise different: no solution, and a tree
// that grows like (n - 1)! since cs_Neq only acts once a side is fixed.
std::vector<CSint*> pigeons(int n) {
  std::vector<CSint*> x;
  for (int i = 0; i < n; ++i) x.push_back(cs_createCSint(0, n - 2));
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) EXPECT_TRUE(cs_Neq(x[i], x[j]));
  return x;
}

int size(const std::vector<CSint*>& v) { return static_cast<int>(v.size()); }

// Starts a fresh library with no settings, at level 1 so that a failure
// marks nothing.
void freshSolver() {
  cs_end();
  cs_init();
  cs_saveContext();
}

// --- a reference depth-first search ----------------------------------------
//
// The recursive form of the plain driver over cs_findFreeVar and ascending
// values, enumerating every solution: before each value attempt it notes
// what a progress report there must say.

struct Snapshot {
  long long failures;                   // failed attempts before it
  int depth;                            // open levels, its own included
  int keptAtStop;                       // contexts a stop there leaves
  std::vector<std::vector<int>> state;  // the labelled domains
};

struct Reference {
  std::vector<CSint*> vars;
  long long attempts = 0;
  long long failures = 0;
  std::vector<Snapshot> at;   // at[k]: after k attempts, before the next
  std::vector<bool> more;     // per open level: values left after current

  // A stop keeps the context of the level that stops and, on the way
  // down, of each level that had values left (those attempt one more and
  // stop there); a level on its last value restores its own as it fails.
  int keptAtStop() const {
    return 1 + static_cast<int>(std::count(more.begin(), more.end() - 1, true));
  }

  void run(int depth) {
    CSint* x = cs_findFreeVar(vars.data(), size(vars));
    if (!x) return;
    const std::vector<int> values = valuesOf(x);
    more.push_back(false);
    for (size_t i = 0; i < values.size(); ++i) {
      more.back() = i + 1 < values.size();
      at.push_back({failures, depth + 1, keptAtStop(), stateOf(vars.data(), size(vars))});
      const int level = cs_saveContext();
      ++attempts;
      if (cs_EQ(x, values[i])) run(depth + 1);
      else ++failures;
      cs_restoreContextUntil(level);
    }
    more.pop_back();
  }
};

// What the progress callback saw at each call.
struct Seen {
  CSsearchProgress progress;
  int contextLevel;
  int nbChoicePoints;
  int nbFails;
  std::vector<std::vector<int>> state;
};

struct Watcher {
  std::vector<CSint*>* vars = nullptr;  // whose domains to note
  std::vector<Seen> seen;
  int stopAtCall = 0;                   // > 0: return 0 at that call
};

CSbool watch(const CSsearchProgress* progress, void* data) {
  Watcher& w = *static_cast<Watcher*>(data);
  w.seen.push_back({*progress, cs_getContextLevel(), cs_getNbChoicePoints(),
                    cs_getNbFails(),
                    w.vars ? stateOf(w.vars->data(), size(*w.vars))
                           : std::vector<std::vector<int>>{}});
  return w.stopAtCall == 0 || size_t(w.stopAtCall) != w.seen.size();
}

void ignoreAll(CSint**, int) {}

class SearchLimitsTest : public SolverFixture {};

// Every report's figures are those of the reference at the same attempt
// count, the calls come exactly every P attempts, and a node limit stops
// with the contexts of the active levels open, as the reference's depth
// says.
TEST_F(SearchLimitsTest, ProgressFiguresAndNodeLimitMatchTheReference) {
  freshSolver();
  Reference ref;
  ref.vars = queens(6);
  const int entry = cs_getContextLevel();
  ref.run(0);
  ASSERT_EQ(cs_getContextLevel(), entry);
  const long long total = ref.attempts;
  ASSERT_GT(total, 50);

  for (long long every : {1LL, 3LL, 10LL, total - 1, total}) {
    SCOPED_TRACE("every " + std::to_string(every));
    Watcher w;
    w.vars = &ref.vars;
    cs_setSearchProgress(watch, every, 0, &w);
    const int level = cs_saveContext();
    EXPECT_TRUE(cs_findAll(ref.vars.data(), size(ref.vars), cs_findFreeVar, ignoreAll));
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
    EXPECT_EQ(cs_getNbChoicePoints(), total);
    ASSERT_EQ(static_cast<long long>(w.seen.size()), (total - 1) / every);
    for (size_t c = 0; c < w.seen.size(); ++c) {
      const Seen& s = w.seen[c];
      const long long nodes = every * static_cast<long long>(c + 1);
      ASSERT_EQ(s.progress.nodes, nodes);
      const Snapshot& r = ref.at[static_cast<size_t>(nodes)];
      EXPECT_EQ(s.progress.failures, r.failures);
      EXPECT_EQ(s.progress.depth, r.depth);
      EXPECT_EQ(s.progress.hasObjective, 0);
      EXPECT_EQ(s.nbChoicePoints, nodes);
      EXPECT_EQ(s.nbFails, r.failures);
      EXPECT_EQ(s.contextLevel - level, r.depth);
      EXPECT_EQ(s.state, r.state);
    }
    cs_restoreContextUntil(level);
  }
  cs_setSearchProgress(nullptr, 0, 0, nullptr);

  const auto before = stateOf(ref.vars.data(), size(ref.vars));
  for (long long limit : {1LL, 2LL, 17LL, total / 2, total - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    cs_setSearchLimits(limit, 0);
    const int level = cs_saveContext();
    cs_findAll(ref.vars.data(), size(ref.vars), cs_findFreeVar, ignoreAll);
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NODE_LIMIT);
    EXPECT_EQ(cs_getNbChoicePoints(), limit);
    EXPECT_EQ(cs_getNbFails(), ref.at[static_cast<size_t>(limit)].failures);
    EXPECT_EQ(cs_getContextLevel() - level, ref.at[static_cast<size_t>(limit)].keptAtStop);
    cs_restoreContextUntil(level);
    EXPECT_EQ(stateOf(ref.vars.data(), size(ref.vars)), before);
  }
}

// A callback that returns 0 stops the search at once, as a limit does.
TEST_F(SearchLimitsTest, ProgressCallbackStopsTheSearch) {
  freshSolver();
  std::vector<CSint*> x = pigeons(7);
  const auto before = stateOf(x.data(), size(x));
  Watcher w;
  w.stopAtCall = 3;
  cs_setSearchProgress(watch, 4, 0, &w);
  const int level = cs_saveContext();
  EXPECT_FALSE(cs_search(x.data(), size(x), cs_findFreeVar));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_STOPPED);
  EXPECT_EQ(w.seen.size(), 3u);
  EXPECT_EQ(cs_getNbChoicePoints(), 12);
  EXPECT_GT(cs_getContextLevel(), level);
  cs_restoreContextUntil(level);
  EXPECT_EQ(stateOf(x.data(), size(x)), before);
}

// --- every search under a node limit -----------------------------------------

struct Outcome {
  CSbool result;
  int status;
  int choicePoints;
  std::vector<std::vector<int>> reports;  // solutions found, in order
};

std::vector<std::vector<int>>* reports;
std::vector<CSint*>* labelled;
void noteAll(CSint** vars, int n) { reports->push_back(valuesNow(vars, n)); }
void noteCost(CSint** vars, int n, CSint* cost) {
  std::vector<int> r = valuesNow(vars, n);
  r.push_back(cs_getMin(cost));
  reports->push_back(r);
}
int byValue(int, int value) { return value; }
int byValueAt(int, int, int value) { return value; }
int firstFreeRow(CSint*** m, int rows, int cols) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (cs_isFree(m[r][c])) return r;
  return -1;
}
int firstFreeCol(int, CSint** row, int cols) {
  for (int c = 0; c < cols; ++c)
    if (cs_isFree(row[c])) return c;
  return -1;
}
int fiveFails(void*) { return 5; }

struct Family {
  const char* name;
  bool stopsAtSolution;  // false: it reports solutions and goes on
  std::function<CSbool(std::vector<CSint*>& x, CSint* cost)> run;
};

std::vector<Family> families() {
  auto selectors = [](int n) {
    return std::vector<CSvalueSelector*>(n, cs_getValueSelector(VS_MIN_TO_MAX));
  };
  return {
      {"cs_search", true,
       [](auto& x, CSint*) { return cs_search(x.data(), size(x), cs_findFreeVarNbElements); }},
      {"cs_searchFail", true,
       [](auto& x, CSint*) { return cs_searchFail(x.data(), size(x), cs_findFreeVar, 1000000); }},
      {"cs_Vsearch", true,
       [](auto& x, CSint*) {
         return cs_Vsearch(8, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], cs_findFreeVar);
       }},
      {"cs_findAll", false,
       [](auto& x, CSint*) { return cs_findAll(x.data(), size(x), cs_findFreeVar, noteAll); }},
      {"cs_searchCriteria", true,
       [](auto& x, CSint*) { return cs_searchCriteria(x.data(), size(x), firstFreeIndex, byValue); }},
      {"cs_searchMatrix", true,
       [](auto& x, CSint*) {
         CSint** rows[] = {x.data(), x.data() + 4};
         return cs_searchMatrix(rows, 2, 4, firstFreeRow, firstFreeCol, byValueAt);
       }},
      {"cs_minimize", false,
       [](auto& x, CSint* cost) { return cs_minimize(x.data(), size(x), cs_findFreeVar, cost, noteCost); }},
      {"cs_maximize", false,
       [](auto& x, CSint* cost) { return cs_maximize(x.data(), size(x), cs_findFreeVar, cost, noteCost); }},
      {"cs_searchValueSelectorFail", true,
       [selectors](auto& x, CSint*) {
         auto s = selectors(size(x));
         return cs_searchValueSelectorFail(x.data(), s.data(), size(x), firstFreeIndex, 0, nullptr);
       }},
      {"cs_searchValueSelectorRestartNG", true,
       [selectors](auto& x, CSint*) {
         auto s = selectors(size(x));
         CSnoGoodSet* learned = cs_createNoGoodSet(x.data(), size(x), nullptr, 0, nullptr, nullptr);
         return cs_searchValueSelectorRestartNG(x.data(), s.data(), size(x), firstFreeIndex,
                                                fiveFails, nullptr, 0, learned, nullptr);
       }},
  };
}

// Eight queens with the cost x[0] + 2 x[7]; with limit 0 nothing is limited.
Outcome runFamily(const Family& f, long long limit, bool checkRestore) {
  freshSolver();
  std::vector<CSint*> x = queens(8);
  CSint* cost = cs_Add(x[0], cs_Add(x[7], x[7]));
  std::vector<CSint*> all = x;
  all.push_back(cost);
  Outcome run;
  reports = &run.reports;
  labelled = &x;
  cs_setSearchLimits(limit, 0);
  const auto before = stateOf(all.data(), size(all));
  const int level = cs_saveContext();
  run.result = f.run(x, cost);
  run.status = cs_getSearchStatus();
  run.choicePoints = cs_getNbChoicePoints();
  cs_restoreContextUntil(level);
  if (checkRestore) {
    EXPECT_EQ(cs_getContextLevel(), level - 1);
    EXPECT_EQ(stateOf(all.data(), size(all)), before);
  }
  return run;
}

// Each search makes exactly min(limit, T) value attempts, where T is what it
// makes without a limit, reports the solutions of those attempts, says why
// it ended, and leaves a state that a restore brings back exactly.
TEST_F(SearchLimitsTest, NodeLimitStopsEverySearchAtTheRightAttempt) {
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    const Outcome whole = runFamily(f, 0, true);
    const long long total = whole.choicePoints;
    ASSERT_GT(total, 8);
    EXPECT_EQ(whole.status, whole.result && f.stopsAtSolution ? CS_SEARCH_SOLUTION
                                                              : CS_SEARCH_COMPLETE);
    for (long long limit : {1LL, 2LL, 7LL, total / 2, total - 1, total, total + 3}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      const Outcome r = runFamily(f, limit, true);
      EXPECT_EQ(r.choicePoints, std::min(limit, total));
      if (limit >= total) {
        EXPECT_EQ(r.status, whole.status);
        EXPECT_EQ(r.result, whole.result);
        EXPECT_EQ(r.reports, whole.reports);
        continue;
      }
      EXPECT_EQ(r.status, CS_SEARCH_NODE_LIMIT);
      ASSERT_LE(r.reports.size(), whole.reports.size());
      EXPECT_TRUE(std::equal(r.reports.begin(), r.reports.end(), whole.reports.begin()));
      EXPECT_EQ(r.result, f.stopsAtSolution ? 0 : !r.reports.empty());
    }
  }
}

// A search started from a callback counts toward the limit of the search
// that runs it; when the group is stopped inside it, it ends with the
// limit's status, and the outer search stops at its next attempt.
std::vector<CSint*>* innerVars;
std::vector<int> innerStatus;
std::vector<int> innerAttempts;
void nestedSearch(CSint**, int) {
  const int level = cs_saveContext();
  cs_search(innerVars->data(), size(*innerVars), cs_findFreeVar);
  innerStatus.push_back(cs_getSearchStatus());
  innerAttempts.push_back(cs_getNbChoicePoints());
  cs_restoreContextUntil(level);
}

TEST_F(SearchLimitsTest, NestedSearchesShareTheLimit) {
  auto runGroup = [](long long limit, Watcher& w) {
    freshSolver();
    std::vector<CSint*> outer = queens(5);
    std::vector<CSint*> inner = pigeons(4);
    innerVars = &inner;
    innerStatus.clear();
    innerAttempts.clear();
    cs_setSearchLimits(limit, 0);
    cs_setSearchProgress(watch, 1, 0, &w);
    const int level = cs_saveContext();
    CSbool found = cs_findAll(outer.data(), size(outer), cs_findFreeVar, nestedSearch);
    const int status = cs_getSearchStatus();
    cs_restoreContextUntil(level);
    EXPECT_EQ(cs_getContextLevel(), level - 1);
    return std::make_pair(found, status);
  };
  Watcher whole;
  auto [found, status] = runGroup(0, whole);
  EXPECT_TRUE(found);
  EXPECT_EQ(status, CS_SEARCH_COMPLETE);
  ASSERT_EQ(innerStatus.size(), 10u);  // ten solutions of five queens
  long long innerTotal = 0;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(innerStatus[i], CS_SEARCH_COMPLETE);
    innerTotal += innerAttempts[i];
  }
  // One report per attempt after the first: the group's count, which runs
  // on through the nested searches, which clear the counters.
  const long long group = static_cast<long long>(whole.seen.size()) + 1;
  for (size_t c = 0; c < whole.seen.size(); ++c)
    EXPECT_EQ(whole.seen[c].progress.nodes, static_cast<long long>(c + 1));
  EXPECT_GT(group, innerTotal);

  for (long long limit : {group - 1, group - innerAttempts[9] / 2, group / 2}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    Watcher w;
    runGroup(limit, w);
    EXPECT_EQ(static_cast<long long>(w.seen.size()), limit - 1);
    ASSERT_FALSE(innerStatus.empty());
    // Stopped inside a nested search, or in the outer search after one.
    const bool insideNested = innerStatus.back() == CS_SEARCH_NODE_LIMIT;
    const int completed = static_cast<int>(innerStatus.size()) - insideNested;
    for (int i = 0; i < completed; ++i) EXPECT_EQ(innerStatus[i], CS_SEARCH_COMPLETE);
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NODE_LIMIT);
  }
  Watcher w;
  runGroup(group, w);
  EXPECT_EQ(innerStatus.size(), 10u);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
}

// The time limit stops a search that would run for minutes, within a
// moment of the limit, in a state that a restore undoes; progress by time
// comes at least the period apart.
TEST_F(SearchLimitsTest, TimeLimitStopsALongSearch) {
  freshSolver();
  std::vector<CSint*> x = pigeons(13);
  const auto before = stateOf(x.data(), size(x));
  Watcher w;
  cs_setSearchLimits(0, 0.2);
  cs_setSearchProgress(watch, 0, 0.03, &w);
  const int level = cs_saveContext();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cs_search(x.data(), size(x), cs_findFreeVar));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_TIME_LIMIT);
  EXPECT_GE(elapsed, 0.2);
  EXPECT_LT(elapsed, 2.0);
  EXPECT_GT(cs_getNbChoicePoints(), 0);
  ASSERT_FALSE(w.seen.empty());
  EXPECT_LE(w.seen.size(), 7u);
  for (size_t c = 0; c < w.seen.size(); ++c) {
    const double previous = c ? w.seen[c - 1].progress.seconds : 0;
    EXPECT_GE(w.seen[c].progress.seconds - previous, 0.03 - 1e-6);
    EXPECT_LT(w.seen[c].progress.seconds, 0.2);
    if (c) {
      EXPECT_GT(w.seen[c].progress.nodes, w.seen[c - 1].progress.nodes);
    }
  }
  cs_restoreContextUntil(level);
  EXPECT_EQ(stateOf(x.data(), size(x)), before);

  // The same search under an optimisation: it ends there too, with the
  // solutions reported so far readable.
  std::vector<std::vector<int>> seen;
  reports = &seen;
  cs_setSearchProgress(nullptr, 0, 0, nullptr);
  cs_setSearchLimits(0, 0.05);
  CSint* cost = cs_createCSint(0, 100);
  EXPECT_FALSE(cs_minimize(x.data(), size(x), cs_findFreeVar, cost, noteCost));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_TIME_LIMIT);
  int best[13];
  EXPECT_FALSE(cs_getBestSolution(best, 13, nullptr));
}

// --- status, settings and the context level ----------------------------------

void cancelAtFirst(CSint**, int) { cs_cancelSearch(); }

TEST_F(SearchLimitsTest, StatusTellsEachEnd) {
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NONE);
  cs_saveContext();
  std::vector<CSint*> q = queens(6);
  std::vector<CSint*> p = pigeons(5);
  CSint* none[] = {nullptr};
  auto level = [] { return cs_saveContext(); };

  struct Case {
    const char* name;
    std::function<CSbool()> run;
    CSbool result;
    int status;
  };
  auto sel = std::vector<CSvalueSelector*>(6, cs_getValueSelector(VS_MIN_TO_MAX));
  const std::vector<Case> cases = {
      {"solution", [&] { return cs_search(q.data(), 6, cs_findFreeVar); }, 1, CS_SEARCH_SOLUTION},
      {"no solution", [&] { return cs_search(p.data(), 5, cs_findFreeVar); }, 0, CS_SEARCH_COMPLETE},
      {"null element", [&] { return cs_search(none, 1, cs_findFreeVar); }, 0, CS_SEARCH_REFUSED},
      {"null selection", [&] { return cs_search(q.data(), 6, nullptr); }, 0, CS_SEARCH_REFUSED},
      {"null cost", [&] { return cs_minimize(q.data(), 6, cs_findFreeVar, nullptr, noteCost); },
       0, CS_SEARCH_REFUSED},
      {"negative size", [&] { return cs_Vsearch(-1); }, 0, CS_SEARCH_REFUSED},
      {"fail limit", [&] { return cs_searchFail(p.data(), 5, cs_findFreeVar, 3); }, 0,
       CS_SEARCH_FAIL_LIMIT},
      {"scored fail limit",
       [&] { return cs_searchCriteriaFail(p.data(), 5, firstFreeIndex, byValue, 3); }, 0,
       CS_SEARCH_FAIL_LIMIT},
      {"selector fail limit",
       [&] {
         return cs_searchValueSelectorFail(p.data(), sel.data(), 5, firstFreeIndex, 3, nullptr);
       },
       0, CS_SEARCH_FAIL_LIMIT},
      {"restart fail limit",
       [&] {
         return cs_searchValueSelectorRestartNG(p.data(), sel.data(), 5, firstFreeIndex,
                                                fiveFails, nullptr, 12, nullptr, nullptr);
       },
       0, CS_SEARCH_FAIL_LIMIT},
      {"restart without schedule",
       [&] {
         return cs_searchValueSelectorRestartNG(p.data(), sel.data(), 5, firstFreeIndex,
                                                nullptr, nullptr, 12, nullptr, nullptr);
       },
       0, CS_SEARCH_REFUSED},
      {"cancelled", [&] { return cs_findAll(q.data(), 6, cs_findFreeVar, cancelAtFirst); }, 1,
       CS_SEARCH_CANCELLED},
      {"every solution", [&] { return cs_findAll(q.data(), 6, cs_findFreeVar, ignoreAll); }, 1,
       CS_SEARCH_COMPLETE},
      {"nested", [&] {
         innerVars = &p;
         innerStatus.clear();
         innerAttempts.clear();
         return cs_findAll(q.data(), 6, cs_findFreeVar, nestedSearch);
       }, 1, CS_SEARCH_COMPLETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int at = level();
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(cs_getSearchStatus(), c.status);
    cs_restoreContextUntil(at);
  }

  // A failure at level 0 marks the store: nothing is left to find.
  cs_restoreAll();
  EXPECT_FALSE(cs_EQ(q[0], 99));
  EXPECT_FALSE(cs_search(q.data(), 6, cs_findFreeVar));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
}

TEST_F(SearchLimitsTest, SettingsLastUntilChangedOrEnd) {
  freshSolver();
  std::vector<CSint*> p = pigeons(6);
  cs_setSearchLimits(10, 0);
  for (int i = 0; i < 2; ++i) {
    const int level = cs_saveContext();
    cs_search(p.data(), 6, cs_findFreeVar);
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NODE_LIMIT);
    EXPECT_EQ(cs_getNbChoicePoints(), 10);
    cs_restoreContextUntil(level);
  }
  cs_setSearchLimits(-5, -1.0);  // none
  cs_search(p.data(), 6, cs_findFreeVar);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);

  cs_setSearchLimits(10, 0);
  Watcher w;
  cs_setSearchProgress(watch, 1, 0, &w);
  cs_end();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NONE);
  cs_init();
  cs_saveContext();
  p = pigeons(6);
  cs_search(p.data(), 6, cs_findFreeVar);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_GT(cs_getNbChoicePoints(), 10);
  EXPECT_TRUE(w.seen.empty());
}

// cs_getContextLevel follows a random walk of every context function, as a
// count kept beside it does, and agrees with what they return.
TEST_F(SearchLimitsTest, ContextLevelFollowsSaveAndRestore) {
  std::mt19937 rng(7);
  CSint* x = cs_createCSint(0, 1000);
  int model = 0;
  EXPECT_EQ(cs_getContextLevel(), 0);
  for (int step = 0; step < 2000; ++step) {
    const int op = static_cast<int>(rng() % 9);
    const int target = model > 0 ? 1 + static_cast<int>(rng() % model) : 1;
    switch (op) {
      case 0: case 1: EXPECT_EQ(cs_saveContext(), ++model); break;
      case 2: cs_restoreContext(); model = std::max(0, model - 1); break;
      case 3: cs_acceptContext(); model = std::max(0, model - 1); break;
      case 4: cs_forgetSaveContext(); model = std::max(0, model - 1); break;
      case 5: EXPECT_EQ(cs_restoreAndSaveContext(), model); break;
      case 6: cs_restoreContextUntil(target); if (model >= target) model = target - 1; break;
      case 7: cs_acceptContextUntil(target); if (model >= target) model = target - 1; break;
      case 8: cs_NEQ(x, static_cast<int>(rng() % 1000)); break;
    }
    ASSERT_EQ(cs_getContextLevel(), model);
    ASSERT_EQ(cs_getContextLevel(), contextLevel());
  }
}

// --- optimisation --------------------------------------------------------------

// Random models over four variables with holes and negatives, pairwise
// relations and a cost x0 + x1 - x2 - x3: cs_maximize and cs_minimize find
// the best cost that enumerating every assignment finds, their reports
// improve strictly, and the record holds the last report.
struct Relation {
  int kind;  // 0: a != b, 1: a <= b, 2: a != b + 1
  int a, b;
};

bool holds(const Relation& r, const std::vector<int>& v) {
  if (r.kind == 0) return v[r.a] != v[r.b];
  if (r.kind == 1) return v[r.a] <= v[r.b];
  return v[r.a] != v[r.b] + 1;
}

int costOf(const std::vector<int>& v) { return v[0] + v[1] - v[2] - v[3]; }

TEST_F(SearchLimitsTest, OptimisationAgreesWithBruteForce) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::vector<int>> domains(4);
    for (auto& d : domains) {
      for (int v = -3; v <= 3; ++v)
        if (rng() % 2) d.push_back(v);
      if (d.empty()) d.push_back(static_cast<int>(rng() % 7) - 3);
    }
    std::vector<Relation> relations;
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
      int a = static_cast<int>(rng() % 4), b = static_cast<int>(rng() % 4);
      if (a != b) relations.push_back({static_cast<int>(rng() % 3), a, b});
    }
    // Brute force.
    bool any = false;
    int best[2] = {INT_MIN, INT_MAX};  // max, min
    std::vector<int> v(4);
    for (int a : domains[0]) for (int b : domains[1]) for (int c : domains[2]) for (int d : domains[3]) {
      v = {a, b, c, d};
      if (!std::all_of(relations.begin(), relations.end(),
                       [&](const Relation& r) { return holds(r, v); }))
        continue;
      any = true;
      best[0] = std::max(best[0], costOf(v));
      best[1] = std::min(best[1], costOf(v));
    }
    for (int maximise = 0; maximise < 2; ++maximise) {
      freshSolver();
      std::vector<CSint*> x;
      for (auto& d : domains) x.push_back(fromValues(d));
      CSint* cost = cs_Sub(cs_Add(x[0], x[1]), cs_Add(x[2], x[3]));
      bool posted = cost != nullptr;
      for (const Relation& r : relations) {
        if (r.kind == 0) posted = posted && cs_Neq(x[r.a], x[r.b]);
        if (r.kind == 1) posted = posted && cs_Le(x[r.a], x[r.b]);
        if (r.kind == 2) posted = posted && cs_Neq(x[r.a], cs_Add(x[r.b], CSINT(1)));
      }
      std::vector<std::vector<int>> seen;
      reports = &seen;
      const int level = cs_saveContext();
      CSbool result = posted && (maximise ? cs_maximize : cs_minimize)(
                                    x.data(), 4, cs_findFreeVar, cost, noteCost);
      EXPECT_EQ(result != 0, any);
      if (!posted) continue;
      EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
      int values[4], recorded = 0;
      EXPECT_EQ(cs_getBestSolution(values, 4, &recorded) != 0, any);
      if (!any) continue;
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back()[4], maximise ? best[0] : best[1]);
      EXPECT_EQ(recorded, seen.back()[4]);
      EXPECT_EQ(std::vector<int>(values, values + 4),
                std::vector<int>(seen.back().begin(), seen.back().begin() + 4));
      EXPECT_EQ(costOf(std::vector<int>(values, values + 4)), recorded);
      for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_TRUE(maximise ? seen[i][4] > seen[i - 1][4] : seen[i][4] < seen[i - 1][4]);
      EXPECT_EQ(cs_getContextLevel(), level);  // bounds at the caller's level
    }
  }
}

// The record outlives a cancellation and a limit, copies what fits, and is
// cleared by the next optimisation and by cs_end.
void cancelAtSecond(CSint** vars, int n, CSint* cost) {
  noteCost(vars, n, cost);
  if (reports->size() == 2) cs_cancelSearch();
}

TEST_F(SearchLimitsTest, BestSolutionRecord) {
  int values[8] = {};
  int cost = -1;
  EXPECT_FALSE(cs_getBestSolution(values, 8, &cost));
  cs_saveContext();
  std::vector<CSint*> x = queens(8);
  CSint* objective = cs_Add(x[0], cs_Add(x[7], x[7]));
  std::vector<std::vector<int>> seen;
  reports = &seen;
  int level = cs_saveContext();
  EXPECT_TRUE(cs_maximize(x.data(), 8, cs_findFreeVar, objective, cancelAtSecond));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_CANCELLED);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(cs_getBestSolution(values, 8, &cost));
  EXPECT_EQ(std::vector<int>(values, values + 8),
            std::vector<int>(seen[1].begin(), seen[1].begin() + 8));
  EXPECT_EQ(cost, seen[1][8]);
  int three[3] = {-1, -1, -1};
  EXPECT_TRUE(cs_getBestSolution(three, 3, nullptr));
  EXPECT_EQ(std::vector<int>(three, three + 3), std::vector<int>(values, values + 3));
  EXPECT_FALSE(cs_getBestSolution(nullptr, 3, nullptr));
  EXPECT_FALSE(cs_getBestSolution(values, -1, nullptr));
  EXPECT_TRUE(cs_getBestSolution(nullptr, 0, &cost));
  cs_restoreContextUntil(level);

  // Under a node limit: the record holds the last report before the stop.
  seen.clear();
  cs_setSearchLimits(60, 0);
  level = cs_saveContext();
  const CSbool result = cs_minimize(x.data(), 8, cs_findFreeVar, objective, noteCost);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NODE_LIMIT);
  EXPECT_EQ(result != 0, !seen.empty());
  EXPECT_EQ(cs_getBestSolution(values, 8, &cost) != 0, !seen.empty());
  if (!seen.empty()) {
    EXPECT_EQ(cost, seen.back()[8]);
  }
  cs_restoreContextUntil(level);

  // A refused optimisation clears the record; so does cs_end.
  EXPECT_FALSE(cs_minimize(x.data(), 8, cs_findFreeVar, nullptr, noteCost));
  EXPECT_FALSE(cs_getBestSolution(values, 8, &cost));
  cs_setSearchLimits(0, 0);
  EXPECT_TRUE(cs_minimize(x.data(), 8, cs_findFreeVar, objective, noteCost));
  EXPECT_TRUE(cs_getBestSolution(values, 8, &cost));
  cs_end();
  cs_init();
  EXPECT_FALSE(cs_getBestSolution(values, 8, &cost));
}

// The progress report of an optimisation carries the cost of its last
// report once there is one: the objectives it shows, in order, are the
// costs reported (all but perhaps the last, when no attempt follows it).
TEST_F(SearchLimitsTest, ProgressCarriesTheBestCost) {
  freshSolver();
  std::vector<CSint*> x = queens(8);
  CSint* objective = cs_Add(x[0], cs_Add(x[7], x[7]));
  std::vector<std::vector<int>> seen;
  reports = &seen;
  Watcher w;
  cs_setSearchProgress(watch, 1, 0, &w);
  EXPECT_TRUE(cs_minimize(x.data(), 8, cs_findFreeVar, objective, noteCost));
  ASSERT_GE(seen.size(), 2u);
  ASSERT_FALSE(w.seen.empty());
  EXPECT_EQ(w.seen.front().progress.hasObjective, 0);
  std::vector<int> shown;
  bool had = false;
  for (const Seen& s : w.seen) {
    if (had) {
      EXPECT_EQ(s.progress.hasObjective, 1);
    }
    had = s.progress.hasObjective != 0;
    if (had && (shown.empty() || shown.back() != s.progress.objective))
      shown.push_back(s.progress.objective);
  }
  std::vector<int> costs;
  for (const auto& r : seen) costs.push_back(r[8]);
  ASSERT_GE(shown.size() + 1, costs.size());
  ASSERT_LE(shown.size(), costs.size());
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), costs.begin()));
}

}  // namespace

namespace {

// Memory running out for the record leaves the optimisation as it is
// without one: the same reports, no record, CS_ERR_NO_MEM, nothing leaked.
TEST_F(SearchLimitsTest, OptimisationWithoutMemoryForTheRecord) {
  auto model = [] {
    cs_saveContext();
    std::vector<CSint*>& x = kept.emplace_back();
    for (int i = 0; i < 4; ++i) x.push_back(cs_createCSint(0, 3));
    EXPECT_TRUE(cs_AllNeq(x.data(), 4));
    return std::make_pair(x, cs_Add(x[0], cs_Add(x[1], x[1])));
  };
  std::vector<std::vector<int>> whole;
  reports = &whole;
  {
    auto [x, cost] = model();
    ASSERT_TRUE(cs_maximize(x.data(), 4, cs_findFreeVar, cost, noteCost));
  }
  bool sawNoRecord = false;
  forEachFailingAllocation([&](std::uint64_t n) {
    auto [x, cost] = model();
    std::vector<std::vector<int>> seen;
    reports = &seen;
    bool failed = false;
    const CSbool result = failingAt(n, failed, [&, &x = x, &cost = cost] {
      return cs_maximize(x.data(), 4, cs_findFreeVar, cost, noteCost);
    });
    int values[4], best = 0;
    const CSbool recorded = cs_getBestSolution(values, 4, &best);
    if (failed && !recorded) {
      sawNoRecord = true;
      EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      EXPECT_EQ(seen, whole);
      EXPECT_TRUE(result);
    } else {
      EXPECT_TRUE(recorded);
      EXPECT_EQ(best, seen.back()[4]);
    }
    return failed;
  });
  EXPECT_TRUE(sawNoRecord);
}

}  // namespace
