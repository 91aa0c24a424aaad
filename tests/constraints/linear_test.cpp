// Linear sums: array sums and weighted sums with their argument-list forms,
// the result's bounds, the bound rules of both sides, overflow, labels and
// attachments, the lifetime of copied argument lists, and memory exhaustion
// at every allocation of a posting.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/accepted.h"
#include "core/fixture.h"
#include "core/propagate.h"
#include "core/solver.h"

namespace {

// Reads the label through the attachment's constraint and its info, so the attachment must not be
// null.
const char* kindOf(const tarn::Attachment* at) {
  return at->constraint->info->kindName;
}


// What the bound rules reach at their fixpoint for z = c[0] * v[0] + ...
// (the terms, then z): z lies within [L, H], and each bound of each term
// is within reach of the others' bounds and z's. With all terms fixed, z is
// fixed too.
std::string boundsAgree(CSint** v, const std::vector<int>& c) {
  size_t n = c.size();
  // Bounds and coefficients are 32-bit, so each product fits in 64 bits. Callers must keep the
  // sums of these products within 64 bits too.
  std::vector<std::int64_t> lo(n), hi(n);
  std::int64_t sumLo = 0, sumHi = 0;
  for (size_t i = 0; i < n; i++) {
    // Both ends are multiplied and then sorted, because a negative coefficient swaps them: -3 over
    // 0..10 gives 0 and -30, so lo is -30 and hi is 0.
    std::int64_t p = std::int64_t{c[i]} * cs_getMin(v[i]);
    std::int64_t q = std::int64_t{c[i]} * cs_getMax(v[i]);
    lo[i] = std::min(p, q);
    hi[i] = std::max(p, q);
    sumLo += lo[i];
    sumHi += hi[i];
  }
  CSint* z = v[n];
  // One-sided on purpose: z may be narrower than the sums, because it can be constrained directly
  // or clamped to the int range.
  if (cs_getMin(z) < sumLo || cs_getMax(z) > sumHi)
    return "the result is wider than the terms' bounds allow";
  for (size_t i = 0; i < n; i++) {
    // Takes term i at its lowest contribution and the others at their highest. If even that misses
    // z's min, the bound should have been removed. With x and y in 0..10 and z at least 15, x = 0
    // reaches only 10 and is reported, while x = 5 reaches 15 and passes.
    if (lo[i] + sumHi - hi[i] < cs_getMin(z))
      return "term " + std::to_string(i) + " keeps a bound below the result's min";
    // The mirror case: term i at its highest contribution with the others at their lowest must not
    // exceed z's max.
    if (hi[i] + sumLo - lo[i] > cs_getMax(z))
      return "term " + std::to_string(i) + " keeps a bound above the result's max";
  }
  return "";
}

// The assignment lists the terms first and the result last, at index c.size(). Summing in 64 bits
// keeps a total outside the int range from wrapping round to a value that matches.
bool weightedSumHolds(const bruteforce::Values& a, const std::vector<int>& c) {
  std::int64_t sum = 0;
  for (size_t i = 0; i < c.size(); i++) sum += std::int64_t{c[i]} * a[i];
  return a[c.size()] == sum;
}

// Checks the weighted sum posted by define over every combination of the
// given domains, one domain per coefficient.
void bruteForce(const std::string& name, const std::vector<int>& c,
                const std::vector<bruteforce::Values>& domains,
                std::function<CSint*(CSint**)> define, bool promised = true) {
  // One slot per coefficient; the recursion fills slot i at depth i, so all slots are set when a
  // check runs.
  std::vector<bruteforce::Values> chosen(c.size());
  // The lambda receives itself as a parameter because it cannot name itself while its type is
  // being deduced. With 4 domains and 3 coefficients it reaches 64 combinations.
  auto visit = [&](auto& self, size_t i) -> void {
    // Once a check has failed, the remaining combinations are skipped.
    if (::testing::Test::HasFailure()) return;
    if (i == c.size()) {
      bruteforce::check(
          {.name = name,
           .domains = chosen,
           .args = {},
           .post = nullptr,
           .define = define,
           .relation = [&](const bruteforce::Values& a) { return weightedSumHolds(a, c); },
           .promise = promised ? [&](CSint** v) { return boundsAgree(v, c); }
                               : std::function<std::string(CSint**)>()},
          {.rounds = 4, .steps = 30});
      return;
    }
    for (const bruteforce::Values& d : domains) {
      // Overwriting the slot is enough; nothing has to be undone on the way back, since deeper
      // slots are refilled before they are read.
      chosen[i] = d;
      self(self, i + 1);
    }
  };
  visit(visit, 0);
}

using LinearTest = SolverFixture;

}  // namespace

