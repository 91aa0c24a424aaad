// Several solvers in one process: models built interleaved stay apart
// (domains, contexts, counters, status, best solution, limits, error
// handlers), switching is refused where a running call would go on with
// another solver's state, and making and deleting solvers leaks nothing,
// memory failures included.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "core/fixture.h"
#include "search/helpers.h"

namespace {

// One model per solver: n queens, one column variable per row.
struct Queens {
  CSsolver* solver;
  int n;
  // Indexed by row, the value being the column. It starts empty and must hold n variables before
  // countAll passes it to a search.
  std::vector<CSint*> q;
};

// Posts the variables and constraints of every model one call at a time,
// round robin, switching solver before each call.
void buildInterleaved(std::vector<Queens>& models) {
  // The largest n sets the number of rounds, and smaller models drop out early. With sizes 6, 5
  // and 7, row 5 is posted for the first and third models only, row 6 for the third only.
  int most = 0;
  for (Queens& m : models) {
    ASSERT_TRUE(cs_useSolver(m.solver));
    // Sized up front because the rows are stored by index, and a row's constraints read the
    // earlier entries.
    m.q.assign(m.n, nullptr);
    if (m.n > most) most = m.n;
  }
  for (int i = 0; i < most; i++)
    for (Queens& m : models) {
      if (i >= m.n) continue;
      ASSERT_TRUE(cs_useSolver(m.solver));
      m.q[i] = cs_createCSint(0, m.n - 1);
      for (int j = 0; j < i; j++) {
        ASSERT_TRUE(cs_useSolver(m.solver));
        ASSERT_TRUE(cs_Neq(m.q[i], m.q[j]));
        CSint* d = cs_Sub(m.q[i], m.q[j]);
        ASSERT_NE(d, nullptr);
        // Two queens share a diagonal when their columns differ by as much as their rows. For rows
        // 3 and 1, d may be neither 2 nor -2.
        ASSERT_TRUE(cs_NEQ(d, i - j) && cs_NEQ(d, j - i));
      }
    }
}

// One counter for all solvers, since the solution callback takes no user pointer. It is only
// meaningful between the reset in countAll and its return.
int solutionCount = 0;
void countSolution(CSint**, int) { solutionCount++; }

// Leaves m's solver current, so a caller that goes on with another model has to switch back first.
// The domains come out of the search as they went in, which lets the same model be counted twice.
int countAll(Queens& m) {
  EXPECT_TRUE(cs_useSolver(m.solver));
  solutionCount = 0;
  cs_findAll(m.q.data(), m.n, cs_findFreeVar, countSolution);
  return solutionCount;
}

// Every test leaves the first solver current and deletes what it made.
class SolversTest : public SolverFixture {
 protected:
  void SetUp() override {
    first = cs_getSolver();
    SolverFixture::SetUp();
    // Taken after the base set-up, so what the fixture itself allocates belongs to the baseline
    // and only the test's own solvers can shift it.
    blocks = tarn::liveBlocks();
  }
  void TearDown() override {
    // Checked before the base tear-down, so that a test which leaves another solver current is
    // reported first.
    EXPECT_EQ(cs_getSolver(), first);
    SolverFixture::TearDown();
  }
  CSsolver* first = nullptr;
  std::int64_t blocks = 0;
};

TEST_F(SolversTest, InterleavedModelsSearchApart) {
  // The sizes differ so that each solution count identifies its model: 4 for six queens, 10 for
  // five, 40 for seven. Making a solver does not make it current, so the first one still is
  // afterwards.
  std::vector<Queens> models = {{first, 6, {}}, {cs_newSolver(), 5, {}}, {cs_newSolver(), 7, {}}};
  ASSERT_NE(models[1].solver, nullptr);
  ASSERT_NE(models[2].solver, nullptr);
  buildInterleaved(models);

  // A context saved in one solver is restored after work in another.
  ASSERT_TRUE(cs_useSolver(models[0].solver));
  const auto rootA = stateOf(models[0].q.data(), 6);
  // This context stays open while the second solver searches. The level of 0 read there and the
  // level of 1 read on return show that each solver counts its own.
  EXPECT_EQ(cs_saveContext(), 1);
  ASSERT_TRUE(cs_EQ(models[0].q[0], 1));
  const auto narrowedA = stateOf(models[0].q.data(), 6);
  ASSERT_TRUE(cs_useSolver(models[1].solver));
  EXPECT_EQ(cs_getContextLevel(), 0);
  // Taken before the first search and compared again after searches in all three solvers, so it
  // also shows that cs_findAll gives the domains back.
  const auto rootB = stateOf(models[1].q.data(), 5);
  EXPECT_EQ(countAll(models[1]), 10);
  const int nodesB = cs_getNbChoicePoints();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  ASSERT_TRUE(cs_useSolver(models[0].solver));
  EXPECT_EQ(stateOf(models[0].q.data(), 6), narrowedA);
  EXPECT_EQ(cs_getContextLevel(), 1);
  // This solver has not searched yet, so the completed search of the other must not show here.
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NONE);
  cs_restoreContext();
  EXPECT_EQ(stateOf(models[0].q.data(), 6), rootA);

