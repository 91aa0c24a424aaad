// A variable in several roles of one constraint: sums and differences of a
// variable with itself, linear forms with repeated terms, and order
// relations in both directions between the same two variables. Brute force
// over tiny domains for the relations, and the wide cases where taking the
// roles apart would crawl across the domains.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "core/fixture.h"

namespace {

using RepeatedRolesTest = SolverFixture;
using bruteforce::Values;

// Bounds of the weighted sum c . v of the arguments (then the sum itself,
// last) agree with the sum's: no sum bound beyond what the terms reach.
std::string sumWithinTerms(CSint** v, const std::vector<int>& c) {
  long long lo = 0, hi = 0;
  for (size_t i = 0; i < c.size(); i++) {
    long long a = static_cast<long long>(c[i]) * cs_getMin(v[i]);
    long long b = static_cast<long long>(c[i]) * cs_getMax(v[i]);
    lo += a < b ? a : b;
    hi += a < b ? b : a;
  }
  CSint* sum = v[c.size()];
  if (cs_getMin(sum) < lo || cs_getMax(sum) > hi) return "sum bounds beyond the terms'";
  return "";
}

}  // namespace

TEST_F(RepeatedRolesTest, BruteForceSumsOfAVariableWithItself) {
  for (const Values& d : bruteforce::smallCatalogue()) {
    bruteforce::check({.name = "cs_Add(x, x)",
                       .domains = {d},
                       .args = {0, 0},
                       .define = [](CSint** v) { return cs_Add(v[0], v[1]); },
                       .relation = [](const Values& a) { return a[2] == 2 * a[0]; }});
    bruteforce::check({.name = "cs_Sub(x, x)",
                       .domains = {d},
                       .args = {0, 0},
                       .define = [](CSint** v) { return cs_Sub(v[0], v[1]); },
                       .relation = [](const Values& a) { return a[2] == 0; }});
    if (HasFailure()) return;
  }
}

TEST_F(RepeatedRolesTest, BruteForceLinearFormsWithRepeatedTerms) {
  const std::vector<Values>& all = bruteforce::smallCatalogue();
  for (const Values& a : all) {
    for (const Values& b : {all[0], all[3]}) {
      bruteforce::check({.name = "cs_VSub(3, a, a, b)",
                         .domains = {a, b},
                         .args = {0, 0, 1},
                         .define = [](CSint** v) { return cs_VSub(3, v[0], v[1], v[2]); },
                         .relation = [](const Values& x) { return x[3] == -x[2]; }});
      bruteforce::check(
          {.name = "cs_VAdd(3, a, b, a)",
           .domains = {a, b},
           .args = {0, 1, 0},
           .define = [](CSint** v) { return cs_VAdd(3, v[0], v[1], v[2]); },
           .relation = [](const Values& x) { return x[3] == 2 * x[0] + x[1]; },
           .promise = [](CSint** v) { return sumWithinTerms(v, {1, 1, 1}); }});
      bruteforce::check({.name = "cs_ScalProd(2a - 3b + a)",
                         .domains = {a, b},
                         .args = {0, 1, 0},
                         .define =
                             [](CSint** v) {
                               static int c[] = {2, -3, 1};
                               return cs_ScalProd(v, c, 3);
                             },
                         .relation = [](const Values& x) { return x[3] == 3 * x[0] - 3 * x[1]; }});
      if (HasFailure()) return;
    }
  }
}

TEST_F(RepeatedRolesTest, MergedTermsNarrowAsOneTerm) {
  CSint* a = cs_createCSint(0, 100000000);
  CSint* b = cs_createCSint(0, 100000000);
  CSint* z = cs_VAdd(3, a, a, b);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(domainText(z), "{0..300000000}");
  EXPECT_EQ(cs_getNbConstraints(a), 1) << "one attachment for both terms";
  ASSERT_TRUE(cs_LE(z, 5));
  EXPECT_EQ(domainText(a), "{0..2}");
  EXPECT_EQ(domainText(b), "{0..5}");

  // Terms that cancel leave nothing of a in the form.
  CSint* c = cs_createCSint(0, 100000000);
  CSint* d = cs_createCSint(0, 100000000);
  CSint* w = cs_VSub(3, c, c, d);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(domainText(w), "{-100000000..0}");
  EXPECT_EQ(cs_getNbConstraints(c), 0);
  ASSERT_TRUE(cs_EQ(w, -7));
  EXPECT_EQ(domainText(d), "7");
  EXPECT_EQ(domainText(c), "{0..100000000}");
}