TEST_F(LinearTest, DegenerateSizes) {
  CSint* x = fromValues({1, 4, 6});
  CSint* terms[] = {x};
  CSint* empty = cs_Sigma(terms, 0);
  EXPECT_EQ(domainText(empty), "0");
  EXPECT_EQ(cs_Sigma(terms, 1), x) << "the only term itself";
  EXPECT_EQ(cs_VAdd(1, x), x);
  EXPECT_EQ(domainText(cs_VAdd(0)), "0");
  int coefficients[] = {3};
  EXPECT_EQ(domainText(cs_ScalProd(terms, coefficients, 0)), "0");
  EXPECT_EQ(domainText(cs_VScalProd(0)), "0");
  EXPECT_EQ(domainText(cs_VSub(0)), "0");
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  // Negative counts are refused as misuse: null, nothing posted.
  EXPECT_EQ(cs_VAdd(-1), nullptr);
  EXPECT_EQ(cs_VSub(-1), nullptr);
  EXPECT_EQ(cs_VScalProd(-2), nullptr);
  EXPECT_EQ(cs_ScalProd(terms, coefficients, -1), nullptr);
  EXPECT_EQ(cs_Sigma(terms, -1), nullptr);
  EXPECT_EQ(cs_getNbConstraints(x), 0);
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
  cs_initErr();

  CSint* copy = cs_VSub(1, x);
  EXPECT_NE(copy, x);
  EXPECT_EQ(domainText(copy), "{1, 4, 6}");
  EXPECT_EQ(cs_getNbElements(copy), 3);
  EXPECT_STREQ(kindOf(copy->attachments), "cs_VSub");
}

TEST_F(LinearTest, SigmaPropagatesBounds) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  CSint* terms[] = {x, y};
  CSint* z = cs_Sigma(terms, 2);
  EXPECT_EQ(domainText(z), "{0..20}");
  // Each term can be at most 5 minus the other's min of 0.
  ASSERT_TRUE(cs_LE(z, 5));
  EXPECT_EQ(domainText(x), "{0..5}");
  EXPECT_EQ(domainText(y), "{0..5}");
  // The new min of x raises z to 3 + 0 and lowers y to 5 - 3 = 2.
  ASSERT_TRUE(cs_GE(x, 3));
  EXPECT_EQ(domainText(z), "{3..5}");
  EXPECT_EQ(domainText(y), "{0..2}");
  // The maxima now add up to 4 + 2 = 6, above z's max of 5, so z must stay as it is.
  ASSERT_TRUE(cs_LE(x, 4));
  EXPECT_EQ(domainText(z), "{3..5}") << "a sum of maxima above z.max narrows nothing";
  // x may be at most 5 - 2 = 3 and is already at least 3, so it becomes fixed, and z with it.
  ASSERT_TRUE(cs_EQ(y, 2));
  EXPECT_EQ(domainText(z), "5");
  EXPECT_EQ(domainText(x), "3");
  EXPECT_FALSE(cs_LE(z, 4));
}

TEST_F(LinearTest, HolesAreNeverPropagated) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  CSint* terms[] = {x, y};
  CSint* z = cs_Sigma(terms, 2);
  ASSERT_TRUE(cs_EQ(z, 10));
  // Losing x = 3 makes y = 7 impossible, but only bounds travel through a sum, so y keeps 7.
  ASSERT_TRUE(cs_NEQ(x, 3));
  EXPECT_EQ(domainText(y), "{0..10}");
  ASSERT_TRUE(cs_NEQ(y, 0));
  EXPECT_EQ(domainText(x), "{0..2, 4..9}") << "a bound is: 10 - 1";
}

