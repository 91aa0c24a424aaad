// Multiplication and division: the new variable's bounds, the product rule
// with its zero rule, exact quotients and their 32-bit corner cases, the
// chains, bad input, memory exhaustion, a quotient over the whole range,
// and brute force over tiny domains.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/accepted.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;
using MulDivTest = SolverFixture;

CSint* range(int lo, int hi) { return cs_createCSint(lo, hi); }

// Resident memory of the process in MiB.
long residentMiB() {
  // The second number in /proc/self/statm is the resident size in pages, taken here as 4096 bytes
  // each. Where the file cannot be opened or parsed the result is 0.
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * 4096 / (1024 * 1024);
}

// Checks cs_Div(x, y) kept equal to a third variable over every exact
// quotient of the domains (with one value more on each side), so that a
// null result counts as a failed posting. The quotient itself is no
// variable of the checker, so no accepted rounds: made in an accepted
// context, it keeps the domain it was created with.
void checkQuotient(const std::string& name, const Values& dx, const Values& dy,
                   bruteforce::Options options = {}) {
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (int x : dx)
    for (int y : dy)
      if (y != 0 && x % int64_t{y} == 0) {
        lo = std::min(lo, x / int64_t{y});
        hi = std::max(hi, x / int64_t{y});
      }
  if (lo > hi) lo = hi = 0;
  ASSERT_LT(hi - lo, 64) << "quotients too far apart to enumerate";
  Values quotients;
  for (int64_t q = std::max<int64_t>(lo - 1, INT_MIN); q <= std::min<int64_t>(hi + 1, INT_MAX); q++)
    quotients.push_back(static_cast<int>(q));
  bruteforce::check({.name = name,
                     .domains = {dx, dy, quotients},
                     .post =
                         [](CSint** v) {
                           CSint* z = cs_Div(v[0], v[1]);
                           return z && cs_Eq(z, v[2]);
                         },
                     .relation = [](const Values& v) { return int64_t{v[0]} == int64_t{v[2]} * v[1]; }},
                    {.rounds = options.rounds, .steps = options.steps, .accepts = false});
}

}  // namespace

