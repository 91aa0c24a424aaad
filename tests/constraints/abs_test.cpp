// Absolute value: the new variable's domain with its holes, the rules on
// both sides, -2^31, bad input, memory exhaustion, and brute force over tiny
// domains.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/accepted.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;
using AbsTest = SolverFixture;

// Makes an interval variable; domains with holes come from fromValues instead. The tests use both
// because cs_Abs has to fold either kind at 0 and drop -2^31, which has no absolute value among
// the ints.
CSint* range(int lo, int hi) { return cs_createCSint(lo, hi); }

}  // namespace

TEST_F(AbsTest, ResultDomainAtCreation) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and each variable is made only when
    // its row runs.
    CSint* (*make)();
    const char* domain;
    int nbElements;
  } cases[] = {
      {"interval across 0", [] { return range(-3, 5); }, "{0..5}", 6},
      {"holes", [] { return fromValues({-7, -4, 2, 9}); }, "{2, 4, 7, 9}", 4},
      {"mirrored pair", [] { return fromValues({-5, 5}); }, "5", 1},
      {"fixed negative", [] { return range(-6, -6); }, "6", 1},
      {"negative interval", [] { return range(-9, -4); }, "{4..9}", 6},
      {"holes on one side", [] { return fromValues({-3, -1, 0, 2}); }, "{0..3}", 4},
      {"-2^31 dropped", [] { return range(INT_MIN, INT_MIN + 2); }, "{2147483646, 2147483647}", 2},
      {"-2^31 dropped before the holes", [] { return fromValues({INT_MIN, INT_MIN + 1, INT_MIN + 3}); },
       "{2147483645, 2147483647}", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSint* x = c.make();
    CSint* z = cs_Abs(x);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(domainText(z), c.domain);
    // Checked besides the text because the count must allow for values that merge: {-5, 5} has two
    // elements and its result one.
    EXPECT_EQ(cs_getNbElements(z), c.nbElements);
    // Holds for fixed results as well: z is still attached to the constraint when its domain is a
    // single value.
    EXPECT_STREQ(z->attachments->constraint->info->kindName, "cs_Abs");
    EXPECT_EQ(cs_getNbConstraints(x), 1);
    // The posting removes -2^31 from x itself: its absolute value would be 2147483648, one above
    // INT_MAX.
    EXPECT_GT(cs_getMin(x), INT_MIN);
  }
  // Removing the only value leaves x empty. That is an ordinary failure, a null result with no
  // error code set.
  EXPECT_EQ(cs_Abs(range(INT_MIN, INT_MIN)), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

TEST_F(AbsTest, RulesOnBothSides) {
  CSint* x = range(-10, 10);
  CSint* z = cs_Abs(x);
  cs_saveContext();
  // A lower bound on z cuts a hole around 0 in x, here -2..2, instead of moving x's bounds.
  ASSERT_TRUE(cs_GE(z, 3));
  EXPECT_EQ(domainText(x), "{-10..-3, 3..10}");
  ASSERT_TRUE(cs_GE(z, 5));
  EXPECT_EQ(domainText(x), "{-10..-5, 5..10}");
  cs_restoreContext();

  cs_saveContext();
  // z keeps 4 while -4 is still in x; it goes only when the second of the pair is removed.
  ASSERT_TRUE(cs_NEQ(x, 4));
  EXPECT_EQ(domainText(z), "{0..10}");
  ASSERT_TRUE(cs_NEQ(x, -4));
  EXPECT_EQ(domainText(z), "{0..3, 5..10}");
  cs_restoreContext();

  cs_saveContext();
  ASSERT_TRUE(cs_EQ(z, 3));
  EXPECT_EQ(domainText(x), "{-3, 3}");
  cs_restoreContext();

  cs_saveContext();
  // One value removed from z takes both 7 and -7 out of x.
  ASSERT_TRUE(cs_NEQ(z, 7));
  EXPECT_EQ(domainText(x), "{-10..-8, -6..6, 8..10}");
  ASSERT_TRUE(cs_LE(z, 8));
  EXPECT_EQ(domainText(x), "{-8, -6..6, 8}");
  // The negative side shrinks to -1, so x is {-1..6, 8} and z loses nothing but its symmetric
  // support.
  ASSERT_TRUE(cs_GE(x, -1));
  EXPECT_EQ(domainText(z), "{0..6, 8}");
  ASSERT_TRUE(cs_EQ(x, 5));
  EXPECT_EQ(domainText(z), "5");
  cs_restoreContext();

  CSint* y = range(-10, 4);
  CSint* w = cs_Abs(y);
  // No positive value of y reaches 6, so the whole upper part goes and the maximum falls from 4 to
  // -6.
  ASSERT_TRUE(cs_GE(w, 6));
  EXPECT_EQ(domainText(y), "{-10..-6}");
}

TEST_F(AbsTest, BruteForce) {
  std::vector<Values> domains = bruteforce::catalogue();
  // These add mirrored values and values present on one side only.
  domains.push_back({-4, -1, 1, 3});
  domains.push_back({-2, 2});
  domains.push_back({-6, -5, 0, 5});
  // The 64-bit llabs matters for -2^31: it gives 2147483648, which equals no int result, so the
  // relation rejects that value without overflow.
  auto relation = [](const Values& v) { return int64_t{v[1]} == std::llabs(v[0]); };
  for (const Values& d : domains) {
    if (d.front() == INT_MIN) {
      // x = -2^31 makes posting fail: the result is kept equal to a variable.
      bruteforce::check({.name = "cs_Abs near -2^31",
                         .domains = {d, {INT_MAX - 3, INT_MAX - 2, INT_MAX - 1, INT_MAX}},
                         .post =
                             [](CSint** v) {
                               // A null result makes the posting fail, and it must not be passed
                               // on to cs_Eq.
                               CSint* a = cs_Abs(v[0]);
                               return a && cs_Eq(a, v[1]);
                             },
                         .relation = relation});
      continue;
    }
    bruteforce::check({.name = "cs_Abs",
                       .domains = {d},
                       .define = [](CSint** v) { return cs_Abs(v[0]); },
                       .relation = relation});
    if (HasFailure()) return;
  }
  // Two absolute values of one variable, and |x| = |y| through equality.
  bruteforce::check({.name = "cs_Abs twice",
                     .domains = {{-3, -1, 0, 2, 3}, {0, 1, 3}},
                     .post =
                         [](CSint** v) {
                           // The second cs_Abs is posted when the first one and the equality have
                           // already narrowed v[0].
                           CSint* a = cs_Abs(v[0]);
                           return a && cs_Eq(a, v[1]) && cs_Abs(v[0]);
                         },
                     .relation = [](const Values& v) { return v[1] == std::abs(v[0]); }});
}

TEST_F(AbsTest, MemoryExhaustionAtEveryAllocation) {
  // Covers an interval operand and one with holes.
  for (bool holes : {false, true}) {
    forEachFailingAllocation([&](std::uint64_t n) {
      CSint* x = holes ? fromValues({-7, -4, 2, 9}) : range(-5, 5);
      cs_saveContext();
      bool failed;
      // Only cs_Abs runs under the failing allocation; x is made before it.
      CSint* z = failingAt(n, failed, [&] { return cs_Abs(x); });
      if (failed) {
        EXPECT_EQ(z, nullptr);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else if (z) {
        // A successful result must also filter: z = 4 leaves -4 alone in {-7, -4, 2, 9}, but both
        // -4 and 4 in -5..5.
        EXPECT_TRUE(cs_EQ(z, 4));
        EXPECT_EQ(domainText(x), holes ? "-4" : "{-4, 4}");
      } else {
        ADD_FAILURE() << "null result without a failed allocation";
      }
      // Undoes the posting, or what a failed one left, before the next round.
      cs_restoreContext();
      return failed;
    });
  }
}

// Random narrowings before and after accepted postings; -2^31 among the
// values, which the posting removes and an outer restore can bring back.
TEST_F(AbsTest, RandomAcceptedPostings) {
  const std::vector<std::vector<int>> pool = {
      {-3, -1, 0, 2}, {-2, 2}, {1, 5}, {-4, -3, 3}, {INT_MIN, INT_MIN + 1, 0}, {INT_MIN, -5, 5}};
  // The negation is done in 64 bits, since -(-2^31) does not fit an int.
  auto relation = [](const accepted::Tuple& t) { return t[1] == (t[0] < 0 ? -int64_t{t[0]} : t[0]); };
  // A fixed seed, so a failing round comes back with the same number.
  std::mt19937 random(7);
  for (int round = 0; round < 400; round++) {
    std::vector<std::vector<int>> domains = {pool[random() % pool.size()]};
    // One or two narrowings before the posting, then none or one after it. There is a single
    // domain, so all of them fall on x.
    std::vector<accepted::Narrowing> outer = accepted::randomNarrowings(random, domains, 1 + random() % 2);
    std::vector<accepted::Narrowing> inner = accepted::randomNarrowings(random, domains, random() % 2);
    SCOPED_TRACE(round);
    accepted::checkAcceptedPosting(domains, outer, [](CSint** v) { return cs_Abs(v[0]); }, inner,
                                    relation);
  }
}

// x in {-2^31, -5, 5}; save; x >= -5; save; z = |x| is {5}; accept;
// restore: -2^31 is back in x and has no absolute value, so the refiltering
// takes it out again.
TEST_F(AbsTest, TheRestoreBringsBackAValueWithNoAbsoluteValue) {
  CSint* x = fromValues({INT_MIN, -5, 5});
  cs_saveContext();
  ASSERT_TRUE(cs_GE(x, -5));
  cs_saveContext();
  CSint* z = cs_Abs(x);
  ASSERT_NE(z, nullptr);
  // Accepting keeps z and its constraint through the restore below, which undoes x >= -5.
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(x), "{-5, 5}");
  EXPECT_EQ(domainText(z), "5");
}

// x's runs, not z's range, are walked at creation: a wide x with holes
// gives its absolute values at once.
TEST_F(AbsTest, AWideOperandWithHolesIsWalkedByRuns) {
  // z spans 0..2147483647 but has six values: -7 and -6 give 7 and 6, the latter shared with x's
  // own 6, and INT_MIN + 1 gives 2147483647.
  CSint* x = fromValues({INT_MIN + 1, -7, -6, 0, 6, 8, INT_MAX - 1});
  CSint* z = cs_Abs(x);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(domainText(z), "{0, 6..8, 2147483646, 2147483647}");
  EXPECT_EQ(cs_getNbElements(z), 6);
}