TEST_F(LinearTest, VAddAndVSubCopyTheirArguments) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 3);
  CSint* w = cs_createCSint(-2, 2);
  CSint* sum = cs_VAdd(3, x, y, w);
  EXPECT_EQ(domainText(sum), "{-2..15}");
  CSint* difference = cs_VSub(3, x, y, w);
  EXPECT_EQ(domainText(difference), "{-5..12}");
  // The smallest difference is 0 - 3 - 2 = -5, which leaves a slack of 1. Each variable may
  // therefore move by at most one from the end that gives the minimum: x up to 1, y down to 2, w
  // down to 1.
  ASSERT_TRUE(cs_LE(difference, -4));
  EXPECT_EQ(domainText(x), "{0, 1}");
  EXPECT_EQ(domainText(y), "{2, 3}");
  EXPECT_EQ(domainText(w), "{1, 2}");
  // The other constraint over the same variables follows: 0 + 2 + 1 = 3 and 1 + 3 + 2 = 6.
  EXPECT_EQ(domainText(sum), "{3..6}");
}

TEST_F(LinearTest, VSubOfTwoIsASubtractionUnderItsOwnLabel) {
  CSint* x = fromValues({1, 3, 5});
  CSint* one = CSINT(1);
  CSint* viaSub = cs_Sub(x, one);
  CSint* viaVSub = cs_VSub(2, x, one);
  EXPECT_EQ(domainText(viaVSub), domainText(viaSub));
  EXPECT_STREQ(kindOf(viaVSub->attachments), "cs_VSub");
  // Removing 2 must remove x = 3, an inner value. With two arguments holes are propagated, unlike
  // in the longer sums, and the change reaches viaSub through x.
  ASSERT_TRUE(cs_NEQ(viaVSub, 2));
  EXPECT_EQ(domainText(x), "{1, 5}");
  EXPECT_EQ(domainText(viaSub), "{0, 4}");
}

TEST_F(LinearTest, ScalProdPropagatesBounds) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  CSint* terms[] = {x, y};
  int coefficients[] = {2, -3};
  CSint* z = cs_ScalProd(terms, coefficients, 2);
  EXPECT_EQ(domainText(z), "{-30..20}");
  // The largest sum is 20, so the slack is 5: x may drop by 2 from 10, and y may rise by 1 from 0.
  ASSERT_TRUE(cs_GE(z, 15));
  EXPECT_EQ(domainText(x), "{8..10}") << "10 - 5/2, the quotient rounded down";
  EXPECT_EQ(domainText(y), "{0, 1}") << "0 + 5/3 rounded down";
  // The smallest sum is now 2 * 8 - 3 * 1 = 13, which leaves a slack of 3 and lets x rise by 1
  // only.
  ASSERT_TRUE(cs_LE(z, 16));
  EXPECT_EQ(domainText(x), "{8, 9}") << "8 + 3/2 rounded down";
  EXPECT_EQ(domainText(y), "{0, 1}");
  // 2x - 3 must lie in 15..16, so 2x lies in 18..19. Only x = 9 fits, which gives z = 15.
  ASSERT_TRUE(cs_EQ(y, 1));
  EXPECT_EQ(domainText(z), "15");
  EXPECT_EQ(domainText(x), "9");
}

TEST_F(LinearTest, ZeroCoefficientTermsAreNeverNarrowed) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(-5, 5);
  CSint* terms[] = {x, y};
  // A coefficient of 0 makes x contribute 0 whatever its value, so no bound of z can say anything
  // about x, and there is no quotient to take.
  int coefficients[] = {0, -1};
  CSint* z = cs_ScalProd(terms, coefficients, 2);
  EXPECT_EQ(domainText(z), "{-5..5}");
  ASSERT_TRUE(cs_EQ(z, 3));
  EXPECT_EQ(domainText(y), "-3");
  EXPECT_EQ(domainText(x), "{0..10}");
  // x is still attached to the sum, so fixing it must leave the settled z unchanged.
  ASSERT_TRUE(cs_EQ(x, 7));
  EXPECT_EQ(domainText(z), "3");
}