  // Searches in one leave the others' domains, counters and status alone.
  EXPECT_EQ(countAll(models[0]), 4);
  const int nodesA = cs_getNbChoicePoints();
  EXPECT_EQ(countAll(models[2]), 40);
  ASSERT_TRUE(cs_useSolver(models[1].solver));
  // Read before the model is searched again below, since that search sets the counter anew.
  EXPECT_EQ(cs_getNbChoicePoints(), nodesB);
  EXPECT_EQ(stateOf(models[1].q.data(), 5), rootB);
  EXPECT_EQ(countAll(models[1]), 10);
  ASSERT_TRUE(cs_useSolver(models[0].solver));
  EXPECT_EQ(cs_getNbChoicePoints(), nodesA);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);

  // Possible only because the first solver is current again: the current solver cannot be deleted.
  EXPECT_TRUE(cs_deleteSolver(models[1].solver));
  EXPECT_TRUE(cs_deleteSolver(models[2].solver));
}

int lastCost = -1;
// Runs for each solution the optimisation reports, so once it returns lastCost holds the cost of
// the last one. Both solvers write to it, the later run overwriting the earlier.
void recordCost(CSint**, int, CSint* cost) { lastCost = cs_getMin(cost); }

// Best solutions, limits and error handlers are each solver's own.
TEST_F(SolversTest, BestSolutionLimitsAndHandlersArePerSolver) {
  CSsolver* other = cs_newSolver();
  ASSERT_NE(other, nullptr);
  CSint* a[2] = {cs_createCSint(3, 9), cs_createCSint(0, 9)};
  CSint* costA = cs_Add(a[0], a[1]);
  static int getValueCalls[2];
  // Each handler is given its own slot as user data, so a handler called for the wrong solver
  // shows up in the wrong count. The reset matters because statics outlive one run of the test.
  getValueCalls[0] = getValueCalls[1] = 0;
  cs_setErrHandler(CS_ERR_GETVALUE, [](CSint*, void* d) { ++*static_cast<int*>(d); },
                   &getValueCalls[0]);
  // Set in the first solver only. It must stop the maximisation below, yet leave the minimisation
  // in the other solver to run to its end.
  cs_setSearchLimits(3, 0);
  ASSERT_TRUE(cs_useSolver(other));
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  CSint* b[2] = {cs_createCSint(5, 9), cs_createCSint(2, 9)};
  CSint* costB = cs_Add(b[0], b[1]);
  cs_setErrHandler(CS_ERR_GETVALUE, [](CSint*, void* d) { ++*static_cast<int*>(d); },
                   &getValueCalls[1]);
  // The least cost is 5 + 2 = 7, read back at the end of the test after the first solver has run
  // its own optimisation.
  EXPECT_TRUE(cs_minimize(b, 2, cs_findFreeVar, costB, recordCost));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE) << "no limit in this solver";
  // The new variable still has two values, so asking for its value raises CS_ERR_GETVALUE and
  // calls this solver's handler once.
  cs_getValue(cs_createCSint(0, 1));
  // Replaces the code cs_getValue has just left, so that the two solvers end up holding different
  // errors to tell apart.
  cs_setErr(7);

  ASSERT_TRUE(cs_useSolver(first));
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  int values[2], cost = 0;
  EXPECT_FALSE(cs_getBestSolution(values, 2, &cost)) << "no optimisation ran here";
  EXPECT_TRUE(cs_maximize(a, 2, cs_findFreeVar, costA, recordCost));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_NODE_LIMIT);
  ASSERT_TRUE(cs_getBestSolution(values, 2, &cost));
  EXPECT_EQ(cost, lastCost);
  // The true maximum is 9 + 9 = 18. A smaller best cost shows that the limit cut the search before
  // it got there.
  EXPECT_LT(cost, 18);
  cs_getValue(cs_createCSint(0, 1));
  EXPECT_EQ(getValueCalls[0], 1);
  EXPECT_EQ(getValueCalls[1], 1);
  EXPECT_EQ(cs_getErr(), CS_ERR_GETVALUE);

  ASSERT_TRUE(cs_useSolver(other));
  EXPECT_EQ(cs_getErr(), 7);
  ASSERT_TRUE(cs_getBestSolution(values, 2, &cost));
  EXPECT_EQ(cost, 7);
  EXPECT_EQ(values[0], 5);
  EXPECT_EQ(values[1], 2);
  ASSERT_TRUE(cs_useSolver(first));
  EXPECT_TRUE(cs_deleteSolver(other));
}