TEST_F(RepeatedRolesTest, CoefficientsBeyondIntAreSplit) {
  CSint* x = cs_createCSint(0, 3);
  CSint* terms[] = {x, x};
  int c[] = {INT_MAX, INT_MAX};
  CSint* z = cs_ScalProd(terms, c, 2);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(cs_getMax(z), INT_MAX) << "the sum clamped to 32 bits";
  ASSERT_TRUE(cs_LE(z, INT_MAX - 1));
  EXPECT_EQ(domainText(x), "0");
  EXPECT_EQ(domainText(z), "0");
}

// x - x over a domain reaching both ends of the range is 0 from the start,
// and a search over {x, z} finds each value of x once.
TEST_F(RepeatedRolesTest, ADifferenceWithItselfIsZero) {
  CSint* x = fromValues({-2147483646, 0, 2147483646});
  CSint* z = cs_Sub(x, x);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(domainText(z), "0");
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(x, 2147483646));
  EXPECT_EQ(domainText(z), "0");
  cs_restoreContext();
  static int found;
  found = 0;
  CSint* vars[] = {x, z};
  EXPECT_TRUE(cs_findAll(vars, 2, cs_findFreeVar, [](CSint**, int) { found++; }));
  EXPECT_EQ(found, 3);
  EXPECT_LT(cs_getNbFails(), 3);
}

// The doubled sum over the whole 32-bit range: bounds at twice and half,
// however wide the operand.
TEST_F(RepeatedRolesTest, ADoubledSumOverTheWholeRange) {
  CSint* x = cs_createCSint(INT_MIN, INT_MAX);
  CSint* z = cs_Add(x, x);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(cs_getMin(z), INT_MIN);
  EXPECT_EQ(cs_getMax(z), INT_MAX - 1) << "twice x's max";
  EXPECT_EQ(cs_getMin(x), INT_MIN / 2);
  EXPECT_EQ(cs_getMax(x), INT_MAX / 2);
  cs_saveContext();
  ASSERT_TRUE(cs_GE(z, 1000000001) && cs_LE(z, 1000000003));
  EXPECT_EQ(domainText(x), "500000001");
  EXPECT_EQ(domainText(z), "1000000002");
  cs_restoreContext();
  EXPECT_EQ(cs_getMin(x), INT_MIN / 2);
}

