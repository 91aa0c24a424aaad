// Variable element by bounds: posting, the two supports, the fixed-index
// mode, misuse, and brute force (values may stay, none may be lost).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"

namespace {

// These tests post cs_VarElementRange and check that result follows only the smallest and largest
// bounds of the candidates still selectable, so holes between them are kept as values. Narrowing
// the index makes those bounds be recomputed, fixing result prunes the index, and a fixed index
// ties the bounds of result and its candidate together. Contexts isolate table rows and phases
// from each other. The brute-force test supplies the relation but no promise about tightness,
// since values without a candidate may remain.
class VarElementRangeTest : public SolverFixture {};

using bruteforce::Values;

TEST_F(VarElementRangeTest, PostingMakesTheWholeHull) {
  struct Case {
    const char* what;
    int indexMin, indexMax;
    std::vector<std::vector<int>> array;
    const char* index;  // after posting
    const char* result;  // "" for null
  } cases[] = {
      {"values no candidate holds stay", 0, 1, {{1, 3}, {7}}, "{0, 1}", "{1..7}"},
      {"index wider than the array", -3, 10, {{4}, {2}, {3}, {5}}, "{0..3}", "{2..5}"},
      {"index beyond the array", 5, 9, {{1}, {2}, {3}}, "", ""},
      {"fixed index", 1, 1, {{1, 2}, {4, 6, 9}}, "1", "{4..9}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The matching restore undoes this row's variables and posting before the next row starts and
    // before the local array is destroyed.
    cs_saveContext();
    std::vector<CSint*> array;
    for (const auto& d : c.array) array.push_back(fromValues(d));
    CSint* index = cs_createCSint(c.indexMin, c.indexMax);
    CSint* result = cs_VarElementRange(index, array.data(), static_cast<int>(array.size()));
    // With candidates {1, 3} and {7}, the hull is 1..7, so 2, 4, 5 and 6 stay. Even the fixed
    // index gives {4..9} for {4, 6, 9}: its holes are not copied.
    EXPECT_EQ(domainText(result), c.result);
    if (result) {
      EXPECT_EQ(domainText(index), c.index);
    }
    cs_restoreContext();
  }
}

TEST_F(VarElementRangeTest, SupportsAndRecomputation) {
  // Candidates 0 and 2 share the smallest lower bound; 1 gives the largest
  // upper bound, 2 the next largest.
  CSint* array[] = {cs_createCSint(1, 4), cs_createCSint(3, 9), cs_createCSint(1, 6)};
  CSint* index = cs_createCSint(0, 2);
  CSint* result = cs_VarElementRange(index, array, 3);
  ASSERT_EQ(domainText(result), "{1..9}");
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(index, 1));
  // Without candidate 1 the maximum falls from 9 to candidate 2's 6, while the minimum 1 is still
  // held by candidates 0 and 2.
  EXPECT_EQ(domainText(result), "{1..6}");
  // minSupport was 0, the smaller index: losing it keeps 1 through index 2.
  ASSERT_TRUE(cs_NEQ(index, 0));
  EXPECT_EQ(domainText(result), "{1..6}");
  cs_restoreContext();
  // Fixing result drops the candidates that lack the value.
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(result, 8));
  // Candidates 0 and 2 end at 4 and 6, so only candidate 1, 3..9, can reach 8. The index thereby
  // becomes fixed, which in turn narrows that candidate to 8.
  EXPECT_EQ(domainText(index), "1");
  EXPECT_EQ(domainText(array[1]), "8");
  cs_restoreContext();
  // A fixed index keeps the bounds equal both ways.
  ASSERT_TRUE(cs_EQ(index, 2));
  EXPECT_EQ(domainText(result), "{1..6}");
  ASSERT_TRUE(cs_GE(result, 3) && cs_LE(array[2], 5));
  // The new minimum travels from result to the candidate and the new maximum from the candidate to
  // result, so both end at 3..5.
  EXPECT_EQ(domainText(array[2]), "{3..5}");
  EXPECT_EQ(domainText(result), "{3..5}");
}