int misuseCalls = 0;
void countMisuse(CSint*, void*) { misuseCalls++; }

// A refused call: 0, CS_ERR_MISUSE raised in the current solver, which
// stays current.
void expectRefused(CSbool result, CSsolver* current, const char* message) {
  EXPECT_FALSE(result);
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
  EXPECT_EQ(std::string(cs_getErrMessage()), message);
  EXPECT_EQ(cs_getSolver(), current);
  // Clears the error so that the next refusal is judged on its own. The installed handler stays,
  // as the running count of misuses relies on.
  cs_initErr();
}

TEST_F(SolversTest, BadHandlesAreRefused) {
  cs_setErrHandler(CS_ERR_MISUSE, countMisuse, nullptr);
  misuseCalls = 0;
  CSsolver* other = cs_newSolver();
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(cs_useSolver(first)) << "the current solver again";
  expectRefused(cs_useSolver(nullptr), first,
                "cs_useSolver: argument 1 is NULL where a solver is expected");
  expectRefused(cs_deleteSolver(first), first,
                "cs_deleteSolver: argument 1 is the first solver, which only cs_end ends");
  ASSERT_TRUE(cs_useSolver(other));
  // Handlers belong to a solver, so the one installed in the first would not count the refusal
  // raised here.
  cs_setErrHandler(CS_ERR_MISUSE, countMisuse, nullptr);
  expectRefused(cs_deleteSolver(other), other,
                "cs_deleteSolver: argument 1 is the current solver");
  ASSERT_TRUE(cs_useSolver(first));
  EXPECT_TRUE(cs_deleteSolver(other));
  expectRefused(cs_useSolver(other), first, "cs_useSolver: argument 1 is not a live solver");
  expectRefused(cs_deleteSolver(other), first,
                "cs_deleteSolver: argument 1 is not a live solver");
  // Four refusals were raised in the first solver and one in the other; the accepted calls must
  // add nothing.
  EXPECT_EQ(misuseCalls, 5);
  EXPECT_EQ(tarn::liveBlocks(), blocks);
}

// Each way the library runs host code that it goes on from afterwards: a
// switch there is refused, and making or deleting another solver is not.
CSsolver* target = nullptr;
int switchesRefused = 0;
int switchesAllowed = 0;

void trySwitch() {
  CSsolver* before = cs_getSolver();
  // The target is live and not current, so only the running host code can be the reason for a
  // refusal.
  cs_useSolver(target) ? switchesAllowed++ : switchesRefused++;
  EXPECT_EQ(cs_getSolver(), before);
  CSsolver* made = cs_newSolver();
  EXPECT_NE(made, nullptr);
  EXPECT_TRUE(cs_deleteSolver(made));
  EXPECT_EQ(cs_getSolver(), before);
}