TEST_F(LinearTest, VScalProdEqualsScalProd) {
  CSint* x = cs_createCSint(-4, 6);
  CSint* y = fromValues({0, 2, 9});
  CSint* terms[] = {x, y};
  int coefficients[] = {3, 4};
  CSint* viaArrays = cs_ScalProd(terms, coefficients, 2);
  // The argument list gives the variables first and then the coefficients in the same order.
  CSint* viaArguments = cs_VScalProd(2, x, y, 3, 4);
  EXPECT_EQ(domainText(viaArguments), domainText(viaArrays));
  EXPECT_EQ(domainText(viaArguments), "{-12..54}");
  // The smallest sum is -12, so the slack is 22: x may rise by 22 / 3 = 7 to 3, and y by 22 / 4 =
  // 5, which keeps 0 and 2 but drops 9.
  ASSERT_TRUE(cs_LE(viaArguments, 10));
  EXPECT_EQ(domainText(x), "{-4..3}");
  EXPECT_EQ(domainText(y), "{0, 2}");
  // The sum posted from arrays sees the narrowed terms: 3 * 3 + 4 * 2 = 17.
  EXPECT_EQ(domainText(viaArrays), "{-12..17}");
  EXPECT_STREQ(kindOf(viaArguments->attachments), "cs_VScalProd");
}