TEST_F(MulDivTest, ResultBoundsAtCreation) {
  struct Case {
    const char* what;
    bool divide;
    int xlo, xhi, ylo, yhi;
    const char* domain;  // "" for a null result
    int error = CS_ERR_NONE;
  } cases[] = {
      {"mixed signs", false, -2, 3, 4, 5, "{-10..15}"},
      {"both fixed", false, 3, 3, 4, 4, "12"},
      {"every product overflows", false, 100000, 200000, 100000, 200000, "", CS_ERR_OVERFLOW},
      {"every product overflows below", false, -200000, -100000, 100000, 100000, "",
       CS_ERR_OVERFLOW},
      {"2^16 * 2^16", false, 65536, 65536, 65536, 65536, "", CS_ERR_OVERFLOW},
      {"some products overflow", false, 0, 100000, 0, 100000, "{0..2147483647}"},
      {"2^31 from -2^31 * -1", false, INT_MIN, INT_MIN, -1, 0, "0"},
      {"inexact quotient", true, 7, 7, 2, 2, ""},
      {"quotient bounds", true, 10, 20, 3, 4, "{3..6}"},
      {"negative dividend", true, -20, -10, 3, 4, "{-6..-3}"},
      {"negative divisor", true, 10, 20, -4, -3, "{-6..-3}"},
      {"divisor admits 0", true, 5, 9, -1, 1, "{-2147483648..2147483647}"},
      {"divisor and dividend fixed to 0", true, 0, 0, 0, 0, "{-2147483648..2147483647}"},
      {"-2^31 / -1", true, INT_MIN, INT_MIN, -1, -1, ""},
      {"-2^31 / -1 among others", true, INT_MIN, INT_MIN + 3, -1, -1, "{2147483645..2147483647}"},
      {"-2^31 / -2^31", true, INT_MIN, INT_MIN, INT_MIN, INT_MIN, "1"},
      {"2^31 - 1 / -1", true, INT_MAX, INT_MAX, -1, -1, "-2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cs_initErr();
    CSint* x = range(c.xlo, c.xhi);
    CSint* y = range(c.ylo, c.yhi);
    CSint* z = c.divide ? cs_Div(x, y) : cs_Mul(x, y);
    EXPECT_EQ(domainText(z), c.domain);
    if (z) {
      EXPECT_STREQ(z->attachments->constraint->info->kindName, c.divide ? "cs_Div" : "cs_Mul");
    }
    EXPECT_EQ(cs_getNbConstraints(x), z ? 1 : 0);
    EXPECT_EQ(cs_getErr(), c.error);
  }
}

TEST_F(MulDivTest, ProductRule) {
  // The zero rule: z >= 1 takes 0 from x's bound.
  CSint* x = range(0, 5);
  CSint* z = cs_Mul(x, range(1, 5));
  EXPECT_EQ(domainText(z), "{0..25}");
  ASSERT_TRUE(cs_GE(z, 1));
  EXPECT_EQ(domainText(x), "{1..5}");

  // y admits 0, so x is not narrowed from z; z / x is [-30, 5], wider than y.
  CSint* u = range(1, 10);
  CSint* y = range(-3, 3);
  CSint* w = cs_Mul(u, y);
  EXPECT_EQ(domainText(w), "{-30..30}");
  ASSERT_TRUE(cs_LE(w, 5));
  EXPECT_EQ(domainText(u), "{1..10}");
  EXPECT_EQ(domainText(y), "{-3..3}");
  // With u in 6..10, w / u spans -30 / 6 = -5 to 5 / 6, which is below 1, so y loses 1..3. The
  // product 6..10 times -3..0 then lowers w's upper bound from 5 to 0.
  ASSERT_TRUE(cs_GE(u, 6));
  EXPECT_EQ(domainText(y), "{-3..0}");
  EXPECT_EQ(domainText(w), "{-30..0}");

  // Quotients: x = z * y with y in [3, 4].
  CSint* p = range(10, 20);
  CSint* q = range(3, 4);
  CSint* r = cs_Div(p, q);
  // Fixing the divisor narrows both ways: 10..20 by 4 spans 2.5 to 5, so r becomes 3..5, and
  // multiplying back gives p = 12..20.
  ASSERT_TRUE(cs_EQ(q, 4));
  EXPECT_EQ(domainText(r), "{3..5}");
  EXPECT_EQ(domainText(p), "{12..20}");
  EXPECT_FALSE(cs_EQ(p, 13)) << "13 is no multiple of 4";
}

// Division is treated as x = z * y, so a divisor of 0 is not rejected as such. It asks for x = 0
// and says nothing about z, which is why z may then take an arbitrary value such as 12345.
TEST_F(MulDivTest, DivisorZero) {
  CSint* x = range(-3, 3);
  CSint* y = range(0, 2);
  CSint* z = cs_Div(x, y);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(y, 0));
  EXPECT_EQ(domainText(x), "0") << "only 0 is a multiple of 0";
  EXPECT_EQ(domainText(z), "{-2147483648..2147483647}");
  ASSERT_TRUE(cs_EQ(z, 12345));
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(x, 3));
  // The opposite order: with x fixed to 3, no z satisfies 3 = z * 0.
  EXPECT_FALSE(cs_EQ(y, 0));
}