// Order relations that close a cycle no values satisfy fail at once,
// however wide the domains; cycles that values satisfy are kept.
TEST_F(RepeatedRolesTest, EmptyOrderCyclesFailAtPosting) {
  using Post = CSbool (*)(CSint* x, CSint* y);
  struct Case {
    const char* what;
    Post first;
    Post second;  // posted on y's side: y is its first argument
    bool holds;
  } cases[] = {
      {"x < y, y < x", cs_Lt, [](CSint* x, CSint* y) { return cs_Lt(y, x); }, false},
      {"x < y, y > x is kept", cs_Lt, [](CSint* x, CSint* y) { return cs_Gt(y, x); }, true},
      {"x < y, x > y", cs_Lt, [](CSint* x, CSint* y) { return cs_Gt(x, y); }, false},
      {"x < y, y <= x", cs_Lt, [](CSint* x, CSint* y) { return cs_Le(y, x); }, false},
      {"x <= y, y < x", cs_Le, [](CSint* x, CSint* y) { return cs_Lt(y, x); }, false},
      {"x <= y, x >= y", cs_Le, [](CSint* x, CSint* y) { return cs_Ge(x, y); }, true},
      {"x <= y, y <= x", cs_Le, [](CSint* x, CSint* y) { return cs_Le(y, x); }, true},
      {"x < y, y = x", cs_Lt, [](CSint* x, CSint* y) { return cs_Eq(y, x); }, false},
      {"x = y, y > x", cs_Eq, [](CSint* x, CSint* y) { return cs_Gt(y, x); }, false},
      {"x = y, y >= x", cs_Eq, [](CSint* x, CSint* y) { return cs_Ge(y, x); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int lo : {0, INT_MIN}) {
      CSint* x = cs_createCSint(lo, lo == 0 ? 20000000 : INT_MAX);
      CSint* y = cs_createCSint(lo, lo == 0 ? 20000000 : INT_MAX);
      cs_saveContext();
      ASSERT_TRUE(c.first(x, y));
      EXPECT_EQ(c.second(x, y) != 0, c.holds);
      cs_restoreContext();
      EXPECT_EQ(cs_getMin(x), lo);
      EXPECT_EQ(cs_getMax(y), lo == 0 ? 20000000 : INT_MAX);
    }
  }
}

// The same through an offset: z = x + c is a two-variable linear relation,
// and an order relation or an equality between z and x that contradicts it
// fails at once.
TEST_F(RepeatedRolesTest, OffsetCyclesFailAtPosting) {
  using Post = CSbool (*)(CSint* z, CSint* x);
  struct Case {
    const char* what;
    int c;
    Post post;
    bool holds;
  } cases[] = {
      {"x + 1 < x", 1, [](CSint* z, CSint* x) { return cs_Lt(z, x); }, false},
      {"x + 1 <= x", 1, [](CSint* z, CSint* x) { return cs_Le(z, x); }, false},
      {"x > x + 1", 1, [](CSint* z, CSint* x) { return cs_Gt(x, z); }, false},
      {"x < x + 1", 1, [](CSint* z, CSint* x) { return cs_Lt(x, z); }, true},
      {"x + 1 = x", 1, [](CSint* z, CSint* x) { return cs_Eq(z, x); }, false},
      {"x = x - 2", -2, [](CSint* z, CSint* x) { return cs_Eq(x, z); }, false},
      {"x - 2 < x", -2, [](CSint* z, CSint* x) { return cs_Lt(z, x); }, true},
      {"x < x - 2", -2, [](CSint* z, CSint* x) { return cs_Lt(x, z); }, false},
      {"x + 0 = x", 0, [](CSint* z, CSint* x) { return cs_Eq(z, x); }, true},
      {"x + 0 < x", 0, [](CSint* z, CSint* x) { return cs_Lt(z, x); }, false},
      {"x + 0 >= x", 0, [](CSint* z, CSint* x) { return cs_Ge(z, x); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSint* x = cs_createCSint(0, 20000000);
    CSint* z = c.c < 0 ? cs_Sub(x, CSINT(-c.c)) : cs_Add(x, CSINT(c.c));
    cs_saveContext();
    EXPECT_EQ(c.post(z, x) != 0, c.holds);
    cs_restoreContext();
    EXPECT_EQ(cs_getMax(x), 20000000);
  }
}

TEST_F(RepeatedRolesTest, AnEmptyCycleAtLevelZeroMarksTheStoreFailed) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Lt(x, y));
  EXPECT_FALSE(cs_Lt(y, x));
  CSint* vars[] = {x, y};
  EXPECT_FALSE(cs_search(vars, 2, cs_findFreeVar));
}

TEST_F(RepeatedRolesTest, BruteForceOrderCycles) {
  const std::vector<Values>& all = bruteforce::smallCatalogue();
  for (const Values& a : {all[0], all[2], all[5]}) {
    for (const Values& b : {all[1], all[3]}) {
      bruteforce::check({.name = "x < y and y <= x",
                         .domains = {a, b},
                         .post = [](CSint** v) { return cs_Lt(v[0], v[1]) && cs_Le(v[1], v[0]); },
                         .relation = [](const Values&) { return false; }});
      bruteforce::check({.name = "x <= y and y >= x, y <= x",
                         .domains = {a, b},
                         .post =
                             [](CSint** v) {
                               return cs_Le(v[0], v[1]) && cs_Ge(v[1], v[0]) && cs_Le(v[1], v[0]);
                             },
                         .relation = [](const Values& x) { return x[0] == x[1]; }});
      if (HasFailure()) return;
    }
  }
}