TEST_F(SolversTest, SwitchingIsRefusedWhileHostCodeRuns) {
  target = cs_newSolver();
  ASSERT_NE(target, nullptr);
  CSint* x = cs_createCSint(0, 3);
  CSint* y = cs_createCSint(0, 3);
  CSint* vars[2] = {x, y};
  struct Case {
    const char* name;
    // A plain function pointer, so the cases capture nothing and trySwitch reports through the
    // global counters.
    void (*run)(CSint** vars);
  };
  const Case cases[] = {
      {"a solution callback",
       [](CSint** v) { cs_findAll(v, 2, cs_findFreeVar, [](CSint**, int) { trySwitch(); }); }},
      {"a parallel search's solution callback",
       [](CSint** v) {
         cs_parallelFindAll(v, 2, cs_findFreeVar, [](CSint**, int) { trySwitch(); }, 2);
       }},
      {"a variable selection",
       [](CSint** v) {
         cs_search(v, 2, [](CSint** w, int n) { trySwitch(); return cs_findFreeVar(w, n); });
         // Undoes what the search left, so that the next case finds both variables free and the
         // level back at 0.
         cs_restoreAll();
       }},
      {"a demon",
       [](CSint** v) {
         cs_saveContext();
         cs_eventKnown(v, 2, [](int, int, CSint**, int, void*) -> CSbool { trySwitch(); return 1; },
                       nullptr);
         // Binding the first variable is what wakes the demon, which therefore has to be
         // registered before. The surrounding context takes both back.
         cs_EQ(v[0], 1);
         cs_restoreContext();
       }},
      {"an error handler",
       [](CSint** v) {
         cs_setErrHandler(CS_ERR_GETVALUE, [](CSint*, void*) { trySwitch(); }, nullptr);
         // The variable is not bound, so this raises the error whose handler is under test. The
         // handler is removed afterwards to keep it out of the later cases.
         cs_getValue(v[0]);
         cs_setErrHandler(CS_ERR_GETVALUE, nullptr, nullptr);
       }},
      {"an undo callback",
       [](CSint**) {
         cs_saveContext();
         cs_backtrack(nullptr, 0, [](void*, int) { trySwitch(); });
         cs_restoreContext();
       }},
      {"a locator",
       [](CSint** v) {
         cs_setProfilerLocator(nullptr, [](void*) -> const char* { trySwitch(); return "here"; },
                               nullptr);
         // Posted outside any context, so x != y stays in force for the cases that follow.
         cs_Neq(v[0], v[1]);
         cs_setProfilerLocator(nullptr, nullptr, nullptr);
       }},
      {"a no-good filter and release",
       [](CSint** v) {
         cs_saveContext();
         CSnoGoodSet* set = cs_createNoGoodSet(
             v, 2, [](CSnoGoodSet*, CSnoGood*, CSint**, int, void*) -> CSbool { trySwitch(); return 1; },
             0, [](CSnoGoodSet*, void*) { trySwitch(); }, nullptr);
         const int index = 0;
         const CSvalueSelection selection{VS_EQ, 2};
         // A no-good of a single choice, the first variable equal to 2. The set is created inside
         // the context, so that the restore also ends it and runs its release callback.
         cs_addNoGood(set, &index, &selection, 1);
         cs_restoreContext();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switchesRefused = switchesAllowed = 0;
    c.run(vars);
    // Proves that the callback ran at all; without it, a case that never reached trySwitch would
    // pass the next check.
    EXPECT_GT(switchesRefused, 0);
    EXPECT_EQ(switchesAllowed, 0);
    EXPECT_EQ(cs_getSolver(), first);
  }
  EXPECT_EQ(cs_getContextLevel(), 0);
  cs_initErr();
  EXPECT_TRUE(cs_useSolver(target)) << "once nothing runs";
  EXPECT_TRUE(cs_useSolver(first));
  EXPECT_TRUE(cs_deleteSolver(target));
}

// Deleting a solver frees all it holds; its no-good sets' release callbacks
// run with it current, and may neither switch nor delete another solver.
CSsolver* releasedIn = nullptr;
// Both results start as true, so reading false later shows that the callback ran and was refused.
bool switchInRelease = true;
CSsolver* spare = nullptr;
bool deleteInRelease = true;

TEST_F(SolversTest, DeletingFreesEverything) {
  CSsolver* other = cs_newSolver();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(cs_useSolver(other));
  CSint** row = cs_createCSintArray(4, 0, 3);
  ASSERT_TRUE(cs_AllNeq(row, 4));
  cs_setName(row[0], "first");
  CSprofiler* profiler = cs_createProfiler(0);
  cs_enableProfiler(profiler);
  cs_setProfilerLocator("mine", [](void*) -> const char* { return "site"; }, nullptr);
  cs_setSearchProgress([](const CSsearchProgress*, void*) -> CSbool { return 1; }, 1, 0, nullptr);
  cs_minimize(row, 4, cs_findFreeVar, row[3], [](CSint**, int, CSint*) {});
  // This context and the one below are left open on purpose: the solver is deleted with contexts,
  // a no-good set and a narrowed domain still in place.
  cs_saveContext();
  cs_createNoGoodSet(row, 4, nullptr, 0, [](CSnoGoodSet*, void*) {
    releasedIn = cs_getSolver();
    switchInRelease = cs_useSolver(target);
    deleteInRelease = cs_deleteSolver(spare);
  }, nullptr);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(row[1], 2));
  // The callback gets a live solver to switch to and a live one to delete, so its refusals cannot
  // come from bad handles.
  target = first;
  ASSERT_TRUE(cs_useSolver(first));
  spare = cs_newSolver();
  ASSERT_NE(spare, nullptr);
  EXPECT_GT(tarn::liveBlocks(), blocks);
  EXPECT_TRUE(cs_deleteSolver(other));
  EXPECT_EQ(releasedIn, other);
  EXPECT_FALSE(switchInRelease);
  EXPECT_FALSE(deleteInRelease);
  // The refused deletion has to leave the spare intact, and it must go before the blocks are
  // compared with the baseline.
  EXPECT_TRUE(cs_deleteSolver(spare));
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE) << "the refusal was raised in the deleted solver";
  EXPECT_EQ(tarn::liveBlocks(), blocks);
}

