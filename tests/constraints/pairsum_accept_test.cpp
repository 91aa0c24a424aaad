// Sums and differences posted inside a context that is accepted, after an
// enclosing context narrowed their operands, and then that enclosing
// context restored: the relation stays in force on the widened operands.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "constraints/accepted.h"
#include "core/fixture.h"

namespace {

using accepted::Tuple;

class PairSumAcceptTest : public SolverFixture {};

bool sumOfFirstTwo(const Tuple& t) { return int64_t{t[0]} + t[1] == t[2]; }
bool differenceOfFirstTwo(const Tuple& t) { return int64_t{t[0]} - t[1] == t[2]; }

}  // namespace

// v2 in 2..3; save; v2 != 2; save; v6 = v2 + v2 is 6 there; accept; restore:
// v2 is {2, 3} again and v6 = 6 must still be its double.
TEST_F(PairSumAcceptTest, AnOperandFixedOnlyInsideAContextStillPosts) {
  CSint* v2 = cs_createCSint(2, 3);
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v2, 2));
  cs_saveContext();
  CSint* v6 = cs_Add(v2, v2);
  ASSERT_NE(v6, nullptr);
  EXPECT_EQ(domainText(v6), "6");
  EXPECT_EQ(cs_getNbConstraints(v2), 1) << "attached once, for both operands";
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(accepted::reported({v2, v6}), (std::vector<Tuple>{{3, 6}}));
  EXPECT_EQ(domainText(v2), "3");
}

// The same for differences: v3 = -2, v4 in 6..7; save; v4 = 7; save;
// v6 = v3 - v4 = -9; accept; restore: v4 = 6 gives -8, not -9.
TEST_F(PairSumAcceptTest, ADifferenceFixedOnlyInsideAContextStillPosts) {
  struct Case {
    const char* what;
    CSint* (*subtract)(CSint*, CSint*);
  } cases[] = {
      {"cs_Sub", cs_Sub},
      {"cs_VSub", [](CSint* x, CSint* y) { return cs_VSub(2, x, y); }},
      {"cs_VSub of three", [](CSint* x, CSint* y) { return cs_VSub(3, x, y, CSINT(0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cs_end();
    cs_init();
    CSint* v3 = cs_createCSint(-2, -2);
    CSint* v4 = cs_createCSint(6, 7);
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(v4, 7));
    cs_saveContext();
    CSint* v6 = c.subtract(v3, v4);
    ASSERT_NE(v6, nullptr);
    EXPECT_EQ(domainText(v6), "-9");
    cs_acceptContext();
    cs_restoreContext();
    EXPECT_EQ(accepted::reported({v3, v4, v6}), (std::vector<Tuple>{{-2, 7, -9}}));
  }
}

// Operands fixed at creation, or fixed with no saved context, can never
// change: the fixed result is returned with nothing posted. Inside a
// context only operands created fixed are taken as such.
TEST_F(PairSumAcceptTest, OperandsThatCanNeverChangePostNothing) {
  CSint* three = cs_createCSint(3, 3);
  CSint* x = cs_createCSint(0, 4);
  ASSERT_TRUE(cs_EQ(x, 4));
  EXPECT_EQ(domainText(cs_Add(three, x)), "7");
  EXPECT_EQ(domainText(cs_Sub(three, x)), "-1");
  EXPECT_EQ(cs_getNbConstraints(x), 0);
  cs_saveContext();
  EXPECT_EQ(domainText(cs_Sub(three, CSINT(5))), "-2");
  EXPECT_EQ(cs_getNbConstraints(three), 0);
  EXPECT_EQ(domainText(cs_Add(three, x)), "7");
  EXPECT_EQ(cs_getNbConstraints(x), 1);
  cs_restoreContext();
}

// Random narrowings before and after accepted postings of every sum and
// difference, over tiny domains with holes, negatives and singletons.
TEST_F(PairSumAcceptTest, RandomAcceptedPostings) {
  const std::vector<std::vector<int>> pool = {{2, 3}, {-2}, {6, 7}, {-3, -1, 0, 2}, {1, 5}, {0, 1, 2}};
  struct Kind {
    CSint* (*define)(CSint**);
    bool (*relation)(const Tuple&);
  } kinds[] = {
      {[](CSint** v) { return cs_Add(v[0], v[1]); }, sumOfFirstTwo},
      {[](CSint** v) { return cs_Sub(v[0], v[1]); }, differenceOfFirstTwo},
      {[](CSint** v) { return cs_VAdd(2, v[0], v[1]); }, sumOfFirstTwo},
      {[](CSint** v) { return cs_VSub(2, v[0], v[1]); }, differenceOfFirstTwo},
      {[](CSint** v) { return cs_Add(v[0], v[0]); },
       [](const Tuple& t) { return 2 * int64_t{t[0]} == t[2]; }},
  };
  std::mt19937 random(24);
  for (int round = 0; round < 400; round++) {
    std::vector<std::vector<int>> domains = {pool[random() % pool.size()], pool[random() % pool.size()]};
    const Kind& kind = kinds[random() % std::size(kinds)];
    std::vector<accepted::Narrowing> outer = accepted::randomNarrowings(random, domains, 1 + random() % 2);
    std::vector<accepted::Narrowing> inner = accepted::randomNarrowings(random, domains, random() % 2);
    SCOPED_TRACE(round);
    accepted::checkAcceptedPosting(domains, outer, kind.define, inner, kind.relation);
  }
}
