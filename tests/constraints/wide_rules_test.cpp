// The rules that work on runs and holes: equality, reified equality, the
// absolute value, the variable element, membership and the median selector.
// On small domains, dense and wide sets alike, each is compared with a
// value-by-value reference, and every restore gives back every domain
// exactly; on wide domains the result is checked by its runs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "core/domain.h"
#include "core/fixture.h"

namespace {

using WideRulesTest = SolverFixture;
using Set = std::set<int>;
using Runs = std::vector<std::pair<int, int>>;

// Steps with cs_getNextValue and stops on reaching the maximum, so no value past it is requested.
// The cost grows with the number of values, which suits only small domains.
Set valuesOf(CSint* v) {
  Set s;
  for (int a = cs_getMin(v);; a = cs_getNextValue(v, a)) {
    s.insert(a);
    if (a == cs_getMax(v)) return s;
  }
}

// Takes one step per run instead of one per value, so a domain such as 0..INT_MAX is compared as a
// single pair.
Runs runsOf(const CSint* v) {
  Runs runs;
  tarn::eachRun(v, v->min, v->max, [&](int32_t a, int32_t b) {
    runs.emplace_back(a, b);
    return true;
  });
  return runs;
}

// A variable holding exactly s (values in -32..31), created over a range of
// 2^21 values when wide, so that its set takes the wide form.
CSint* windowVariable(const Set& s, bool wide) {
  CSint* v = wide ? cs_createCSint(-(1 << 20), 1 << 20) : cs_createCSint(-32, 31);
  // Bounds go first, so the loop removes only values between members of s and cannot empty v. For
  // {-3, 0, 2}: GE -3, LE 2, then NEQ -2, -1 and 1. s must not be empty, since its first and last
  // values are read.
  EXPECT_TRUE(cs_GE(v, *s.begin()) && cs_LE(v, *s.rbegin()));
  for (int a = *s.begin(); a <= *s.rbegin(); a++) {
    if (!s.count(a)) {
      EXPECT_TRUE(cs_NEQ(v, a));
    }
  }
  return v;
}

// Keeps each value from lo to 31 with a chance of density / 5, from one in five to four in five.
Set randomSet(std::mt19937& rng, int lo = -32) {
  Set s;
  unsigned density = rng() % 4 + 1;
  for (int a = lo; a < 32; a++)
    if (rng() % 5 < density) s.insert(a);
  // An empty draw becomes one value from lo to lo + 7, because windowVariable needs at least one.
  if (s.empty()) s.insert(lo + static_cast<int>(rng() % 8));
  return s;
}

Set intersection(const Set& a, const Set& b) {
  Set r;
  for (int v : a)
    if (b.count(v)) r.insert(v);
  return r;
}

// Runs the scenario over random pairs of sets, each variable dense or wide.
template <typename Scenario>
void forRandomPairs(unsigned seed, Scenario scenario) {
  std::mt19937 rng(seed);
  for (int round = 0; round < 160; round++) {
    cs_end();
    cs_init();
    Set a = randomSet(rng), b = randomSet(rng);
    // Rounds 0, 1, 2 and 3 modulo 4 give both dense, only the first wide, only the second wide,
    // and both wide: 40 rounds of each.
    bool wideA = round % 2 == 1, wideB = round % 4 >= 2;
    SCOPED_TRACE("round " + std::to_string(round));
    scenario(a, windowVariable(a, wideA), b, windowVariable(b, wideB));
    // A failed ASSERT returns only from the scenario's lambda, so the loop has to look for the
    // failure itself.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

TEST_F(WideRulesTest, EqualityKeepsTheIntersection) {
  forRandomPairs(1, [](const Set& a, CSint* x, const Set& b, CSint* y) {
    Set both = intersection(a, b);
    cs_saveContext();
    // The restore below runs whether or not the posting succeeds, so a refused equality also has
    // to give x and y back.
    ASSERT_EQ(cs_Eq(x, y) != 0, !both.empty());
    if (!both.empty()) {
      EXPECT_EQ(valuesOf(x), both);
      EXPECT_EQ(valuesOf(y), both);
      EXPECT_EQ(x->nbElements, static_cast<int64_t>(both.size()));
    }
    cs_restoreContext();
    EXPECT_EQ(valuesOf(x), a);
    EXPECT_EQ(valuesOf(y), b);
  });
}

TEST_F(WideRulesTest, ReifiedEqualityDecidesAndEnforcesTheIntersection) {
  forRandomPairs(2, [](const Set& a, CSint* x, const Set& b, CSint* y) {
    Set both = intersection(a, b);
    cs_saveContext();
    CSint* e = cs_ReifEq(x, y);
    ASSERT_NE(e, nullptr);
    // Disjoint sets have to fix e to 0. When they meet, e may be free or already 1, as with {3}
    // and {3}; cs_EQ(e, 1) is expected to succeed in both cases.
    EXPECT_EQ(cs_isInstantiated(e) && cs_getValue(e) == 0, both.empty());
    if (!both.empty()) {
      ASSERT_TRUE(cs_EQ(e, 1));
      EXPECT_EQ(valuesOf(x), both);
      EXPECT_EQ(valuesOf(y), both);
    }
    cs_restoreContext();
    EXPECT_EQ(valuesOf(x), a);
    EXPECT_EQ(valuesOf(y), b);
  });
}

TEST_F(WideRulesTest, AbsoluteValueImagesAndNarrowing) {
  forRandomPairs(3, [](const Set& a, CSint* x, const Set&, CSint*) {
    Set image;
    for (int v : a) image.insert(std::abs(v));
    cs_saveContext();
    CSint* z = cs_Abs(x);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(valuesOf(z), image);
    // With a largest absolute value of 31, k is 16: x keeps only values up to -16 or from 16, so
    // narrowing z can open a hole in the middle of x, not just move a bound.
    int k = *image.rbegin() / 2 + 1;
    Set kept, keptImage;
    for (int v : a)
      if (std::abs(v) >= k) {
        kept.insert(v);
        keptImage.insert(std::abs(v));
      }
    ASSERT_TRUE(cs_GE(z, k));
    EXPECT_EQ(valuesOf(x), kept);
    EXPECT_EQ(valuesOf(z), keptImage);
    cs_restoreContext();
    EXPECT_EQ(valuesOf(x), a);
  });
}

TEST_F(WideRulesTest, VariableElementHoldsTheUnionAndTheChosenCandidate) {
  forRandomPairs(4, [](const Set& a, CSint* x, const Set& b, CSint* y) {
    Set all = a;
    all.insert(b.begin(), b.end());
    CSint* index = cs_createCSint(0, 1);
    CSint* array[] = {x, y};
    // This context holds the posting; the nested ones undo each trial on index or r while the
    // constraint stays in force.
    cs_saveContext();
    CSint* r = cs_VarElement(index, array, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(valuesOf(r), all);
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(index, 1));
    EXPECT_EQ(valuesOf(r), b);
    EXPECT_EQ(valuesOf(y), b);
    cs_restoreContext();
    EXPECT_EQ(valuesOf(r), all);
    // A value gone from result leaves the candidates that held it only
    // through index: keep one that x alone holds, and index follows.
    Set onlyA;
    for (int v : a)
      if (!b.count(v)) onlyA.insert(v);
    if (!onlyA.empty()) {
      cs_saveContext();
      // With a = {1, 4} and b = {4, 6}, r = 1 rules out y, so index becomes 0 and x becomes {1}.
      ASSERT_TRUE(cs_EQ(r, *onlyA.begin()));
      EXPECT_EQ(domainText(index), "0");
      EXPECT_EQ(valuesOf(x), Set{*onlyA.begin()});
      cs_restoreContext();
    }
    cs_restoreContext();
    EXPECT_EQ(valuesOf(x), a);
    EXPECT_EQ(valuesOf(y), b);
  });
}

TEST_F(WideRulesTest, MembershipKeepsTheListed) {
  forRandomPairs(5, [](const Set& a, CSint* x, const Set& b, CSint*) {
    std::vector<int> list(b.begin(), b.end());
    list.push_back(list.front());  // a repeat
    Set both = intersection(a, b);
    cs_saveContext();
    // The repeat comes last, so {2, 5} is passed as 2, 5, 2, which is not sorted either.
    ASSERT_EQ(cs_InArray(x, list.data(), static_cast<int>(list.size())) != 0, !both.empty());
    if (!both.empty()) {
      EXPECT_EQ(valuesOf(x), both);
    }
    cs_restoreContext();
    EXPECT_EQ(valuesOf(x), a);
  });
}

TEST_F(WideRulesTest, MedianIsTheMiddleValue) {
  forRandomPairs(6, [](const Set& a, CSint* x, const Set&, CSint*) {
    std::vector<int> sorted(a.begin(), a.end());
    CSvalueSelector* vs = cs_getValueSelector(VS_MEDIAN);
    CSvalueSelection s;
    alignas(8) char scratch[8];
    ASSERT_TRUE(cs_initValueSelector(vs, 0, &x, 1, scratch));
    ASSERT_TRUE(cs_selectNextValue(&s, vs, 0, &x, 1, scratch));
    EXPECT_EQ(s.method, VS_EQ);
    // An even count takes the lower middle: four values give position 1, five give position 2.
    EXPECT_EQ(s.value, sorted[(sorted.size() + 1) / 2 - 1]);
  });
}

// The same rules over domains of up to 2^32 values, checked by their runs.
TEST_F(WideRulesTest, WideDomainsByTheirRuns) {
  // Each value of shifted is one above its counterpart in ends, so the bounds overlap almost
  // entirely yet no value is shared. Comparing bounds alone could not fix the result to 0.
  int ends[] = {INT_MIN + 1, INT_MAX - 1}, shifted[] = {INT_MIN + 2, INT_MAX};
  CSint* p = cs_createCSintFromDomain(ends, 2);
  CSint* q = cs_createCSintFromDomain(shifted, 2);
  EXPECT_EQ(domainText(cs_ReifEq(p, q)), "0");

  CSint* x = cs_createCSint(0, INT_MAX);
  int two[] = {0, INT_MAX};
  CSint* y = cs_createCSintFromDomain(two, 2);
  cs_saveContext();
  ASSERT_TRUE(cs_Eq(x, y));
  // The equality removes the 2^31 - 2 values between the two ends, leaving two runs of one value
  // each.
  EXPECT_EQ(runsOf(x), (Runs{{0, 0}, {INT_MAX, INT_MAX}}));
  cs_restoreContext();
  EXPECT_EQ(runsOf(x), (Runs{{0, INT_MAX}}));

  CSint* w = cs_createCSint(-10000000, 10000000);
  cs_saveContext();
  CSint* m = cs_Abs(w);
  ASSERT_TRUE(m && cs_GE(m, 5000000));
  EXPECT_EQ(runsOf(w), (Runs{{-10000000, -5000000}, {5000000, 10000000}}));
  EXPECT_EQ(runsOf(m), (Runs{{5000000, 10000000}}));
  cs_restoreContext();
  EXPECT_EQ(runsOf(w), (Runs{{-10000000, 10000000}}));

  // Starts at -INT_MAX because the absolute value of INT_MIN does not fit in an int. Both ends map
  // to INT_MAX, so three values give two.
  int mirrored[] = {-INT_MAX, 0, INT_MAX};
  CSint* n = cs_Abs(cs_createCSintFromDomain(mirrored, 3));
  EXPECT_EQ(runsOf(n), (Runs{{0, 0}, {INT_MAX, INT_MAX}}));

  CSint* index = cs_createCSint(0, 1);
  CSint* array[] = {CSINT(0), CSINT(1000000000)};
  CSint* r = cs_VarElement(index, array, 2);
  EXPECT_EQ(runsOf(r), (Runs{{0, 0}, {1000000000, 1000000000}}));
  // The union of two distant constants has to be kept as runs, not widened to everything from 0 to
  // 1000000000.
  EXPECT_EQ(r->bits->runs != nullptr, true);
}
