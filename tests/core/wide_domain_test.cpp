// Domains of 2^31 values or more, up to the whole 32-bit range: true sizes
// for the library, a saturated count for the host.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/fixture.h"
#include "core/solver.h"

namespace {

class WideDomainTest : public SolverFixture {};

}  // namespace

TEST_F(WideDomainTest, SizesBeyondIntMaxAreTrueInsideAndSaturatedOutside) {
  struct Case {
    int lo, hi;
    long long size;
  } cases[] = {
      {0, INT_MAX, 1LL << 31},
      {INT_MIN, INT_MAX, 1LL << 32},
      {INT_MIN, -1, 1LL << 31},
      {INT_MIN + 1, INT_MAX, (1LL << 32) - 1},
      {1, INT_MAX, (1LL << 31) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    CSint* v = cs_createCSint(c.lo, c.hi);
    EXPECT_EQ(v->nbElements, c.size);
    EXPECT_EQ(cs_getNbElements(v), c.size > INT_MAX ? INT_MAX : c.size);
    EXPECT_TRUE(cs_isFree(v));
    EXPECT_FALSE(cs_isInstantiated(v));
    cs_saveContext();
    ASSERT_TRUE(cs_GT(v, c.lo));
    EXPECT_EQ(v->nbElements, c.size - 1);
    ASSERT_TRUE(cs_LT(v, c.hi));
    EXPECT_EQ(v->nbElements, c.size - 2);
    ASSERT_TRUE(cs_NEQ(v, c.lo + 7));
    EXPECT_EQ(v->nbElements, c.size - 3);
    cs_restoreContext();
    EXPECT_EQ(v->nbElements, c.size);
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(v, c.hi - 1));
    EXPECT_EQ(v->nbElements, 1);
    cs_restoreContext();
  }
}

// The sum of two variables of 2^31 - 1 values has 2^32 - 3 values: free,
// fixed by a search, and narrowed without overflow.
TEST_F(WideDomainTest, SumOfTwoWideVariablesIsFreeAndSearchable) {
  CSint* x = cs_createCSint(INT_MIN, -2);
  CSint* y = cs_createCSint(1, INT_MAX);
  CSint* z = cs_Add(x, y);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->nbElements, (1LL << 32) - 3);
  EXPECT_EQ(cs_getNbElements(z), INT_MAX);
  EXPECT_TRUE(cs_isFree(z));
  CSint* vars[] = {z, x};
  cs_saveContext();
  ASSERT_TRUE(cs_search(vars, 2, cs_findFreeVarNbElements));
  EXPECT_FALSE(cs_isFree(z));
  EXPECT_EQ(cs_getValue(z), INT_MIN + 1);
  cs_restoreAll();
  cs_saveContext();
  EXPECT_TRUE(cs_EQ(z, 0));
  EXPECT_EQ(cs_getMin(x), -INT_MAX);
  EXPECT_EQ(cs_getMax(y), INT_MAX);
  cs_restoreContext();
  EXPECT_EQ(z->nbElements, (1LL << 32) - 3);
}
