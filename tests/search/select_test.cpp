// The ready-made variable selections: which variables qualify, which one is
// preferred, and how ties are broken.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/fixture.h"
#include "tarn.h"

namespace {

// Builds small arrays of variables and checks which entry a selection returns. Results are
// compared as pointers, so a tie broken towards the wrong position fails even when the domains are
// equal. Hand-made arrays come first, then random ones checked against a loop that restates the
// rule, and last a branch and bound run once with the library's selection and once with a host
// copy of it. Those two runs share costsSeen, which the cost callback fills and scheduleWith
// clears before it minimizes.
class SelectTest : public SolverFixture {
 protected:
  // A variable with the given domain.
  static CSint* domain(std::vector<int> values) {
    return cs_createCSintFromDomain(values.data(), static_cast<int>(values.size()));
  }
  // A variable over lo..hi watched by n constraints.
  static CSint* watched(int lo, int hi, int n) {
    CSint* x = cs_createCSint(lo, hi);
    // The other side starts at hi, so x <= it holds already: each constraint raises x's count
    // without narrowing lo..hi.
    for (int i = 0; i < n; ++i) EXPECT_TRUE(cs_Le(x, cs_createCSint(hi, hi + 1)));
    return x;
  }
};

TEST_F(SelectTest, NothingQualifies) {
  CSint* fixed[] = {CSINT(3), CSINT(-1)};
  for (CSfindFreeVar select : {cs_findFreeVar, cs_findFreeVarNbElements,
                               cs_findFreeVarNbElementsMin,
                               cs_findFreeVarNbConstraints, cs_findFreeVarMinValue}) {
    EXPECT_EQ(select(nullptr, 0), nullptr);
    EXPECT_EQ(select(fixed, -1), nullptr);
    EXPECT_EQ(select(fixed, 2), nullptr);
  }
}

TEST_F(SelectTest, FirstFree) {
  CSint* vars[] = {CSINT(3), domain({1, 9}), cs_createCSint(0, 1)};
  EXPECT_EQ(cs_findFreeVar(vars, 3), vars[1]);
  // The free variable at index 1 lies beyond a size of 1 and must not be seen.
  EXPECT_EQ(cs_findFreeVar(vars, 1), nullptr);
}

TEST_F(SelectTest, FewestValues) {
  // Counts 1, 4, 3, 3, 5: the first of the two threes wins.
  CSint* vars[] = {CSINT(0), cs_createCSint(0, 3), domain({0, 5, 9}),
                   cs_createCSint(-1, 1), cs_createCSint(0, 4)};
  EXPECT_EQ(cs_findFreeVarNbElements(vars, 5), vars[2]);
  // The fixed entry has the lowest count, 1, but does not qualify, so the one with 4 values is
  // chosen.
  EXPECT_EQ(cs_findFreeVarNbElements(vars, 2), vars[1]);
  CSint* pair[] = {domain({0, 5, 9}), domain({4, 8}), cs_createCSint(0, 1)};
  EXPECT_EQ(cs_findFreeVarNbElements(pair, 3), pair[1]);
}

TEST_F(SelectTest, FewestValuesThenSmallestMinimum) {
  CSint* two[] = {cs_createCSint(5, 7), cs_createCSint(2, 4)};
  EXPECT_EQ(cs_findFreeVarNbElementsMin(two, 2), two[1]);
  // Equal counts and minima: the earliest; a smaller count beats a smaller
  // minimum.
  CSint* vars[] = {cs_createCSint(0, 3), domain({-4, 0, 7}), domain({-4, 1, 2}),
                   cs_createCSint(-9, -6)};
  // The counts are 4, 3, 3, 4: the last entry's minimum of -9 loses to the two with 3 values,
  // which tie at -4.
  EXPECT_EQ(cs_findFreeVarNbElementsMin(vars, 4), vars[1]);
  CSint* smaller[] = {cs_createCSint(-5, -3), cs_createCSint(8, 9)};
  EXPECT_EQ(cs_findFreeVarNbElementsMin(smaller, 2), smaller[1]);
}

TEST_F(SelectTest, MostConstraints) {
  CSint* busyButFixed = watched(1, 1, 5);
  CSint* vars[] = {busyButFixed, watched(0, 2, 1), watched(0, 2, 3),
                   watched(0, 2, 3), watched(0, 2, 0)};
  EXPECT_EQ(cs_getNbConstraints(busyButFixed), 5);
  EXPECT_EQ(cs_findFreeVarNbConstraints(vars, 5), vars[2]);
  CSint* unwatched[] = {CSINT(0), cs_createCSint(0, 1), cs_createCSint(0, 1)};
  // A free variable with no constraints still qualifies; a count of 0 must not read as "none
  // found".
  EXPECT_EQ(cs_findFreeVarNbConstraints(unwatched, 3), unwatched[1]);
}

TEST_F(SelectTest, SmallestMinimumThenSmallestMaximum) {
  struct Case {
    const char* what;
    std::vector<CSint*> vars;
    int expected;  // index into vars, -1 for none
  };
  const Case cases[] = {
      {"smaller minimum wins over fewer values", {domain({3, 4}), cs_createCSint(1, 9)}, 1},
      {"equal minima: smaller maximum",
       {cs_createCSint(2, 8), domain({2, 5, 6}), cs_createCSint(2, 6)},
       1},
      {"equal bounds: the earliest, holes ignored", {domain({-3, 4}), cs_createCSint(-3, 4)}, 0},
      {"a fixed smaller value is not free", {CSINT(-7), cs_createCSint(0, 1)}, 1},
      {"negatives", {cs_createCSint(-1, 5), cs_createCSint(-4, 9), domain({-4, 8})}, 2},
      {"null elements skipped", {nullptr, cs_createCSint(5, 6), nullptr, cs_createCSint(5, 9)}, 1},
      {"nothing free", {CSINT(0), nullptr, CSINT(3)}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy gives the call a mutable array; it holds the same pointers, so the result can be
    // compared with its entries.
    std::vector<CSint*> vars = c.vars;
    CSint* chosen = cs_findFreeVarMinValue(vars.data(), static_cast<int>(vars.size()));
    EXPECT_EQ(chosen, c.expected < 0 ? nullptr : vars[static_cast<size_t>(c.expected)]);
  }
}

// Against a plain reading of the rule over random small arrays: holes,
// singletons, negatives and repeated bounds.
TEST_F(SelectTest, SmallestMinimumMatchesTheRuleOnRandomArrays) {
  // A fixed seed and plain remainders give the same arrays in every run, so a reported round can
  // be reproduced.
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<CSint*> vars;
    const int n = static_cast<int>(random() % 7);
    for (int i = 0; i < n; ++i) {
      std::vector<int> values;
      const int count = 1 + static_cast<int>(random() % 3);
      // The cast comes before the subtraction, which would otherwise wrap in unsigned arithmetic;
      // values lie in -3..3 and may repeat.
      for (int k = 0; k < count; ++k) values.push_back(static_cast<int>(random() % 7) - 3);
      vars.push_back(random() % 8 == 0 ? nullptr : domain(values));
    }
    CSint* expected = nullptr;
    for (CSint* x : vars) {
      if (!x || !cs_isFree(x)) continue;
      // Strict comparisons keep the earliest of several variables with equal bounds.
      if (!expected || cs_getMin(x) < cs_getMin(expected) ||
          (cs_getMin(x) == cs_getMin(expected) && cs_getMax(x) < cs_getMax(expected)))
        expected = x;
    }
    EXPECT_EQ(cs_findFreeVarMinValue(vars.data(), n), expected) << "round " << round;
  }
}

// The library's function and a host function of the same rule walk the same
// branch and bound: the same improving costs and as many choice points.
std::vector<int> costsSeen;

// Has no null check, unlike the random test's loop, since scheduleWith passes no null entries.
CSint* hostMinValue(CSint** vars, int size) {
  CSint* best = nullptr;
  for (int i = 0; i < size; ++i) {
    if (!cs_isFree(vars[i])) continue;
    if (!best || cs_getMin(vars[i]) < cs_getMin(best) ||
        (cs_getMin(vars[i]) == cs_getMin(best) && cs_getMax(vars[i]) < cs_getMax(best)))
      best = vars[i];
  }
  return best;
}

// The makespan is not among the labelled variables, so its lower bound is taken as the cost.
void recordCost(CSint**, int, CSint* cost) { costsSeen.push_back(cs_getMin(cost)); }

// Three jobs of two operations on two machines, in opposite machine orders.
std::pair<std::vector<int>, int> scheduleWith(CSfindFreeVar select) {
  static const int durations[3][2] = {{3, 2}, {2, 4}, {4, 1}};
  // 16 is the sum of all six durations, so running the operations one after another always fits.
  CSint* makespan = cs_createCSint(0, 16);
  std::vector<CSint*> starts;
  CSint* onMachine[2][3];
  CSint* lengths[2][3];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 2; ++k) {
      CSint* s = cs_createCSint(0, 16 - durations[j][k]);
      // Job 1 starts on machine 1, jobs 0 and 2 on machine 0. A job's two operations differ in
      // parity, so each machine gets one per job, at index j.
      const int machine = (j + k) % 2;
      onMachine[machine][j] = s;
      lengths[machine][j] = CSINT(durations[j][k]);
      starts.push_back(s);
    }
    EXPECT_TRUE(cs_Le(cs_Add(starts[2 * j], CSINT(durations[j][0])), starts[2 * j + 1]));
    EXPECT_TRUE(cs_Le(cs_Add(starts[2 * j + 1], CSINT(durations[j][1])), makespan));
  }
  for (int m = 0; m < 2; ++m) EXPECT_TRUE(cs_Disjunctive(onMachine[m], lengths[m], 3));
  costsSeen.clear();
  EXPECT_TRUE(cs_minimize(starts.data(), 6, select, makespan, recordCost));
  return {costsSeen, cs_getNbChoicePoints()};
}

TEST_F(SelectTest, SmallestMinimumWalksTheTreeOfTheSameHostRule) {
  const auto library = scheduleWith(cs_findFreeVarMinValue);
  // The second model needs a fresh solver; the first result holds only integers and outlives the
  // reset.
  cs_end();
  cs_init();
  const auto host = scheduleWith(hostMinValue);
  EXPECT_EQ(library, host);
  // Stops here on an empty list, on which back() would be undefined.
  ASSERT_FALSE(library.first.empty());
  // Machine 0 carries 3 + 4 + 4 = 11, so no schedule is shorter; running jobs 2, 0, 1 on it in
  // that order reaches 11.
  EXPECT_EQ(library.first.back(), 11);
}

}  // namespace
