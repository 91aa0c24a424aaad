// The depth-first drivers: what each entry point finds, what it counts, and
// what it leaves on the context stack on each way out.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/alloc.h"
#include "core/fixture.h"
#include "search/helpers.h"

using tarn::g;

namespace {

using Solutions = std::vector<std::vector<int>>;
// Filled by record through the found callback. SetUp empties it for each test, but a test that
// searches several times must clear it in between.
Solutions reported;

void record(CSint** vars, int size) { reported.push_back(valuesNow(vars, size)); }

void recordThenCancel(CSint** vars, int size) {
  record(vars, size);
  cs_cancelSearch();
}

const CSfindFreeVar kSelections[] = {cs_findFreeVar, cs_findFreeVarNbElements,
                                     cs_findFreeVarNbElementsMin,
                                     cs_findFreeVarNbConstraints};

class SearchTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    reported.clear();
  }

  // n pairwise different variables over lo..hi. Disequality acts only on
  // fixed variables, so n > hi - lo + 1 fails only once labelling is deep.
  std::vector<CSint*> pigeons(int n, int lo, int hi) {
    std::vector<CSint*> vars;
    for (int i = 0; i < n; ++i) vars.push_back(cs_createCSint(lo, hi));
    // Starting j at i + 1 posts each pair once: 6 disequalities for 4 variables.
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) EXPECT_TRUE(cs_Neq(vars[i], vars[j]));
    }
    return vars;
  }

  // a, b, c in {0, 1} with b <= a, c <= a and b != c: a = 0 fails in its own
  // propagation, a = 1 leads to the solution a = 1, b = 0, c = 1.
  std::vector<CSint*> firstValueFails() {
    std::vector<CSint*> v = {cs_createCSint(0, 1), cs_createCSint(0, 1),
                             cs_createCSint(0, 1)};
    EXPECT_TRUE(cs_Le(v[1], v[0]));
    EXPECT_TRUE(cs_Le(v[2], v[0]));
    EXPECT_TRUE(cs_Neq(v[1], v[2]));
    return v;
  }
};

TEST_F(SearchTest, EmptyArrayIsSolvedWithoutChoice) {
  for (CSfindFreeVar select : kSelections) {
    // Nonzero values show that a search resets both counters even when it has nothing to label.
    g.nbFails = g.nbChoicePoints = 5;
    EXPECT_TRUE(cs_search(nullptr, 0, select));
    EXPECT_EQ(contextLevel(), 0);
    EXPECT_EQ(cs_getNbFails(), 0);
    EXPECT_EQ(cs_getNbChoicePoints(), 0);

    reported.clear();
    EXPECT_TRUE(cs_findAll(nullptr, 0, select, record));
    // The empty assignment counts as one solution, so the callback runs once, with size 0.
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(contextLevel(), 0);
  }
}

