// Variable element by domains: posting, the value and index supports, the
// fixed-index mode, misuse, and brute force with its domain promise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"

namespace {

// The hand-written tests build small integer variables, post cs_VarElement over an index and an
// array of candidates, and compare the remaining domains with expected text. They then narrow one
// side and read the others, which shows propagation from candidates to result, from result to
// index, and both ways between result and the selected candidate. Saved contexts keep table rows
// and phases independent of each other. The last test hands domains, a posting call and the plain
// relation to the brute-force checker, with domainPromise stating how tight the domains must be.
class VarElementTest : public SolverFixture {};

using bruteforce::Values;

TEST_F(VarElementTest, PostingNarrowsTheIndexAndBuildsTheUnion) {
  struct Case {
    const char* what;
    int indexMin, indexMax;
    std::vector<std::vector<int>> array;
    const char* index;   // after posting; "" when the posting gives null
    const char* result;
  } cases[] = {
      {"two candidates with holes", 0, 1, {{1, 3}, {7}}, "{0, 1}", "{1, 3, 7}"},
      {"index wider than the array", -3, 10, {{1}, {2}, {3}, {5}}, "{0..3}", "{1..3, 5}"},
      {"index beyond the array", 5, 9, {{1}, {2}, {3}}, "", ""},
      {"index below the array", -5, -1, {{1}}, "", ""},
      {"fixed index", 1, 1, {{1, 2}, {4, 6, 9}}, "1", "{4, 6, 9}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row is posted in its own context, and the restore at the end of the body undoes it
    // before the local array is destroyed.
    cs_saveContext();
    std::vector<CSint*> array;
    for (const auto& d : c.array) array.push_back(fromValues(d));
    CSint* index = cs_createCSint(c.indexMin, c.indexMax);
    CSint* result = cs_VarElement(index, array.data(), static_cast<int>(array.size()));
    EXPECT_EQ(domainText(result), c.result);
    // When the posting gives null, the index column is not compared, so its empty string is only a
    // filler.
    if (result) {
      EXPECT_EQ(domainText(index), c.index);
    }
    cs_restoreContext();
  }
}

TEST_F(VarElementTest, SupportsFollowRemovals) {
  CSint* array[] = {cs_createCSint(1, 4), cs_createCSint(3, 6), cs_createCSint(5, 8)};
  CSint* index = cs_createCSint(0, 2);
  CSint* result = cs_VarElement(index, array, 3);
  ASSERT_EQ(domainText(result), "{1..8}");
  cs_saveContext();
  // 5 leaves both candidates that hold it; result loses it.
  ASSERT_TRUE(cs_NEQ(array[1], 5) && cs_NEQ(array[2], 5));
  // 6 is also shared by candidates 1 and 2, but neither lost it, so it stays; 1 to 4 still rest on
  // candidate 0.
  EXPECT_EQ(domainText(result), "{1..4, 6..8}");
  // Removing from result every value of candidate 0 removes index 0.
  ASSERT_TRUE(cs_GE(result, 5));
  // Candidate 0 is 1..4, wholly below 5, while candidate 1 is now {3, 4, 6} and still shares 6
  // with result.
  EXPECT_EQ(domainText(index), "{1, 2}");
  cs_restoreContext();
  EXPECT_EQ(domainText(result), "{1..8}");
  // Raising the minimum of the only candidate holding the lowest values lifts
  // result's minimum.
  ASSERT_TRUE(cs_GE(array[0], 3));
  // Candidate 0 is now {3, 4}. 1 and 2 had no other holder, whereas 3 is also in candidate 1.
  EXPECT_EQ(domainText(result), "{3..8}");
}

TEST_F(VarElementTest, AFixedIndexKeepsResultAndItsCandidateEqual) {
  CSint* array[] = {fromValues({1, 2, 5, 8}), fromValues({0, 2, 4, 5, 9})};
  CSint* index = cs_createCSint(0, 1);
  CSint* result = cs_VarElement(index, array, 2);
  ASSERT_TRUE(cs_EQ(index, 0));
  // The union was {0, 1, 2, 4, 5, 8, 9}; 0, 4 and 9 came only from candidate 1 and leave with it.
  EXPECT_EQ(domainText(result), "{1, 2, 5, 8}");
  ASSERT_TRUE(cs_NEQ(result, 2) && cs_LE(array[0], 7));
  // 2 goes through result and 8 through the candidate, and each removal has to reach the other
  // side.
  EXPECT_EQ(domainText(array[0]), "{1, 5}");
  EXPECT_EQ(domainText(result), "{1, 5}");
  ASSERT_TRUE(cs_GT(result, 1));
  EXPECT_EQ(domainText(array[0]), "5");
  // Index 1 is already excluded, so narrowing result to 5 must not touch this candidate.
  EXPECT_EQ(domainText(array[1]), "{0, 2, 4, 5, 9}");
}

TEST_F(VarElementTest, Misuse) {
  CSint* index = cs_createCSint(0, 1);
  CSint* x = cs_createCSint(0, 1);
  CSint* withNull[] = {x, nullptr};
  CSint* wide[] = {CSINT(-2147483647 - 1), CSINT(2147483647)};
  EXPECT_EQ(cs_VarElement(index, withNull, 0), nullptr);
  EXPECT_EQ(cs_VarElement(index, withNull, -1), nullptr);
  EXPECT_EQ(cs_VarElement(index, nullptr, 2), nullptr);
  EXPECT_EQ(cs_VarElement(index, withNull, 2), nullptr);
  EXPECT_EQ(cs_VarElement(nullptr, withNull, 1), nullptr);
  EXPECT_EQ(cs_VarElement(index, wide, 2), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE) << "null arrays and elements are misuse";
  EXPECT_EQ(cs_getNbConstraints(index), 0);
  EXPECT_EQ(domainText(index), "{0, 1}");
}

// What whole-domain reasoning promises: result's values each have a
// candidate, every index has a common value with result, and a fixed index
// makes result equal to its candidate. args: index, candidates, result.
std::string domainPromise(CSint** v, int n) {
  CSint* index = v[0];
  CSint* result = v[n + 1];
  if (cs_isInstantiated(index)) {
    CSint* x = v[1 + cs_getValue(index)];
    // The loop below walks only x's range, so the counts must match first: with x {1, 2} and
    // result {1, 2, 9}, the 9 would otherwise go unnoticed.
    if (cs_getNbElements(x) != cs_getNbElements(result)) return "result differs from array[index]";
    // The counter is wider than int because a domain may end at 2147483647, where incrementing an
    // int would overflow.
    for (long long a = cs_getMin(x); a <= cs_getMax(x); a++)
      if (cs_isIn(x, static_cast<int>(a)) != cs_isIn(result, static_cast<int>(a)))
        return "result differs from array[index]";
    return "";
  }
  // The exit test sits at the end of the body so that cs_getNextValue is not asked for a value
  // beyond the maximum.
  for (int a = cs_getMin(result);; a = cs_getNextValue(result, a)) {
    bool held = false;
    for (int i = 0; i < n; i++) held = held || (cs_isIn(index, i) && cs_isIn(v[1 + i], a));
    if (!held) return std::to_string(a) + " has no candidate";
    if (a == cs_getMax(result)) break;
  }
  for (int i = 0; i < n; i++) {
    if (!cs_isIn(index, i)) continue;
    bool common = false;
    for (long long a = cs_getMin(result); a <= cs_getMax(result); a++)
      common = common || (cs_isIn(result, static_cast<int>(a)) && cs_isIn(v[1 + i], static_cast<int>(a)));
    if (!common) return "index " + std::to_string(i) + " shares no value with result";
  }
  return "";
}

TEST_F(VarElementTest, BruteForce) {
  const std::vector<Values>& d = bruteforce::smallCatalogue();
  struct Case {
    Values index;
    std::vector<Values> array;
  } cases[] = {
      {{0, 1}, {d[1], d[2]}},
      {{0, 2}, {d[3], d[0], d[5]}},
      {{0, 1, 2}, {d[6], d[2], {0, 3}}},
      {{1, 2}, {d[4], {2147483640, 2147483647}, {2147483645}}},
      {{0, 1}, {{-2147483647 - 1, -2147483646}, {-2147483647}}},
  };
  for (const Case& c : cases) {
    int n = static_cast<int>(c.array.size());
    // The order fixes the layout the lambdas rely on: index at 0, candidate i at 1 + i, and the
    // defined result last.
    std::vector<Values> domains = {c.index};
    domains.insert(domains.end(), c.array.begin(), c.array.end());
    bruteforce::check({.name = "cs_VarElement " + bruteforce::text(c.index),
                       .domains = domains,
                       .define = [n](CSint** v) { return cs_VarElement(v[0], v + 1, n); },
                       .relation = [](const Values& v) { return v.back() == v[1 + v[0]]; },
                       .promise = [n](CSint** v) { return domainPromise(v, n); }});
  }
  // An index that reaches outside the array, through an equality with a
  // variable of the checker's own.
  bruteforce::check(
      {.name = "cs_VarElement, index -1..2",
       .domains = {{-1, 0, 1, 2}, d[1], d[2], {-2, 0, 1, 3}},
       .post =
           [](CSint** v) {
             // A null result counts as a failed posting. The relation tests the index range before
             // it looks up a candidate, because index 2 would otherwise select v[3] itself and
             // compare it with itself.
             CSint* r = cs_VarElement(v[0], v + 1, 2);
             return r && cs_Eq(r, v[3]);
           },
       .relation = [](const Values& v) { return v[0] >= 0 && v[0] < 2 && v[3] == v[1 + v[0]]; }});
}

}  // namespace

// Posted in an accepted context after the enclosing one narrowed the index:
// the restore gives the index positions whose candidates the posting did
// not see.
TEST_F(VarElementTest, PostedInAnAcceptedContextUnderARestoredIndex) {
  static CSint* a[4];
  for (int i = 0; i < 4; i++) a[i] = cs_createCSint(0, 9);
  CSint* idx = cs_createCSint(-1, 5);
  cs_saveContext();
  ASSERT_TRUE(cs_LE(idx, 1));
  cs_saveContext();
  CSint* result = cs_VarElement(idx, a, 4);
  ASSERT_NE(result, nullptr);
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(idx), "{0..3}");
  ASSERT_TRUE(cs_EQ(idx, 3));
  ASSERT_TRUE(cs_EQ(a[3], 7));
  EXPECT_EQ(domainText(result), "7");
}

// A support table sized to the index at posting (one entry) would be read
// far past its end once the restore gives the index back its 64 positions.
TEST_F(VarElementTest, SixtyFourCandidatesUnderAnIndexFixedInTheEnclosingContext) {
  static CSint* a[64];
  for (int i = 0; i < 64; i++) a[i] = CSINT(i % 2);
  CSint* idx = cs_createCSint(0, 63);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(idx, 0));
  cs_saveContext();
  CSint* result = cs_VarElement(idx, a, 64);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(domainText(result), "0");
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(idx), "{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, "
                             "36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62}")
      << "the candidates of odd positions lack the accepted result 0";
  EXPECT_FALSE(cs_NEQ(result, 0));
}