TEST_F(LinearTest, ResultBoundsAreClampedToTheIntegerRange) {
  const int big = 1000000000;
  CSint* a = cs_createCSint(1, big);
  CSint* b = cs_createCSint(1, big);
  CSint* c = cs_createCSint(1, big);
  // The true max is 3000000000, which does not fit an int.
  EXPECT_EQ(domainText(cs_VAdd(3, a, b, c)), "{3..2147483647}");
  CSint* d = cs_createCSint(-big, -1);
  CSint* e = cs_createCSint(-big, -1);
  CSint* f = cs_createCSint(-big, -1);
  CSint* low = cs_VAdd(3, d, e, f);
  EXPECT_EQ(domainText(low), "{-2147483648..-3}");
  // The sums are exact in 64 bits: neither the clamped min nor a bound of
  // the sum far below it narrows a term wrongly.
  ASSERT_TRUE(cs_LE(low, -2000000000));
  // With the other two at -1000000000 each, d could go up to 0, so its max of -1 is left alone.
  EXPECT_EQ(cs_getMax(d), -1);
  ASSERT_TRUE(cs_LE(d, -900000000));
  // The terms now allow a max of -900000002, which is weaker than the bound already set on low, so
  // low must not widen.
  EXPECT_EQ(cs_getMax(low), -2000000000);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

TEST_F(LinearTest, WeightedSumOverflowingSixtyFourBitsIsAnError) {
  const int big = 1000000000, weight = 2000000000;
  std::vector<CSint*> terms = {CSINT(1)};
  std::vector<int> coefficients = {1};
  // Each of these terms can contribute 2e18. Four of them reach 8e18, still below the 64-bit limit
  // of about 9.22e18; a fifth makes 1e19.
  for (int i = 0; i < 4; i++) {
    terms.push_back(cs_createCSint(0, big));
    coefficients.push_back(weight);
  }
  cs_saveContext();
  CSint* four = cs_ScalProd(terms.data(), coefficients.data(), 5);
  EXPECT_EQ(domainText(four), "{1..2147483647}");
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  ASSERT_TRUE(cs_LE(four, 1500000000));
  EXPECT_EQ(domainText(terms[1]), "0") << "(1.5e9 - 1) / 2e9 rounds down to 0";
  // Every weighted term is forced to 0, which leaves the constant 1.
  EXPECT_EQ(domainText(four), "1");
  cs_restoreContext();

  terms.push_back(cs_createCSint(0, big));
  coefficients.push_back(weight);
  // Taken just before the refused postings, so any block they kept would change the count.
  std::int64_t blocks = tarn::liveBlocks();
  EXPECT_EQ(cs_ScalProd(terms.data(), coefficients.data(), 6), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
  EXPECT_EQ(tarn::liveBlocks(), blocks) << "the label is released";
  // This term was never part of a successful posting, so a count of 0 shows that the refused one
  // attached nothing.
  EXPECT_EQ(cs_getNbConstraints(terms[5]), 0);
  // Clears the first overflow so that the next check can only see an error raised by the
  // argument-list form.
  cs_initErr();
  CSint* x = cs_createCSint(0, big);
  EXPECT_EQ(cs_VScalProd(6, terms[1], terms[2], terms[3], terms[4], terms[5], x,
                         weight, weight, weight, weight, weight, weight),
            nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
  EXPECT_EQ(tarn::liveBlocks(), blocks) << "the copied arguments are released";
}

// Bound sums near the end of the 64-bit range leave slacks that, over a
// small coefficient, reach far past any domain: they narrow nothing, and
// the new bounds are not computed outside 64 bits.
TEST_F(LinearTest, SlacksNearTheSixtyFourBitLimitNarrowNothing) {
  const int big = 1000000000;
  // The three small terms have minima that add up to -2147483648 + 2147483647 + 2 = 1, which is
  // z's lower bound.
  std::vector<CSint*> terms = {cs_createCSint(INT_MIN, INT_MIN + 10),
                               CSINT(INT_MAX), CSINT(2)};
  std::vector<int> coefficients = {1, 1, 1};
  // The weights add up to 9223372036, so the five terms reach 9223372036000000000, just under the
  // largest 64-bit value.
  for (int weight : {2000000000, 2000000000, 2000000000, 2000000000, 1223372036}) {
    terms.push_back(cs_createCSint(0, big));
    coefficients.push_back(weight);
  }
  CSint* z = cs_ScalProd(terms.data(), coefficients.data(), 8);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(domainText(z), "{1..2147483647}");
  // The slack is then about 9.22e18. Subtracting it from the max of terms[0], with coefficient 1,
  // would pass the smallest 64-bit value, so the bound has to be dismissed without forming that
  // difference.
  ASSERT_TRUE(cs_GE(z, 2));
  EXPECT_EQ(domainText(terms[0]), "{-2147483648..-2147483638}");
  EXPECT_EQ(domainText(terms[3]), "{0..1000000000}");
  // Cutting one large term still leaves a slack of about 7.2e18, again far too much to narrow
  // terms[0].
  ASSERT_TRUE(cs_LE(terms[3], 5));
  EXPECT_EQ(domainText(terms[0]), "{-2147483648..-2147483638}");
}

// A sum that cannot take any 32-bit value has no result variable.
TEST_F(LinearTest, SumOutsideTheIntegerRangeIsAnOverflow) {
  const int big = 1000000000;
  // 2 * big is 2000000000 and fits an int. It is the sum of three minima, 3000000000, that exceeds
  // the range.
  CSint* a = cs_createCSint(big, 2 * big);
  CSint* b = cs_createCSint(big, 2 * big);
  CSint* c = cs_createCSint(big, 2 * big);
  EXPECT_EQ(cs_VAdd(3, a, b, c), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
  cs_initErr();
  CSint* terms[] = {a, b};
  // The opposite end: the largest possible value is -2 * big - big = -3000000000, below INT_MIN.
  int coefficients[] = {-2, -1};
  EXPECT_EQ(cs_ScalProd(terms, coefficients, 2), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
  EXPECT_EQ(cs_getNbConstraints(a), 0);
}

TEST_F(LinearTest, LabelsAndAttachments) {
  CSint* x = cs_createCSint(0, 5);
  CSint* y = cs_createCSint(0, 5);
  CSint* terms[] = {x, y};
  int coefficients[] = {1, 2};
  struct Case {
    const char* kind;
    std::function<CSint*()> post;
  } cases[] = {
      {"cs_Sigma", [&] { return cs_Sigma(terms, 2); }},
      {"cs_Vadd", [&] { return cs_VAdd(2, x, y); }},
      {"cs_ScalProd", [&] { return cs_ScalProd(terms, coefficients, 2); }},
      {"cs_VScalProd", [&] { return cs_VScalProd(2, x, y, 1, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A context per case, so that x and y carry only the attachments of the posting under test.
    cs_saveContext();
    CSint* z = c.post();
    ASSERT_NE(z, nullptr);
    tarn::Attachment* resultSide = z->attachments;
    ASSERT_NE(resultSide, nullptr);
    EXPECT_EQ(resultSide->next, nullptr);
    // The result side is marked with -1, while the terms carry their positions, so a constraint
    // can tell which variable woke it.
    EXPECT_EQ(resultSide->argument, -1);
    EXPECT_STREQ(kindOf(resultSide), c.kind);
    tarn::Constraint* termSide = x->attachments->constraint;
    // A sum is posted as two constraints: one attached to the result and one shared by the terms.
    EXPECT_NE(termSide, resultSide->constraint);
    EXPECT_EQ(y->attachments->constraint, termSide);
    EXPECT_EQ(x->attachments->argument, 0);
    EXPECT_EQ(y->attachments->argument, 1);
    // One reference for each of the two terms attached to it.
    EXPECT_EQ(termSide->refcount, 2);
    EXPECT_EQ(termSide->info, resultSide->constraint->info);
    // Both constraints point to a single label, so it is counted once for each side.
    EXPECT_EQ(termSide->info->refcount, 2);
    EXPECT_EQ(termSide->flags, 0);
    cs_restoreContext();
    EXPECT_EQ(x->attachments, nullptr);
  }
  // x0 - (x1 + x2): one weighted sum, whose two sides share one label.
  CSint* w = cs_createCSint(0, 5);
  CSint* d = cs_VSub(3, w, x, y);
  EXPECT_STREQ(kindOf(d->attachments), "cs_VSub");
  EXPECT_EQ(d->attachments->constraint->info->refcount, 2);
  EXPECT_EQ(domainText(d), "{-10..5}");
}

// The argument lists copied by the argument-list forms live exactly as long
// as a Constraint reading them: through an accepted context until the end
// of the solver, and no longer than a restored one.
TEST_F(LinearTest, CopiedArgumentsLiveAsLongAsTheirConstraints) {
  // Ends the fixture's solver first, so the baseline is measured with no solver running and can be
  // compared again after the later cs_end.
  cs_end();
  std::int64_t before = tarn::liveBlocks();
  cs_init();
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  // A second baseline, with the solver and both variables in place, to isolate what the postings
  // allocate.
  std::int64_t blocks = tarn::liveBlocks();
  cs_saveContext();
  cs_VAdd(2, x, y);
  // x is listed twice, so the copied list holds the same variable at two positions.
  cs_VSub(3, x, y, x);
  cs_VScalProd(2, x, y, 2, -1);
  EXPECT_GT(tarn::liveBlocks(), blocks);
  cs_restoreContext();
  EXPECT_EQ(tarn::liveBlocks(), blocks);

  cs_saveContext();
  CSint* sum = cs_VAdd(2, x, y);
  CSint* weighted = cs_VScalProd(2, x, y, 2, -1);
  cs_acceptContext();
  // A nested context over the accepted postings lets the narrowing below be undone while the
  // constraints stay.
  cs_saveContext();
  ASSERT_TRUE(cs_LE(sum, 4));
  EXPECT_EQ(domainText(x), "{0..4}");
  EXPECT_EQ(domainText(weighted), "{-4..8}");
  // 2x - y >= 7 with y >= 0 requires x >= 3.5, hence 4. Then x + y <= 4 leaves only 0 for y.
  ASSERT_TRUE(cs_GE(weighted, 7));
  EXPECT_EQ(domainText(x), "4");
  EXPECT_EQ(domainText(y), "0") << "x + y <= 4";
  EXPECT_EQ(domainText(sum), "4");
  cs_restoreContext();
  EXPECT_EQ(domainText(x), "{0..10}");
  cs_end();
  EXPECT_EQ(tarn::liveBlocks(), before) << "released with the solver";
  // Starts the solver again so that the fixture finds one running, as it did when the test began.
  cs_init();
}

// Every allocation of a posting, made to fail in turn, gives a null result
// with CS_ERR_NO_MEM; restoring the posting context (or, at level 0, ending
// the solver) releases everything the failed posting made.
TEST_F(LinearTest, MemoryExhaustionAtEveryAllocation) {
  struct Case {
    const char* what;
    std::function<CSint*(CSint** v)> post;
    int expected;  // the result's value with v[i] fixed to i + 1
  } cases[] = {
      {"cs_Sigma", [](CSint** v) { return cs_Sigma(v, 3); }, 6},
      {"cs_VAdd", [](CSint** v) { return cs_VAdd(3, v[0], v[1], v[2]); }, 6},
      {"cs_VSub", [](CSint** v) { return cs_VSub(3, v[0], v[1], v[2]); }, -4},
      {"cs_VSub of two", [](CSint** v) { return cs_VSub(2, v[0], v[1]); }, -1},
      {"cs_ScalProd",
       [](CSint** v) {
         // Static, so the array outlives this lambda and stays readable for as long as the
         // constraint may use it.
         static int coefficients[] = {2, -1, 3};
         return cs_ScalProd(v, coefficients, 3);
       },
       9},
      {"cs_VScalProd",
       [](CSint** v) { return cs_VScalProd(3, v[0], v[1], v[2], 2, -1, 3); },
       9},
  };
  for (const Case& c : cases) {
    // Runs each posting both inside a context that is restored and at level 0, where no restore
    // cleans up after it.
    for (bool inContext : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (inContext ? " in a context" : ""));
      forEachFailingAllocation([&](std::uint64_t n) {
        CSint* v[] = {cs_createCSint(0, 5), cs_createCSint(0, 5),
                      cs_createCSint(0, 5)};
        if (inContext) cs_saveContext();
        bool failed;
        CSint* z = failingAt(n, failed, [&] { return c.post(v); });
        if (failed) {
          EXPECT_EQ(z, nullptr);
          EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
        } else if (z) {
          // All three variables are fixed even for the two-term case, where v[2] is simply not
          // part of the posting.
          EXPECT_TRUE(cs_EQ(v[0], 1) && cs_EQ(v[1], 2) && cs_EQ(v[2], 3));
          // With 1, 2 and 3 the weighted forms give 2 * 1 - 2 + 3 * 3 = 9, and the subtraction
          // gives 1 - 2 - 3 = -4.
          EXPECT_EQ(domainText(z), std::to_string(c.expected));
        } else {
          ADD_FAILURE() << "null result without a failed allocation";
        }
        if (inContext) {
          cs_restoreContext();
          // The restore must detach the first and last terms, however far the failed posting got.
          EXPECT_EQ(v[0]->attachments, nullptr);
          EXPECT_EQ(v[2]->attachments, nullptr);
        }
        return failed;
      });
    }
  }
}

TEST_F(LinearTest, BruteForce) {
  const std::vector<bruteforce::Values>& all = bruteforce::smallCatalogue();
  // A four-domain selection keeps the three-term cases at 64 combinations each; the shorter sums
  // use the whole catalogue.
  const std::vector<bruteforce::Values> some = {all[0], all[2], all[3], all[6]};
  bruteForce("cs_Sigma", {1, 1}, all, [](CSint** v) { return cs_Sigma(v, 2); });
  bruteForce("cs_Sigma", {1, 1, 1}, some, [](CSint** v) { return cs_Sigma(v, 3); });
  bruteForce("cs_VAdd", {1, 1, 1}, some,
             [](CSint** v) { return cs_VAdd(3, v[0], v[1], v[2]); });
  bruteForce("cs_ScalProd", {2, -3}, all, [](CSint** v) {
    static int c[] = {2, -3};
    return cs_ScalProd(v, c, 2);
  });
  // A single term with a coefficient other than 1, whose negative sign swaps the bounds.
  bruteForce("cs_ScalProd", {-2}, all, [](CSint** v) {
    static int c[] = {-2};
    return cs_ScalProd(v, c, 1);
  });
  // Mixes a negative, a zero and a positive coefficient, so the zero term is checked between two
  // that do narrow.
  bruteForce("cs_ScalProd", {-1, 0, 3}, some, [](CSint** v) {
    static int c[] = {-1, 0, 3};
    return cs_ScalProd(v, c, 3);
  });
  bruteForce("cs_VScalProd", {1, -2, -1}, some,
             [](CSint** v) { return cs_VScalProd(3, v[0], v[1], v[2], 1, -2, -1); });
  // A subtraction is checked as the weighted sum with coefficients 1, -1, -1.
  bruteForce("cs_VSub", {1, -1, -1}, some,
             [](CSint** v) { return cs_VSub(3, v[0], v[1], v[2]); });
}

// The sum of c[i] * v[i] for the first three arguments, its result held
// within [-kNear, kNear] at posting. With wide, over terms created with the
// whole 32-bit range and held equal to the arguments: their creation bounds
// let the sums leave 64 bits, while their domains stay the arguments' tiny
// ones. Null when the posting fails.
constexpr int kNear = 8;

CSint* nearZeroSum(CSint** v, const int* c, bool wide) {
  CSint* w[3] = {v[0], v[1], v[2]};
  for (int i = 0; i < 3 && wide; i++) {
    w[i] = cs_createCSint(INT_MIN, INT_MAX);
    if (!w[i] || !cs_Eq(w[i], v[i])) return nullptr;
  }
  CSint* z = cs_VScalProd(3, w[0], w[1], w[2], c[0], c[1], c[2]);
  return z && cs_GE(z, -kNear) && cs_LE(z, kNear) ? z : nullptr;
}

// Weighted sums with coefficients near the 32-bit limits, on tiny domains
// with holes and negatives, under contexts and accepted postings: over
// whole-range terms both sides' rules sum in 128 bits, over the arguments
// themselves in 64, and both must find exactly the solutions. The
// whole-range form skips the accepted rounds: its mirrors are narrowed
// inside the accepted posting, which makes their narrowing permanent, so
// that a restore rightly gives the arguments back only the values their
// mirrors kept; the checker, which sees the arguments alone, cannot know.
TEST_F(LinearTest, BruteForceWithCoefficientsNearTheLimits) {
  const std::vector<bruteforce::Values>& all = bruteforce::smallCatalogue();
  const std::vector<bruteforce::Values> some = {all[0], all[2], all[3], all[6]};
  static const int kSets[][3] = {{(1 << 30) + 1, -(1 << 30), 0},
                                 {INT_MAX, -INT_MAX, 3},
                                 {1 << 30, -(1 << 30), 1 << 29}};
  for (const int* c : kSets) {
    auto relation = [c](const bruteforce::Values& a) {
      int64_t sum = 0;
      for (int i = 0; i < 3; i++) sum += int64_t{c[i]} * a[i];
      return sum == a[3] && sum >= -kNear && sum <= kNear;
    };
    for (bool wide : {true, false}) {
      std::vector<bruteforce::Values> chosen(3);
      for (size_t k = 0; k < some.size() * some.size() * some.size(); k++) {
        for (size_t i = 0, rest = k; i < 3; i++, rest /= some.size())
          chosen[i] = some[rest % some.size()];
        bruteforce::check({.name = wide ? "weighted sum over whole-range terms" : "weighted sum",
                           .domains = chosen,
                           .define = [c, wide](CSint** v) { return nearZeroSum(v, c, wide); },
                           .nullWhenFailed = true,
                           .relation = relation},
                          {.rounds = 3, .steps = 25, .accepts = !wide});
        if (HasFailure()) return;
      }
    }
  }
}

// Random narrowings before and after accepted postings of array sums and
// weighted sums.
TEST_F(LinearTest, RandomAcceptedPostings) {
  const std::vector<std::vector<int>> pool = {{-3, -1, 0, 2}, {2}, {1, 5}, {-2, 2}, {0, 1, 2}};
  static const int coefficients[] = {2, -3, 1};
  auto weighted = [](const accepted::Tuple& t) {
    return int64_t{2} * t[0] - int64_t{3} * t[1] + t[2] == t[3];
  };
  auto plain = [](const accepted::Tuple& t) { return int64_t{t[0]} + t[1] + t[2] == t[3]; };
  auto minusRest = [](const accepted::Tuple& t) { return int64_t{t[0]} - t[1] - t[2] == t[3]; };
  struct Kind {
    CSint* (*define)(CSint**);
    int relation;  // 0 plain, 1 weighted, 2 minus the rest
  } kinds[] = {
      {[](CSint** v) { return cs_Sigma(v, 3); }, 0},
      {[](CSint** v) { return cs_VAdd(3, v[0], v[1], v[2]); }, 0},
      {[](CSint** v) { return cs_ScalProd(v, coefficients, 3); }, 1},
      {[](CSint** v) { return cs_VScalProd(3, v[0], v[1], v[2], 2, -3, 1); }, 1},
      {[](CSint** v) { return cs_VSub(3, v[0], v[1], v[2]); }, 2},
  };
  const std::function<bool(const accepted::Tuple&)> relations[] = {plain, weighted, minusRest};
  std::mt19937 random(5);
  for (int round = 0; round < 400; round++) {
    std::vector<std::vector<int>> domains;
    for (int i = 0; i < 3; i++) domains.push_back(pool[random() % pool.size()]);
    const Kind& kind = kinds[random() % std::size(kinds)];
    std::vector<accepted::Narrowing> outer = accepted::randomNarrowings(random, domains, 1 + random() % 3);
    std::vector<accepted::Narrowing> inner = accepted::randomNarrowings(random, domains, random() % 2);
    SCOPED_TRACE(round);
    accepted::checkAcceptedPosting(domains, outer, kind.define, inner, relations[kind.relation]);
  }
}
