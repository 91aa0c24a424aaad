// Membership: restriction to and exclusion from arrays and intervals of
// constants, their empty cases, bad arguments, and brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;

// Membership narrows once and keeps no record: an accepted narrowing is
// undone where an enclosing restore moves the same bound back, so the
// checker runs no accepted rounds.
constexpr bruteforce::Options kNarrowingOnly = {.rounds = 4, .steps = 20, .accepts = false};

class MemberTest : public SolverFixture {};

// A linear search, since the lists passed in are neither sorted nor free of repeats: {3, -2, 3}
// has to work as it stands.
bool among(const Values& values, int v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Every value of the domain agrees with wanted.
template <typename Wanted>
std::string onlyWanted(CSint* x, Wanted wanted) {
  // The check runs one way: a value left in the domain that should have gone is reported, but a
  // wanted value that is missing is not. The exact comparisons and the relation given to the
  // checker cover that side.
  int* d = cs_getDomain(x);
  std::string broken;
  // Stops at the first unwanted value by its loop condition rather than by a return, so the array
  // is still freed below.
  for (int i = 0; i < cs_getNbElements(x) && broken.empty(); i++)
    if (!wanted(d[i])) broken = std::to_string(d[i]) + " stays in the domain";
  cs_freeDomain(d);
  return broken;
}

}  // namespace