TEST_F(MulDivTest, Chains) {
  CSint* x = range(1, 2);
  CSint* y = range(2, 3);
  CSint* w = range(-1, 1);
  // A chain of one factor is that factor itself, with no new variable and no constraint.
  EXPECT_EQ(cs_VMul(1, x), x);
  // Two steps, x * y in 2..6 and that times w in -1..1. x takes part in the first step alone and w
  // in the second alone, hence one constraint on each.
  CSint* product = cs_VMul(3, x, y, w);
  EXPECT_EQ(domainText(product), "{-6..6}");
  EXPECT_STREQ(product->attachments->constraint->info->kindName, "cs_VMul");
  EXPECT_EQ(cs_getNbConstraints(x), 1);
  EXPECT_EQ(cs_getNbConstraints(w), 1);
  // x's constraint is the first step, whose product is x * y.
  CSint* inner = static_cast<CSint**>(x->attachments->constraint->data)[0];
  EXPECT_EQ(domainText(inner), "{2..6}");
  // The intermediate product is the result of the first step and a factor of the second.
  EXPECT_EQ(cs_getNbConstraints(inner), 2);

  // Evaluated from left to right: 60 / 2 = 30, then 30 / 5 = 6.
  CSint* quotient = cs_VDiv(3, range(60, 60), range(2, 2), range(5, 5));
  EXPECT_EQ(domainText(quotient), "6");
  EXPECT_STREQ(quotient->attachments->constraint->info->kindName, "cs_VDiv");
  // 60 / 7 has no quotient: the chain stops there, the first step stays.
  CSint* sixty = range(60, 60);
  EXPECT_EQ(cs_VDiv(3, sixty, range(7, 7), range(2, 2)), nullptr);
  // Here the very first step has no quotient, so nothing was attached.
  EXPECT_EQ(cs_getNbConstraints(sixty), 0);
  EXPECT_EQ(cs_VDiv(3, sixty, range(2, 2), range(7, 7)), nullptr);
  // 60 / 2 = 30 was posted before 30 / 7 failed. A null result from a chain therefore does not
  // mean that the store is unchanged; a caller who needs that has to save a context first.
  EXPECT_EQ(cs_getNbConstraints(sixty), 1);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

TEST_F(MulDivTest, BadInput) {
  CSint* x = range(0, 3);
  // Unlike cs_VMin and cs_VMax, the chains have no neutral result for an empty argument list and
  // return null.
  EXPECT_EQ(cs_VMul(0), nullptr);
  EXPECT_EQ(cs_VDiv(-1), nullptr);
  // The null comes last, so a chain that posted as it read its arguments would already have
  // attached x * x.
  EXPECT_EQ(cs_VMul(3, x, x, static_cast<CSint*>(nullptr)), nullptr);
  EXPECT_EQ(cs_VDiv(2, static_cast<CSint*>(nullptr), x), nullptr);
  EXPECT_EQ(cs_getNbConstraints(x), 0) << "nothing is posted";
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

TEST_F(MulDivTest, BruteForce) {
  const std::vector<Values>& small = bruteforce::smallCatalogue();
  auto product = [](const Values& v) { return int64_t{v[2]} == int64_t{v[0]} * v[1]; };
  // Looks at the first and last value alone and so relies on ascending order. A domain such as
  // {-2, 3} counts as admitting 0, since its bounds enclose it.
  auto excludesZero = [](const Values& d) { return d.front() > 0 || d.back() < 0; };
  for (const Values& dx : small) {
    for (const Values& dy : small) {
      bruteforce::check({.name = "cs_Mul",
                         .domains = {dx, dy},
                         .define = [](CSint** v) { return cs_Mul(v[0], v[1]); },
                         .relation = product},
                        {.rounds = 3, .steps = 25});
      // Divisors whose bounds enclose 0 have a test of their own below, as their quotient starts
      // over the whole range.
      if (excludesZero(dy)) checkQuotient("cs_Div", dx, dy, {.rounds = 3, .steps = 25});
      if (HasFailure()) return;
    }
  }
  // Values at the ends of the range, with factors whose products stay in it.
  const std::vector<std::vector<Values>> ends = {
      {{INT_MAX - 2, INT_MAX}, {1}},           {{INT_MAX - 2, INT_MAX}, {-1}},
      {{INT_MIN, INT_MIN + 1, INT_MIN + 3}, {1}}, {{1}, {INT_MIN + 1, INT_MIN + 2}},
      {{46340, 46341}, {46339, 46340}},        {{-46341, -46340}, {46339, 46340}}};
  // The factors around 46340 sit at the edge of 32 bits: 46341 * 46340 = 2147441940 still fits,
  // while 46341 * 46341 would not.
  for (const std::vector<Values>& d : ends) {
    bruteforce::check({.name = "cs_Mul near the ends",
                       .domains = d,
                       .define = [](CSint** v) { return cs_Mul(v[0], v[1]); },
                       .relation = product});
  }
  // Both factors are one variable, so a change of x reaches the constraint through two positions
  // at once.
  bruteforce::check({.name = "cs_Mul of x and x",
                     .domains = {{-2, 0, 3}},
                     .args = {0, 0},
                     .define = [](CSint** v) { return cs_Mul(v[0], v[1]); },
                     .relation = product});
  // Quotients near the ends: -2^31 / -1 has none.
  const std::vector<std::vector<Values>> quotientEnds = {
      {{INT_MIN, INT_MIN + 1, INT_MIN + 3}, {-1}}, {{INT_MIN, INT_MIN + 1, INT_MIN + 3}, {1}},
      {{INT_MAX - 2, INT_MAX}, {-1}},             {{INT_MIN, INT_MIN + 2}, {-2}},
      {{INT_MIN, INT_MIN + 2}, {2}}};
  for (const std::vector<Values>& d : quotientEnds) checkQuotient("cs_Div near the ends", d[0], d[1]);
  // All three domains are present for n = 2 as well, where the third variable stays out of the
  // product. The result is therefore v[3] in both cases. The values are small enough for int
  // arithmetic.
  for (int n : {2, 3}) {
    bruteforce::check({.name = "cs_VMul",
                       .domains = {{-1, 0, 2}, {1, 3}, {-2, -1}},
                       .define = [n](CSint** v) { return n == 2 ? cs_VMul(2, v[0], v[1]) : cs_VMul(3, v[0], v[1], v[2]); },
                       .relation = [n](const Values& v) {
                         return n == 2 ? v[3] == v[0] * v[1] : v[3] == v[0] * v[1] * v[2];
                       }});
  }
  // The quotient is a given fourth variable, so that a null chain counts as a failed posting.
  // Multiplying back also covers the first step, since v[0] / v[1] = v[3] * v[2] is then whole: 12
  // / 3 / -2 = -2 matches 12 = -2 * -2 * 3.
  bruteforce::check({.name = "cs_VDiv",
                     .domains = {{-12, -6, 0, 6, 12}, {1, 2, 3}, {-2, -1}, {-7, -6, -3, -2, -1, 0, 1, 2, 3, 6, 7}},
                     .post =
                         [](CSint** v) {
                           CSint* r = cs_VDiv(3, v[0], v[1], v[2]);
                           return r && cs_Eq(r, v[3]);
                         },
                     .relation = [](const Values& v) { return v[0] == v[3] * v[2] * v[1]; }});
}

// Divisors that admit 0: the quotient starts over the whole 32-bit range.
TEST_F(MulDivTest, BruteForceWithDivisorsThatAdmitZero) {
  const std::vector<std::vector<Values>> cases = {
      {{-5, -1, 2, 7}, {-2, 0, 3}}, {{0}, {0}}, {{-2, 0, 3}, {0, 1, 2}}, {{1, 2, 3, 4}, {-1, 0, 1}},
      {{INT_MAX - 2, INT_MAX}, {0, 1}}, {{INT_MIN, INT_MIN + 1, INT_MIN + 3}, {0, 1}}};
  // For {0} by {0} no divisor is usable, so checkQuotient falls back to the quotients -1..1, and
  // all three are solutions of 0 = z * 0.
  for (const std::vector<Values>& d : cases) checkQuotient("cs_Div by a divisor that admits 0", d[0], d[1]);
}

// A quotient over the whole 32-bit range gets holes without a bitmap over
// that whole range.
TEST_F(MulDivTest, WholeRangeQuotientWithHoles) {
  CSint* x = range(-10, 10);
  CSint* y = range(-1, 1);
  CSint* z = cs_Div(x, y);
  // Measured after z exists, so the growth comes from the removals alone. One bit for each of the
  // 2^32 values would take 512 MiB, far above the limit of 64.
  long before = residentMiB();
  // Two holes near 0 and one about a billion away, so the storage has to cope with holes that lie
  // far apart.
  ASSERT_TRUE(cs_NEQ(z, 5) && cs_NEQ(z, -7) && cs_NEQ(z, 1 << 30));
  EXPECT_LT(residentMiB() - before, 64);
  EXPECT_FALSE(cs_isIn(z, 5));
  EXPECT_TRUE(cs_isIn(z, 6));
  EXPECT_EQ(cs_getMin(z), INT_MIN);
  EXPECT_EQ(cs_getMax(z), INT_MAX);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(y, 1));
  // With y = 1 the quotient equals x, so z shrinks to -10..10 and must keep the holes at -7 and 5
  // made while it was still over the whole range.
  EXPECT_EQ(domainText(z), "{-10..-8, -6..4, 6..10}");
  // x = 5 would need z = 5, which is a hole.
  EXPECT_FALSE(cs_EQ(x, 5));
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(y, -1));
  EXPECT_FALSE(cs_EQ(x, 7)) << "its quotient -7 was removed";
}