TEST_F(VarElementRangeTest, Misuse) {
  CSint* index = cs_createCSint(0, 1);
  CSint* withNull[] = {cs_createCSint(0, 1), nullptr};
  CSint* wide[] = {CSINT(-2147483647 - 1), CSINT(2147483647)};
  EXPECT_EQ(cs_VarElementRange(index, withNull, 0), nullptr);
  EXPECT_EQ(cs_VarElementRange(index, nullptr, 2), nullptr);
  EXPECT_EQ(cs_VarElementRange(index, withNull, 2), nullptr);
  EXPECT_EQ(cs_VarElementRange(nullptr, withNull, 1), nullptr);
  EXPECT_EQ(cs_VarElementRange(index, wide, 2), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE) << "null arrays and elements are misuse";
  EXPECT_EQ(cs_getNbConstraints(index), 0);
}

TEST_F(VarElementRangeTest, BruteForce) {
  const std::vector<Values>& d = bruteforce::smallCatalogue();
  struct Case {
    Values index;
    std::vector<Values> array;
  } cases[] = {
      {{0, 1}, {d[1], d[2]}},
      {{0, 2}, {d[3], d[0], d[5]}},
      {{0, 1, 2}, {d[6], d[2], {0, 3}}},
      {{1, 2}, {d[4], {2147483640, 2147483647}, {2147483645}}},
  };
  for (const Case& c : cases) {
    int n = static_cast<int>(c.array.size());
    // Index first, then candidates, matches the v[0] and v + 1 passed to the posting; the relation
    // finds the defined result at the back.
    std::vector<Values> domains = {c.index};
    domains.insert(domains.end(), c.array.begin(), c.array.end());
    bruteforce::check({.name = "cs_VarElementRange " + bruteforce::text(c.index),
                       .domains = domains,
                       .define = [n](CSint** v) { return cs_VarElementRange(v[0], v + 1, n); },
                       .relation = [](const Values& v) { return v.back() == v[1 + v[0]]; }});
  }
  bruteforce::check(
      {.name = "cs_VarElementRange, index -1..2",
       .domains = {{-1, 0, 1, 2}, d[1], d[2], {-2, 0, 1, 3}},
       .post =
           [](CSint** v) {
             // r is tied to the checker's fourth variable, so a null r must make the posting
             // report failure before cs_Eq is reached.
             CSint* r = cs_VarElementRange(v[0], v + 1, 2);
             return r && cs_Eq(r, v[3]);
           },
       .relation = [](const Values& v) { return v[0] >= 0 && v[0] < 2 && v[3] == v[1 + v[0]]; }});
}

}  // namespace

// Posted in an accepted context after the enclosing one narrowed the index:
// the restore gives the index values before and after the array, and
// positions whose candidates the posting did not see.
TEST_F(VarElementRangeTest, PostedInAnAcceptedContextUnderARestoredIndex) {
  static CSint* a[4];
  for (int i = 0; i < 4; i++) a[i] = cs_createCSint(i, i + 4);
  CSint* idx = cs_createCSint(-3, 70);
  cs_saveContext();
  ASSERT_TRUE(cs_GE(idx, 1) && cs_LE(idx, 2));
  cs_saveContext();
  CSint* result = cs_VarElementRange(idx, a, 4);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(domainText(result), "{1..6}");
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(idx), "{0..3}");
  std::vector<findall::Values> found = findall::reported({idx, a[0], a[1], a[2], a[3], result});
  size_t expected = 0;
  for (int k = 0; k < 4; k++)
    for (int v = k; v <= k + 4; v++) expected += v >= 1 && v <= 6 ? 125 : 0;
  EXPECT_EQ(found.size(), expected);
  for (const findall::Values& t : found) EXPECT_EQ(t[5], t[1 + t[0]]);
  ASSERT_TRUE(cs_EQ(idx, 3));
  EXPECT_EQ(domainText(result), "{3..6}");
}
