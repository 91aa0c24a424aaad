// Reading many variables at once: cs_getValues against cs_getValue and the
// domains it reads, and its answers to misuse.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/fixture.h"

namespace {

class ValuesTest : public SolverFixture {};

int getValueErrors = 0;

void countGetValueError(CSint*, void*) { ++getValueErrors; }

// Random arrays of fixed and free variables (holes, negatives, extremes):
// every element reads as its minimum, the free ones are counted, and no
// error is raised for them.
TEST_F(ValuesTest, ReadsMinimaAndCountsTheFree) {
  cs_setErrHandler(CS_ERR_GETVALUE, countGetValueError, nullptr);
  getValueErrors = 0;
  std::mt19937 random(5);
  const int extremes[] = {INT32_MIN, -1, 0, 7, INT32_MAX};
  for (int round = 0; round < 200; ++round) {
    const int n = static_cast<int>(random() % 9);
    std::vector<CSint*> vars;
    int free = 0;
    for (int i = 0; i < n; ++i) {
      std::vector<int> values{extremes[random() % 5]};
      if (random() % 2) values.push_back(static_cast<int>(random() % 11) - 5);
      vars.push_back(fromValues(values));
      free += cs_isFree(vars.back());
    }
    std::vector<int> out(static_cast<size_t>(n) + 1, 12345);
    ASSERT_EQ(cs_getValues(vars.data(), n, out.data()), free) << "round " << round;
    for (size_t i = 0; i < vars.size(); ++i) EXPECT_EQ(out[i], cs_getMin(vars[i]));
    EXPECT_EQ(out.back(), 12345) << "wrote past n";
  }
  EXPECT_EQ(getValueErrors, 0);
}

// A solution in place reads as cs_getValue reads it, each variable fixed.
TEST_F(ValuesTest, ReadsASolutionInPlace) {
  CSint* x[4];
  for (CSint*& v : x) v = cs_createCSint(-2, 5);
  ASSERT_TRUE(cs_AllNeq(x, 4));
  ASSERT_TRUE(cs_Lt(x[3], x[0]));
  const int level = cs_saveContext();
  ASSERT_TRUE(cs_search(x, 4, cs_findFreeVar));
  int out[4];
  EXPECT_EQ(cs_getValues(x, 4, out), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], cs_getValue(x[i]));
  cs_restoreContextUntil(level);
  EXPECT_EQ(cs_getValues(x, 4, out), 4);
}

TEST_F(ValuesTest, MisuseWritesNothing) {
  CSint* fixed = CSINT(3);
  CSint* vars[] = {fixed, cs_createCSint(0, 1)};
  CSint* withNull[] = {fixed, nullptr};
  struct Case {
    const char* what;
    CSint** vars;
    int n;
    bool out;
    int expected;
  };
  const Case cases[] = {
      {"negative count", vars, -1, true, -1},     {"null array", nullptr, 2, true, -1},
      {"null output", vars, 2, false, -1},        {"null element", withNull, 2, true, -1},
      {"empty, nothing given", nullptr, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int out[2] = {-9, -9};
    EXPECT_EQ(cs_getValues(c.vars, c.n, c.out ? out : nullptr), c.expected);
    EXPECT_EQ(out[0], -9);
    EXPECT_EQ(out[1], -9);
  }
}

}  // namespace