TEST_F(MulDivTest, MemoryExhaustionAtEveryAllocation) {
  using Post = CSint* (*)(CSint**);
  const Post posts[] = {
      [](CSint** v) { return cs_Mul(v[0], v[1]); },
      [](CSint** v) { return cs_Div(v[0], v[1]); },
      [](CSint** v) { return cs_VMul(3, v[0], v[1], v[2]); },
      [](CSint** v) { return cs_VDiv(3, v[0], v[1], v[2]); },
  };
  for (Post post : posts) {
    forEachFailingAllocation([&](std::uint64_t n) {
      // The smallest and largest quotients are 24 / 3 = 8 and 48 / 2 = 24, so no step is empty at
      // creation and a null result can come from memory alone.
      CSint* vars[] = {range(24, 48), range(2, 3), range(1, 2)};
      cs_saveContext();
      bool failed;
      CSint* z = failingAt(n, failed, [&] { return post(vars); });
      if (failed) {
        EXPECT_EQ(z, nullptr);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else if (z) {
        // 24, 2 and 2 divide exactly at each step, 24 / 2 = 12 and 12 / 2 = 6, so the same values
        // suit all four posts. The two that take two operands ignore the third.
        EXPECT_TRUE(cs_EQ(vars[0], 24) && cs_EQ(vars[1], 2) && cs_EQ(vars[2], 2));
        EXPECT_TRUE(cs_isInstantiated(z));
      } else {
        ADD_FAILURE() << "null result without a failed allocation";
      }
      // Undoes a half-built chain as well, whose first step may already have been posted when the
      // second ran out of memory.
      cs_restoreContext();
      return failed;
    });
  }
}

// x in -1..1, y = 0: only x = 0 has a quotient (every one), so no search
// may report x = -1 or x = 1, and posting leaves x = 0. A dividend that
// cannot be 0 has no quotient at all: the posting fails.
TEST_F(MulDivTest, ADivisorFixedToZeroLeavesOnlyADividendOfZero) {
  CSint* x = range(-1, 1);
  CSint* y = CSINT(0);
  CSint* z = cs_Div(x, y);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(domainText(x), "0");
  EXPECT_EQ(accepted::reported({x, y}), (std::vector<accepted::Tuple>{{0, 0}}));
  cs_saveContext();
  EXPECT_EQ(cs_Div(range(5, 9), CSINT(0)), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  cs_restoreContext();
}

// No 32-bit product: null with CS_ERR_OVERFLOW, as for the sums. Where only
// some products overflow, the factors keep the values with one that fits.
TEST_F(MulDivTest, ProductsThatLeaveTheRangeAreNoValues) {
  EXPECT_EQ(cs_Mul(CSINT(65536), CSINT(65536)), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
  cs_initErr();
  CSint* y = range(100000, 200000);
  EXPECT_EQ(cs_Mul(y, y), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
  cs_initErr();
  CSint* x = range(1, 100000);
  CSint* w = range(100000, 200000);
  CSint* z = cs_Mul(x, w);
  EXPECT_EQ(domainText(z), "{100000..2147483647}");
  EXPECT_EQ(domainText(x), "{1..21474}") << "21475 * 100000 leaves the range";
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(x, 21474));
  EXPECT_EQ(domainText(w), "{100000..100003}");
  cs_restoreContext();
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);

  // Brute force, the product kept equal to a third variable over the
  // products that fit and both ends of the range; no accepted rounds, as
  // for the quotients.
  const std::vector<Values> domains = {{65535, 65536, 65537}, {-65536, -1, 32768, 65536},
                                       {INT_MIN, -1, 0, 1}, {-2, 2, 46340, 46341}, {1, 2}};
  for (const Values& dx : domains)
    for (const Values& dy : domains) {
      Values products = {INT_MIN, INT_MAX};
      for (int a : dx)
        for (int b : dy)
          if (int64_t p = int64_t{a} * b; p >= INT_MIN && p <= INT_MAX) products.push_back(static_cast<int>(p));
      std::sort(products.begin(), products.end());
      products.erase(std::unique(products.begin(), products.end()), products.end());
      bruteforce::check({.name = "cs_Mul near the ends",
                         .domains = {dx, dy, products},
                         .post =
                             [](CSint** v) {
                               // On the bounds: the product's domain is wide.
                               CSint* z = cs_Mul(v[0], v[1]);
                               return z && cs_Le(z, v[2]) && cs_Ge(z, v[2]);
                             },
                         .relation = [](const Values& v) { return int64_t{v[2]} == int64_t{v[0]} * v[1]; }},
                        {.rounds = 3, .steps = 25, .accepts = false});
    }
}

// Random narrowings before and after accepted postings of products and
// quotients, divisors that admit 0 included.
TEST_F(MulDivTest, RandomAcceptedPostings) {
  const std::vector<std::vector<int>> pool = {{-2, 0, 3}, {0}, {1, 2}, {-1, 0, 1}, {2, 4, 6}, {-3, -1}};
  auto product = [](const accepted::Tuple& t) { return int64_t{t[0]} * t[1] == t[2]; };
  auto quotient = [](const accepted::Tuple& t) { return int64_t{t[2]} * t[1] == t[0]; };
  std::mt19937 random(42);
  for (int round = 0; round < 400; round++) {
    std::vector<std::vector<int>> domains = {pool[random() % pool.size()], pool[random() % pool.size()]};
    bool divide = random() % 2;
    std::vector<accepted::Narrowing> outer = accepted::randomNarrowings(random, domains, 1 + random() % 2);
    std::vector<accepted::Narrowing> inner = accepted::randomNarrowings(random, domains, random() % 2);
    SCOPED_TRACE(round);
    // A quotient over a divisor that admits 0 ranges over 2^32 values: only
    // its values next to the dividends' quotients are enumerated.
    auto define = [divide](CSint** v) {
      CSint* z = divide ? cs_Div(v[0], v[1]) : cs_Mul(v[0], v[1]);
      return z && cs_GE(z, -8) && cs_LE(z, 8) ? z : nullptr;
    };
    accepted::checkAcceptedPosting(domains, outer, define, inner, divide ? quotient : product);
  }
}
