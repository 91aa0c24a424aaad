// The ready-made variable selections: which variables qualify, which one is
// preferred, and how ties are broken.
#include <gtest/gtest.h>

#include <vector>

#include "core/fixture.h"
#include "tarn.h"

namespace {

class SelectTest : public SolverFixture {
 protected:
  // A variable with the given domain.
  static CSint* domain(std::vector<int> values) {
    return cs_createCSintFromDomain(values.data(), static_cast<int>(values.size()));
  }
  // A variable over lo..hi watched by n constraints.
  static CSint* watched(int lo, int hi, int n) {
    CSint* x = cs_createCSint(lo, hi);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(cs_Le(x, cs_createCSint(hi, hi + 1)));
    return x;
  }
};

TEST_F(SelectTest, NothingQualifies) {
  CSint* fixed[] = {CSINT(3), CSINT(-1)};
  for (CSfindFreeVar select : {cs_findFreeVar, cs_findFreeVarNbElements,
                               cs_findFreeVarNbElementsMin,
                               cs_findFreeVarNbConstraints}) {
    EXPECT_EQ(select(nullptr, 0), nullptr);
    EXPECT_EQ(select(fixed, -1), nullptr);
    EXPECT_EQ(select(fixed, 2), nullptr);
  }
}

TEST_F(SelectTest, FirstFree) {
  CSint* vars[] = {CSINT(3), domain({1, 9}), cs_createCSint(0, 1)};
  EXPECT_EQ(cs_findFreeVar(vars, 3), vars[1]);
  EXPECT_EQ(cs_findFreeVar(vars, 1), nullptr);
}

TEST_F(SelectTest, FewestValues) {
  // Counts 1, 4, 3, 3, 5: the first of the two threes wins.
  CSint* vars[] = {CSINT(0), cs_createCSint(0, 3), domain({0, 5, 9}),
                   cs_createCSint(-1, 1), cs_createCSint(0, 4)};
  EXPECT_EQ(cs_findFreeVarNbElements(vars, 5), vars[2]);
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
  EXPECT_EQ(cs_findFreeVarNbConstraints(unwatched, 3), unwatched[1]);
}

}  // namespace