TEST_F(SearchTest, ValuesOutsideTheDomainAreSkippedAndNotCounted) {
  // Given out of order on purpose: the search must still try the values in ascending order.
  int values[] = {9, -3, 4, 0};
  CSint* holes = cs_createCSintFromDomain(values, 4);
  CSint* removed = cs_createCSint(0, 5);
  ASSERT_TRUE(cs_NEQ(removed, 2));
  // A bitmap left over a whole interval again: every value is back.
  CSint* refilled = cs_createCSint(0, 4);
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(refilled, 2));
  cs_restoreContext();
  // Checks the premise of the third case: without a bitmap, refilled would be just another plain
  // interval.
  ASSERT_NE(refilled->bits, nullptr);

  const struct {
    CSint* x;
    Solutions expected;
  } cases[] = {
      {holes, {{-3}, {0}, {4}, {9}}},
      {removed, {{0}, {1}, {3}, {4}, {5}}},
      {refilled, {{0}, {1}, {2}, {3}, {4}}},
  };
  for (const auto& c : cases) {
    reported.clear();
    CSint* vars[] = {c.x};
    EXPECT_TRUE(cs_findAll(vars, 1, cs_findFreeVar, record));
    EXPECT_EQ(reported, c.expected);
    // Only values in the domain count as attempts: holes spans 13 integers from -3 to 9 but makes
    // 4 choice points.
    EXPECT_EQ(cs_getNbChoicePoints(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(cs_getNbFails(), 0);
  }
}

// A loop that stepped an int past the largest value would overflow at INT_MAX, and one that
// started below the smallest would do so at INT_MIN.
TEST_F(SearchTest, ValuesAtTheEndsOfTheIntRange) {
  CSint* top = cs_createCSint(INT_MAX - 2, INT_MAX);
  CSint* bottom = cs_createCSint(INT_MIN, INT_MIN + 2);
  for (CSint* x : {top, bottom}) {
    reported.clear();
    CSint* vars[] = {x};
    EXPECT_TRUE(cs_findAll(vars, 1, cs_findFreeVar, record));
    // The expected values are read from x after the search, which is valid only because cs_findAll
    // has restored the domain by then.
    EXPECT_EQ(reported, (Solutions{{x->min}, {x->min + 1}, {x->min + 2}}));
    EXPECT_EQ(contextLevel(), 0);
  }
}

TEST_F(SearchTest, FailureLimit) {
  std::vector<CSint*> v = firstValueFails();
  // The solving runs attempt a = 0, which fails, then a = 1 and b = 0, after which propagation
  // fixes c to 1: three choice points, one failure and two levels left in place. With a limit of 1
  // the search ends after the first attempt and keeps that attempt's context.
  const struct {
    int maxFails;
    bool solved;
    int choicePoints;
    int level;
  } cases[] = {
      {1, false, 1, 1},  // stops right after the first failure
      {2, true, 3, 2},
      {0, true, 3, 2},   // 0 and below: no limit
      {-4, true, 3, 2},
  };
  for (const auto& c : cases) {
    // Each case runs in its own context, so the levels its search leaves behind are dropped before
    // the next case.
    const int start = cs_saveContext();
    EXPECT_EQ(cs_searchFail(v.data(), 3, cs_findFreeVar, c.maxFails), c.solved)
        << c.maxFails;
    EXPECT_EQ(cs_getNbFails(), 1);
    EXPECT_EQ(cs_getNbChoicePoints(), c.choicePoints);
    EXPECT_EQ(contextLevel(), start + c.level);
    if (c.solved) {
      EXPECT_EQ(valuesNow(v.data(), 3), (std::vector<int>{1, 0, 1}));
    } else {
      EXPECT_EQ(valuesOf(v[0]), std::vector<int>{0});  // the failed cs_EQ's
    }
    cs_restoreContextUntil(start);
  }
}

TEST_F(SearchTest, DeepFailuresAreCountedOnlyWhereTheyHappen) {
  // Four pigeons, three holes: every second-level attempt fails, the first
  // level's never does.
  std::vector<CSint*> v = pigeons(4, 0, 2);
  const auto entry = stateOf(v.data(), 4);
  const int height = trailHeight();
  // With v[0] = 0 the others keep {1, 2}; giving v[1] either value leaves the last two the same
  // single value, which fails. That makes 2 failures under each of 3 first values, so 6 failures
  // and 3 + 6 = 9 choice points. A limit of 7 is never reached and changes nothing.
  for (int maxFails : {0, -1, 7}) {
    EXPECT_FALSE(cs_searchFail(v.data(), 4, cs_findFreeVar, maxFails));
    EXPECT_EQ(cs_getNbFails(), 6);
    EXPECT_EQ(cs_getNbChoicePoints(), 9);
    EXPECT_EQ(contextLevel(), 0);
    EXPECT_EQ(trailHeight(), height);
    EXPECT_EQ(stateOf(v.data(), 4), entry);
  }
  // The limit stops inside the second subtree with both levels active.
  EXPECT_FALSE(cs_searchFail(v.data(), 4, cs_findFreeVar, 4));
  // v[0] = 0 and its two failing attempts, then v[0] = 1 and two more: 6 choice points and 4
  // failures. The search stops there without restoring, so v[0] still reads 1.
  EXPECT_EQ(cs_getNbFails(), 4);
  EXPECT_EQ(cs_getNbChoicePoints(), 6);
  EXPECT_EQ(contextLevel(), 2);
  EXPECT_EQ(valuesOf(v[0]), std::vector<int>{1});
}

TEST_F(SearchTest, OneRestorePerChoiceLevelReturnsToTheEntryState) {
  CSint* x = cs_createCSint(3, 9);
  CSint* y = cs_createCSint(0, 5);
  ASSERT_TRUE(cs_Le(x, y));
  std::vector<CSint*> queens = pigeons(3, 0, 2);
  // The depth is the number of variables labelled, not the array's size. Posting x <= y cuts both
  // to 3..5, and y is still free after x = 3, so both need a level; the third queen is fixed once
  // the first two are and needs none.
  const struct {
    std::vector<CSint*> vars;
    std::vector<int> solution;
    int depth;
  } cases[] = {
      {{x, y}, {3, 3}, 2},
      {queens, {0, 1, 2}, 2},  // the last one is fixed by propagation
  };
  for (const auto& c : cases) {
    std::vector<CSint*> copy = c.vars;
    CSint** vars = copy.data();
    const int n = static_cast<int>(copy.size());
    const auto entry = stateOf(vars, n);
    const int height = trailHeight();
    EXPECT_TRUE(cs_search(vars, n, cs_findFreeVar));
    EXPECT_EQ(valuesNow(vars, n), c.solution);
    EXPECT_EQ(contextLevel(), c.depth);
    for (int d = 0; d < c.depth; ++d) cs_restoreContext();
    EXPECT_EQ(stateOf(vars, n), entry);
    EXPECT_EQ(trailHeight(), height);
  }
}

TEST_F(SearchTest, FindAllReportsEverySolutionOnceInAscendingOrder) {
  std::vector<CSint*> v = pigeons(3, 0, 2);
  const auto entry = stateOf(v.data(), 3);
  EXPECT_TRUE(cs_findAll(v.data(), 3, cs_findFreeVar, record));
  EXPECT_EQ(reported, (Solutions{{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                 {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}));
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(stateOf(v.data(), 3), entry);

  reported.clear();
  std::vector<CSint*> none = pigeons(4, 0, 2);
  EXPECT_FALSE(cs_findAll(none.data(), 4, cs_findFreeVar, record));
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(cs_getNbFails(), 6);
  EXPECT_EQ(contextLevel(), 0);
}

TEST_F(SearchTest, CancelFromFoundStopsAtTheNextValueAttempt) {
  std::vector<CSint*> v = pigeons(3, 0, 2);
  // The result is true although the search was cut short, since a solution had already been
  // reported.
  EXPECT_TRUE(cs_findAll(v.data(), 3, cs_findFreeVar, recordThenCancel));
  EXPECT_EQ(reported, (Solutions{{0, 1, 2}}));
  // Two attempts led to the solution; then each active level made one more,
  // stopped by the flag, and kept its context.
  EXPECT_EQ(cs_getNbChoicePoints(), 4);
  EXPECT_EQ(contextLevel(), 2);
  EXPECT_EQ(valuesOf(v[0]), std::vector<int>{0});
  // The value 1 has been undone and 2 was not applied: the flag stops the attempt before it
  // narrows the variable.
  EXPECT_EQ(valuesOf(v[1]), (std::vector<int>{1, 2}));

  // The next search clears the flag.
  cs_restoreAll();
  EXPECT_TRUE(cs_search(v.data(), 3, cs_findFreeVar));
  EXPECT_EQ(valuesNow(v.data(), 3), (std::vector<int>{0, 1, 2}));
}

int selectionCalls;
// Sets the flag while choosing the second variable but still returns one, so it is the value
// attempt that follows which must notice the cancellation.
CSint* cancelOnSecondCall(CSint** vars, int size) {
  if (++selectionCalls == 2) cs_cancelSearch();
  return cs_findFreeVar(vars, size);
}

TEST_F(SearchTest, CancelFromASelectionStopsTheSearch) {
  std::vector<CSint*> v = pigeons(3, 0, 2);
  // The count is global and must start at 0, or the cancellation would come at another call or not
  // at all.
  selectionCalls = 0;
  EXPECT_FALSE(cs_search(v.data(), 3, cancelOnSecondCall));
  // One attempt sets v[0] to 0; after the cancellation, the second level and then the first each
  // make one more, stopped by the flag.
  EXPECT_EQ(cs_getNbChoicePoints(), 3);
  EXPECT_EQ(contextLevel(), 2);
  EXPECT_EQ(valuesOf(v[0]), std::vector<int>{0});
}

TEST_F(SearchTest, VsearchCopiesItsArguments) {
  std::vector<CSint*> v = firstValueFails();
  const std::int64_t blocks = tarn::liveBlocks();
  EXPECT_TRUE(cs_Vsearch(3, v[0], v[1], v[2], cs_findFreeVar));
  EXPECT_EQ(valuesNow(v.data(), 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(cs_getNbChoicePoints(), 3);
  EXPECT_EQ(tarn::liveBlocks(), blocks);  // the copy is released
  cs_restoreAll();

  // Nothing to label: a solution; a negative size is refused.
  for (int size : {0, -2}) {
    g.nbFails = g.nbChoicePoints = 5;
    // A refused size gives false, but the counters are reset just as for an empty list.
    EXPECT_EQ(cs_Vsearch(size, cs_findFreeVar), size == 0);
    EXPECT_EQ(cs_getNbFails(), 0);
    EXPECT_EQ(cs_getNbChoicePoints(), 0);
    EXPECT_EQ(contextLevel(), 0);
  }
}

int noMemCalls;
void countNoMem(CSint*, void*) { ++noMemCalls; }

TEST_F(SearchTest, VsearchWithoutMemory) {
  std::vector<CSint*> v = firstValueFails();
  noMemCalls = 0;
  cs_setErrHandler(CS_ERR_NO_MEM, countNoMem, nullptr);
  // The first allocation from here on is the copy of the arguments. It fails before the search
  // opens a context, so the level and the domains below are unchanged.
  tarn::failAllocationAt(1);
  EXPECT_FALSE(cs_Vsearch(3, v[0], v[1], v[2], cs_findFreeVar));
  tarn::failAllocationAt(0);
  EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
  EXPECT_EQ(noMemCalls, 1);
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(valuesOf(v[0]), (std::vector<int>{0, 1}));
}

TEST_F(SearchTest, StatisticsText) {
  std::vector<CSint*> v = pigeons(4, 0, 2);
  EXPECT_FALSE(cs_search(v.data(), 4, cs_findFreeVar));
  const char* expected =
      "\nNb Fails = 6\nNb Choice Points = 9\nHeap Size = 1024\n";
  EXPECT_EQ(statsText(), expected);
  testing::internal::CaptureStdout();
  cs_printStats();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(SearchTest, HeapSizeIsTheTrailHighWaterMark) {
  CSint* x = cs_createCSint(0, 5000);
  cs_saveContext();
  // Bounds 4999 down to 3975 make 1025 narrowings, one more than the 1024 that StatisticsText
  // reports for a small search. The figure must stay at 2048 even though the restore empties the
  // trail.
  for (int k = 4999; k >= 3975; --k) ASSERT_TRUE(cs_LE(x, k));  // 1025 entries
  cs_restoreContext();
  EXPECT_EQ(trailHeight(), 0);
  EXPECT_NE(statsText().find("Heap Size = 2048\n"), std::string::npos);
}

TEST_F(SearchTest, CountersOutliveTheSolver) {
  std::vector<CSint*> v = pigeons(4, 0, 2);
  EXPECT_FALSE(cs_search(v.data(), 4, cs_findFreeVar));
  cs_end();
  cs_init();
  // Neither cs_end nor cs_init clears the counters, so the last search's figures can still be read
  // until another search starts.
  EXPECT_EQ(cs_getNbFails(), 6);
  EXPECT_EQ(cs_getNbChoicePoints(), 9);
}

}  // namespace