// Each row posts on its own x of 0..9 and compares the whole domain left. For {12, 3, 3, 0}, 12
// lies outside and changes nothing, the second 3 finds its value already gone, and 0 moves the
// min, which leaves {1, 2, 4..9}. An empty list or interval refuses membership but lets exclusion
// succeed with the domain untouched.
TEST_F(MemberTest, TheDocumentedCases) {
  struct Case {
    const char* what;
    std::function<CSbool(CSint*)> post;
    CSbool result;
    const char* domain;  // of x in 0..9 afterwards, when the result is 1
  } cases[] = {
      {"InArray n = 0", [](CSint* x) { int v[] = {1}; return cs_InArray(x, v, 0); }, 0, ""},
      {"InArray n < 0", [](CSint* x) { int v[] = {1}; return cs_InArray(x, v, -3); }, 0, ""},
      {"InArray null", [](CSint* x) { return cs_InArray(x, nullptr, 2); }, 0, ""},
      {"NotInArray n = 0", [](CSint* x) { return cs_NotInArray(x, nullptr, 0); }, 1, "{0..9}"},
      {"NotInArray null", [](CSint* x) { return cs_NotInArray(x, nullptr, 2); }, 0, ""},
      {"InInterval lo > hi", [](CSint* x) { return cs_InInterval(x, 5, 3); }, 0, ""},
      {"NotInInterval lo > hi", [](CSint* x) { return cs_NotInInterval(x, 5, 3); }, 1, "{0..9}"},
      {"InArray {7, 2, 7, 4}",
       [](CSint* x) { int v[] = {7, 2, 7, 4}; return cs_InArray(x, v, 4); }, 1, "{2, 4, 7}"},
      {"InArray beyond the bounds",
       [](CSint* x) { int v[] = {-5, 0, 9, 40}; return cs_InArray(x, v, 4); }, 1, "{0, 9}"},
      {"InArray nothing in common",
       [](CSint* x) { int v[] = {-5, 40}; return cs_InArray(x, v, 2); }, 0, ""},
      {"NotInArray {12, 3, 3, 0}",
       [](CSint* x) { int v[] = {12, 3, 3, 0}; return cs_NotInArray(x, v, 4); }, 1,
       "{1, 2, 4..9}"},
      {"InInterval 3..20", [](CSint* x) { return cs_InInterval(x, 3, 20); }, 1, "{3..9}"},
      {"NotInInterval 0..9", [](CSint* x) { return cs_NotInInterval(x, 0, 9); }, 0, ""},
      {"NotInInterval 4..6", [](CSint* x) { return cs_NotInInterval(x, 4, 6); }, 1,
       "{0..3, 7..9}"},
      {"NotInInterval the whole range",
       [](CSint* x) { return cs_LE(x, 4) && cs_NotInInterval(x, INT_MIN, 3); }, 1, "4"},
      {"NotInInterval to INT_MAX", [](CSint* x) { return cs_NotInInterval(x, 8, INT_MAX); }, 1,
       "{0..7}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The context keeps the rows apart: several of them are meant to fail, and a narrowing that
    // fails at level 0 would mark the store failed for the rows after it.
    cs_saveContext();
    CSint* x = cs_createCSint(0, 9);
    EXPECT_EQ(c.post(x), c.result);
    // After a refused post nothing is asserted about the domain, so the empty text in those rows
    // is never compared.
    if (c.result) {
      EXPECT_EQ(domainText(x), c.domain);
    }
    cs_restoreContext();
  }
}

TEST_F(MemberTest, NarrowingsAreUndoneByARestore) {
  CSint* x = fromValues({-4, -1, 0, 3, 8});
  int values[] = {8, -1, 5};
  cs_saveContext();
  ASSERT_TRUE(cs_InArray(x, values, 3));
  EXPECT_EQ(domainText(x), "{-1, 8}");
  // No constraint stays attached to x: the narrowing is done once, at the call, and the restore
  // has only the domain to bring back.
  EXPECT_EQ(x->attachments, nullptr);
  cs_restoreContext();
  EXPECT_EQ(domainText(x), "{-4, -1, 0, 3, 8}");
}

TEST_F(MemberTest, BruteForce) {
  // The lists mix repeats, unsorted order, values at or next to both ends of the int range, and
  // values that a small domain may lack.
  const std::vector<Values> lists = {
      {0}, {INT_MIN, 0, INT_MAX}, {3, -2, 3}, {1, 4}, {-3, 5, 6, 2}, {INT_MAX - 1}, {INT_MIN + 1, -1}};
  for (const Values& dx : bruteforce::catalogue()) {
    for (const Values& list : lists) {
      std::string suffix = std::string(1, ' ').append(bruteforce::text(list));
      int n = static_cast<int>(list.size());
      // The relation decides which values are solutions, while the promise looks at the domain
      // itself, where no value outside the list may remain.
      bruteforce::check(
          {.name = "cs_InArray" + suffix, .domains = {dx},
           .post = [&](CSint** v) { return cs_InArray(v[0], list.data(), n) != 0; },
           .relation = [&](const Values& a) { return among(list, a[0]); },
           .promise = [&](CSint** v) { return onlyWanted(v[0], [&](int u) { return among(list, u); }); }},
          kNarrowingOnly);
      bruteforce::check(
          {.name = "cs_NotInArray" + suffix, .domains = {dx},
           .post = [&](CSint** v) { return cs_NotInArray(v[0], list.data(), n) != 0; },
           .relation = [&](const Values& a) { return !among(list, a[0]); },
           .promise = [&](CSint** v) { return onlyWanted(v[0], [&](int u) { return !among(list, u); }); }},
          kNarrowingOnly);
      // Ends at the first failing combination, so that one broken rule is not reported again for
      // every later domain and list.
      if (HasFailure()) return;
    }
  }
}

TEST_F(MemberTest, BruteForceOverIntervals) {
  // The wide intervals cost nothing outside the domain's bounds.
  const std::pair<int, int> intervals[] = {{-1, 1},       {0, 0},  {INT_MIN, 0},
                                           {2, INT_MAX},  {5, 3},  {INT_MAX - 2, INT_MAX},
                                           {INT_MIN, INT_MIN + 1}, {INT_MIN, INT_MAX}};
  for (const Values& dx : bruteforce::catalogue()) {
    for (auto [a, b] : intervals) {
      std::string range = std::to_string(a).append("..").append(std::to_string(b)).insert(0, 1, ' ');
      // With 5..3 the relation holds for no value, as nothing is both at least 5 and at most 3, so
      // the post has no solution to keep.
      bruteforce::check(
          {.name = "cs_InInterval" + range, .domains = {dx},
           .post = [a, b](CSint** v) { return cs_InInterval(v[0], a, b) != 0; },
           .relation = [a, b](const Values& v) { return a <= v[0] && v[0] <= b; }},
          kNarrowingOnly);
      // With 5..3 the relation holds for every value, for instance 4 < 5, so nothing may be
      // removed; with INT_MIN..INT_MAX it holds for none.
      bruteforce::check(
          {.name = "cs_NotInInterval" + range, .domains = {dx},
           .post = [a, b](CSint** v) { return cs_NotInInterval(v[0], a, b) != 0; },
           .relation = [a, b](const Values& v) { return v[0] < a || b < v[0]; },
           .promise = [a, b](CSint** v) {
             return onlyWanted(v[0], [a, b](int u) { return u < a || b < u; });
           }},
          kNarrowingOnly);
      if (HasFailure()) return;
    }
  }
}

// The first removal of an inner value needs a bitmap.
TEST_F(MemberTest, EveryAllocationCanFail) {
  // Static storage lets the lambdas below use the array without capturing it, which they must not
  // do to convert to the plain function pointer in Case.
  static const int kValues[] = {7, 2, 7, 4};
  struct Case {
    const char* name;
    CSbool (*post)(CSint* x);
    const char* after;
  } cases[] = {
      {"cs_InArray", [](CSint* x) { return cs_InArray(x, kValues, 4); }, "{2, 4, 7}"},
      {"cs_NotInArray", [](CSint* x) { return cs_NotInArray(x, kValues, 4); }, "{0, 1, 3, 5, 6, 8, 9}"},
      {"cs_InInterval", [](CSint* x) { return cs_InInterval(x, 2, 4); }, "{2..4}"},
      {"cs_NotInInterval", [](CSint* x) { return cs_NotInInterval(x, 2, 4); }, "{0, 1, 5..9}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forEachFailingAllocation([&](std::uint64_t n) {
      // A new x in each run has no bitmap yet, so the allocation for the first inner removal comes
      // up again. It is created outside failingAt, as is the context, so that only the post meets
      // the forced failure.
      CSint* x = cs_createCSint(0, 9);
      cs_saveContext();
      bool failed;
      CSbool ok = failingAt(n, failed, [&] { return c.post(x); });
      if (failed) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(domainText(x), c.after);
      }
      cs_restoreContext();
      // Holds on both paths: a narrowing cut short by the failed allocation must be undone as
      // fully as a completed one.
      EXPECT_EQ(domainText(x), "{0..9}");
      return failed;
    });
  }
}

// At level 0 a failed narrowing marks the store failed; misuse does not.
TEST_F(MemberTest, LevelZeroFailuresMarkTheStore) {
  // The order matters: the misuse calls come first, while the flag is still 0, and the one call
  // that sets it comes last.
  CSint* x = cs_createCSint(0, 9);
  EXPECT_FALSE(cs_InArray(x, nullptr, 2));
  EXPECT_FALSE(cs_NotInArray(x, nullptr, 1));
  EXPECT_FALSE(cs_InArray(x, nullptr, -1));
  EXPECT_EQ(tarn::g.storeFailed, 0);
  EXPECT_EQ(domainText(x), "{0..9}");
  // A count of 0 is a valid empty list even with a null pointer, unlike the count of -1 above. It
  // leaves x no value, so this is a failed narrowing and not misuse.
  EXPECT_FALSE(cs_InArray(x, nullptr, 0));
  EXPECT_EQ(tarn::g.storeFailed, 1);
}