// A solver ended with cs_end keeps its handle and can be built again.
TEST_F(SolversTest, AnEndedSolverIsBuiltAgain) {
  CSsolver* other = cs_newSolver();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(cs_useSolver(other));
  cs_createCSint(0, 5);
  // Ends the current solver only. Its handle stays live and current, but cs_init has to run before
  // anything is created in it again.
  cs_end();
  ASSERT_TRUE(cs_useSolver(first)) << "switching away from an ended solver";
  EXPECT_EQ(cs_getMax(cs_createCSint(0, 2)), 2) << "the first solver is still built";
  ASSERT_TRUE(cs_useSolver(other));
  cs_init();
  CSint* x = cs_createCSint(1, 4);
  EXPECT_EQ(cs_getMin(x), 1);
  ASSERT_TRUE(cs_useSolver(first));
  EXPECT_TRUE(cs_deleteSolver(other));
  EXPECT_EQ(tarn::liveBlocks(), blocks);
}

int noMemCalls = 0;

// Every allocation of cs_newSolver in turn runs out: NULL, the current
// solver's handler called once, nothing left allocated.
TEST_F(SolversTest, MakingASolverThatRunsOutOfMemoryLeavesNothing) {
  cs_setErrHandler(CS_ERR_NO_MEM, [](CSint*, void*) { noMemCalls++; }, nullptr);
  // Fails the first allocation, then the second, and so on. If making a solver takes k
  // allocations, rounds 1 to k fail and round k + 1 succeeds, which ends the test.
  for (std::uint64_t n = 1;; n++) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    noMemCalls = 0;
    bool failed = false;
    CSsolver* s = failingAt(n, failed, [] { return cs_newSolver(); });
    EXPECT_EQ(cs_getSolver(), first);
    if (!failed) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(noMemCalls, 0);
      EXPECT_TRUE(cs_deleteSolver(s));
      EXPECT_EQ(tarn::liveBlocks(), blocks);
      EXPECT_GT(n, 5u) << "the record and the five pools at least";
      return;
    }
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(noMemCalls, 1);
    EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
    EXPECT_EQ(tarn::liveBlocks(), blocks);
  }
}

// Threads hand solvers over between calls, the host ordering the calls:
// each thread builds and searches its own model under one lock.
TEST_F(SolversTest, ThreadsHandSolversOverBetweenCalls) {
  std::vector<Queens> models = {{cs_newSolver(), 6, {}}, {cs_newSolver(), 8, {}}};
  std::mutex library;
  auto work = [&library](Queens& m, int& count) {
    // Held for the whole build and search, so no other thread can switch solver between two calls.
    // It also guards solutionCount, which countAll resets and reads.
    std::lock_guard<std::mutex> held(library);
    ASSERT_TRUE(cs_useSolver(m.solver));
    for (int i = 0; i < m.n; i++) m.q.push_back(cs_createCSint(0, m.n - 1));
    for (int i = 0; i < m.n; i++)
      for (int j = 0; j < i; j++) {
        cs_Neq(m.q[i], m.q[j]);
        CSint* d = cs_Sub(m.q[i], m.q[j]);
        cs_NEQ(d, i - j);
        cs_NEQ(d, j - i);
      }
    count = countAll(m);
  };
  int counts[2] = {0, 0};
  // std::thread copies its arguments; std::ref makes the work fill the models and counts declared
  // here.
  std::thread a(work, std::ref(models[0]), std::ref(counts[0]));
  std::thread b(work, std::ref(models[1]), std::ref(counts[1]));
  a.join();
  b.join();
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(counts[1], 92);
  // The thread that ran last left its own solver current, and that one could not be deleted before
  // this switch.
  ASSERT_TRUE(cs_useSolver(first));
  for (Queens& m : models) EXPECT_TRUE(cs_deleteSolver(m.solver));
}

}  // namespace
