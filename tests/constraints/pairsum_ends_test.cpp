// Sums and differences at the ends of the 32-bit range: a result that only
// looks fixed because of clamping, images that overflow, and results with no
// 32-bit value at all.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/fixture.h"

namespace {

class PairSumEndsTest : public SolverFixture {};

int solutions = 0;
void countSolution(CSint**, int) { solutions++; }

}  // namespace

TEST_F(PairSumEndsTest, AResultFixedOnlyByClampingStillConstrains) {
  CSint* x = cs_createCSint(INT_MAX - 5, INT_MAX);
  CSint* z = cs_Add(x, CSINT(5));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(domainText(z), "2147483647");
  CSint* vars[] = {x, z};
  solutions = 0;
  cs_saveContext();
  EXPECT_TRUE(cs_findAll(vars, 2, cs_findFreeVar, countSolution));
  cs_restoreAll();
  EXPECT_EQ(solutions, 1);
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(x, INT_MAX - 4));
  cs_restoreContext();

  CSint* y = cs_createCSint(INT_MIN, INT_MIN + 3);
  CSint* d = cs_Sub(y, CSINT(3));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(domainText(d), "-2147483648");
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(y, INT_MIN)) << "INT_MIN - 3 is no 32-bit difference";
  cs_restoreContext();
  EXPECT_TRUE(cs_EQ(y, INT_MIN + 3));
}

// The image of a removed value that overflows is no value of the other
// variable: the clamped end it would land on belongs to another solution.
TEST_F(PairSumEndsTest, RemovalsSkipImagesThatOverflow) {
  CSint* a = cs_createCSint(0, 20);
  CSint* z = cs_Add(a, CSINT(INT_MAX - 10));
  EXPECT_EQ(domainText(z), "{2147483637..2147483647}");
  ASSERT_TRUE(cs_NEQ(a, 15));
  EXPECT_EQ(domainText(z), "{2147483637..2147483647}");
  EXPECT_TRUE(cs_EQ(z, INT_MAX));
  EXPECT_EQ(domainText(a), "10");

  CSint* b = cs_createCSint(0, 20);
  CSint* w = cs_Sub(CSINT(INT_MIN + 10), b);
  EXPECT_EQ(domainText(w), "{-2147483648..-2147483638}");
  ASSERT_TRUE(cs_NEQ(b, 15));
  EXPECT_TRUE(cs_EQ(w, INT_MIN));
  EXPECT_EQ(domainText(b), "10");
}

TEST_F(PairSumEndsTest, NoThirtyTwoBitResultIsAnOverflow) {
  struct Case {
    const char* what;
    CSint* (*post)();
  } cases[] = {
      {"sum above", [] { return cs_Add(cs_createCSint(INT_MAX - 1, INT_MAX), CSINT(5)); }},
      {"sum below", [] { return cs_Add(CSINT(INT_MIN), CSINT(-1)); }},
      {"difference below", [] { return cs_Sub(CSINT(INT_MIN), cs_createCSint(1, 9)); }},
      {"difference above", [] { return cs_Sub(CSINT(INT_MAX), CSINT(-1)); }},
      {"difference of three", [] { return cs_VSub(3, CSINT(INT_MIN), CSINT(1), CSINT(0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cs_initErr();
    EXPECT_EQ(c.post(), nullptr);
    EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
  }
}

// v1 - v1 - v3 with v3 near INT_MAX fits 32 bits although v1 + v3 need not.
TEST_F(PairSumEndsTest, DifferenceOfSeveralKeepsResultsThatFit) {
  CSint* v1 = CSINT(1);
  CSint* v3 = cs_createCSint(INT_MAX - 4, INT_MAX);
  CSint* v4 = cs_VSub(3, v1, v1, v3);
  ASSERT_NE(v4, nullptr);
  EXPECT_EQ(domainText(v4), "{-2147483647..-2147483643}");
  EXPECT_TRUE(cs_EQ(v4, INT_MIN + 1));
  EXPECT_EQ(domainText(v3), "2147483647");
}
