// Element: the new variable's domain, removals carried in both directions,
// instantiation, bad input, memory exhaustion, and brute force over tiny
// domains with full domain consistency as the promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;
using ElementTest = SolverFixture;

// V (v[1]) holds exactly the values of index's (v[0]) positions, and index
// exactly the positions whose value V holds.
std::string domainConsistent(CSint* index, CSint* result, const std::vector<int>& values) {
  for (int p = 0; p < static_cast<int>(values.size()); p++) {
    if (cs_isIn(index, p) && !cs_isIn(result, values[p]))
      return "index keeps " + std::to_string(p) + " whose value V lost";
  }
  int* domain = cs_getDomain(result);
  std::vector<int> held(domain, domain + cs_getNbElements(result));
  cs_freeDomain(domain);
  for (int w : held) {
    bool some = false;
    for (int p = 0; p < static_cast<int>(values.size()); p++) some = some || (cs_isIn(index, p) && values[p] == w);
    if (!some) return "V keeps " + std::to_string(w) + ", which no position holds";
  }
  return "";
}

}  // namespace

TEST_F(ElementTest, RemovalsAndInstantiationBothWays) {
  int values[] = {5, 3, 5, 8};
  CSint* index = cs_createCSint(0, 9);
  CSint* v = cs_Element(index, values, 4);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(domainText(index), "{0..3}");
  EXPECT_EQ(domainText(v), "{3, 5, 8}");
  EXPECT_STREQ(v->attachments->constraint->info->kindName, "cs_Element");

  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v, 5));
  EXPECT_EQ(domainText(index), "{1, 3}");
  cs_restoreContext();

  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(index, 0));
  EXPECT_EQ(domainText(v), "{3, 5, 8}");
  ASSERT_TRUE(cs_NEQ(index, 2));
  EXPECT_EQ(domainText(v), "{3, 8}");
  cs_restoreContext();

  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v, 8));
  EXPECT_EQ(domainText(index), "3");
  cs_restoreContext();

  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v, 5));
  EXPECT_EQ(domainText(index), "{0, 2}");
  cs_restoreContext();

  ASSERT_TRUE(cs_EQ(index, 1));
  EXPECT_EQ(domainText(v), "3");
}

TEST_F(ElementTest, BadInput) {
  int values[] = {1, 2, 3, 4};
  CSint* index = cs_createCSint(4, 9);
  EXPECT_EQ(cs_Element(index, values, 4), nullptr);
  CSint* other = cs_createCSint(-3, 2);
  EXPECT_EQ(cs_Element(other, values, 0), nullptr);
  EXPECT_EQ(cs_Element(other, values, -2), nullptr);
  EXPECT_EQ(domainText(other), "{-3..2}") << "n < 1 touches nothing";
  EXPECT_EQ(cs_Element(other, nullptr, 4), nullptr);
  EXPECT_EQ(cs_getNbConstraints(other), 0);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  // The failed narrowing of index at level 0 marked the store failed.
  CSint* vars[] = {other};
  EXPECT_FALSE(cs_search(vars, 1, cs_findFreeVar));
}

// A position removed from inside index's bounds whose removal event the
// queue skips once index's min passed it: the bound move deals with it.
// Here cs_AllNeq removes 1 from index, then cs_Lt raises index's min to 2
// within the same propagation.
TEST_F(ElementTest, PositionsPassedByABoundAreDealtWith) {
  static const std::vector<int> values = {5, 3, 5, 8};
  // Arguments: w, index, and a variable kept equal to the result.
  bruteforce::check({.name = "cs_Element with cs_Lt and cs_AllNeq",
                     .domains = {{-1, 1}, {0, 1, 2, 3}, {3, 5, 8}},
                     .post =
                         [](CSint** v) {
                           static CSint* pair[2];
                           pair[0] = v[0];
                           pair[1] = v[1];
                           CSint* result = cs_Element(v[1], values.data(), 4);
                           return result && cs_Eq(result, v[2]) && cs_Lt(v[0], v[1]) && cs_AllNeq(pair, 2);
                         },
                     .relation = [](const Values& a) { return a[0] < a[1] && a[2] == values[a[1]]; },
                     .promise = [](CSint** v) { return domainConsistent(v[1], v[2], values); }});
  CSint* w = fromValues({-1, 1});
  CSint* index = cs_createCSint(0, 3);
  CSint* v = cs_Element(index, values.data(), 4);
  CSint* pair[] = {w, index};
  ASSERT_TRUE(cs_Lt(w, index) && cs_AllNeq(pair, 2));
  ASSERT_TRUE(cs_EQ(w, 1));
  EXPECT_EQ(domainText(index), "{2, 3}");
  EXPECT_EQ(domainText(v), "{5, 8}");
}

TEST_F(ElementTest, BruteForce) {
  // Each table with the values a variable kept equal to the result may
  // take: the table's own and one it lacks.
  struct Table {
    std::vector<int> values;
    Values results;
  };
  const std::vector<Table> tables = {
      {{5, 3, 5, 8}, {3, 4, 5, 8}},
      {{0}, {-1, 0}},
      {{-1, -1, 2}, {-1, 0, 2}},
      {{INT_MAX, INT_MAX - 2, INT_MAX}, {INT_MAX - 2, INT_MAX - 1, INT_MAX}},
      {{INT_MIN + 3, INT_MIN + 1, INT_MIN, INT_MIN + 3, INT_MIN + 3},
       {INT_MIN, INT_MIN + 1, INT_MIN + 2, INT_MIN + 3}},
  };
  const std::vector<Values> indexes = {{-1, 0, 1, 2, 3, 4}, {0, 2, 3}, {1}, {-2, 1, 4}, {2, 3, 4, 5}, {0, 1}};
  for (const Table& t : tables) {
    const std::vector<int>& table = t.values;
    int n = static_cast<int>(table.size());
    auto inRange = [n](int p) { return p >= 0 && p < n; };
    for (const Values& index : indexes) {
      std::string name = "cs_Element over " + bruteforce::text(table) + " at " + bruteforce::text(index);
      // Arguments: index, and a variable kept equal to the result.
      bruteforce::check({.name = name,
                         .domains = {index, t.results},
                         .post =
                             [&table, n](CSint** v) {
                               CSint* result = cs_Element(v[0], table.data(), n);
                               return result && cs_Eq(result, v[1]);
                             },
                         .relation = [&](const Values& a) { return inRange(a[0]) && a[1] == table[a[0]]; },
                         .promise = [&table](CSint** v) { return domainConsistent(v[0], v[1], table); }});
      if (std::all_of(index.begin(), index.end(), inRange)) {
        bruteforce::check({.name = name,
                           .domains = {index},
                           .define = [&table, n](CSint** v) { return cs_Element(v[0], table.data(), n); },
                           .relation = [&table](const Values& a) { return a[1] == table[a[0]]; },
                           .promise = [&table](CSint** v) { return domainConsistent(v[0], v[1], table); }});
      }
      if (HasFailure()) return;
    }
  }
}

TEST_F(ElementTest, MemoryExhaustionAtEveryAllocation) {
  static const int values[] = {5, 3, 5, 8};
  forEachFailingAllocation([&](std::uint64_t n) {
    CSint* index = cs_createCSint(-2, 9);
    cs_saveContext();
    bool failed;
    CSint* v = failingAt(n, failed, [&] { return cs_Element(index, values, 4); });
    if (failed) {
      EXPECT_EQ(v, nullptr);
      EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
    } else if (v) {
      EXPECT_TRUE(cs_EQ(v, 3));
      EXPECT_EQ(domainText(index), "1");
    } else {
      ADD_FAILURE() << "null result without a failed allocation";
    }
    cs_restoreContext();
    return failed;
  });
}

// Posted in a context that is accepted, after the enclosing context raised
// index's min and made a hole: the restore brings back positions before the
// array and one whose value V was made without.
TEST_F(ElementTest, PostedInAnAcceptedContextUnderARestoredIndex) {
  static const int values[] = {10, 20, 30, 40};
  CSint* index = cs_createCSint(-2, 5);
  cs_saveContext();
  ASSERT_TRUE(cs_GE(index, 0));
  ASSERT_TRUE(cs_NEQ(index, 1));
  cs_saveContext();
  CSint* v = cs_Element(index, values, 4);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(domainText(v), "{10, 30, 40}");
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(index), "{0, 2, 3}");
  std::vector<findall::Values> expected = {{0, 10}, {2, 30}, {3, 40}};
  EXPECT_EQ(findall::reported({index, v}), expected);
}

// The support a check found last is kept across restores as where to look
// first: every order of removing the positions holding 5, each in a context
// of its own and one after another on the same constraint, must take 5 out
// of V exactly when its last position goes, and the restore must give back
// both domains.
TEST_F(ElementTest, SupportsFoundBeforeARestoreMisleadNoLaterCheck) {
  const std::vector<int> values = {5, 7, 5, 5, 7, 5, 5};
  CSint* index = cs_createCSint(0, 6);
  CSint* v = cs_Element(index, values.data(), 7);
  ASSERT_NE(v, nullptr);
  std::vector<int> fives = {0, 2, 3, 5, 6};
  do {
    cs_saveContext();
    for (std::size_t k = 0; k < fives.size(); k++) {
      ASSERT_TRUE(cs_NEQ(index, fives[k]));
      EXPECT_EQ(cs_isIn(v, 5), k + 1 < fives.size()) << "after removing " << k + 1;
      EXPECT_EQ(domainConsistent(index, v, values), "");
    }
    cs_restoreContext();
    EXPECT_EQ(cs_getNbElements(index), 7);
    EXPECT_EQ(cs_getNbElements(v), 2);
  } while (std::next_permutation(fives.begin(), fives.end()));
}
