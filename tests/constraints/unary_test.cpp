// Relations between a variable and a constant.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "core/fixture.h"
#include "core/solver.h"

using tarn::g;

namespace {

// Checks the six relations between a variable and a constant against two oracles. A table of
// hand-worked cases gives the result, the domain afterwards and whether the trail grew, and plain
// integer predicates serve a brute-force run over small domains. Both draw on one list that pairs
// each solver call with its predicate. A third test posts the same calls on variables already
// linked by an order relation.
class UnaryTest : public SolverFixture {};

using Relation = CSbool (*)(CSint*, int);

struct UnaryOp {
  const char* name;
  Relation post;
  // The truth of the relation on plain ints, worked out without the solver, so it can judge what
  // post does.
  bool (*holds)(int value, int k);
};

const UnaryOp kOps[] = {
    {"cs_EQ", cs_EQ, [](int a, int k) { return a == k; }},
    {"cs_NEQ", cs_NEQ, [](int a, int k) { return a != k; }},
    {"cs_LE", cs_LE, [](int a, int k) { return a <= k; }},
    {"cs_GE", cs_GE, [](int a, int k) { return a >= k; }},
    {"cs_LT", cs_LT, [](int a, int k) { return a < k; }},
    {"cs_GT", cs_GT, [](int a, int k) { return a > k; }},
};

// Looks up by exact spelling. A name not in kOps gives the first entry, cs_EQ, so relation strings
// in kCases must match the table.
const UnaryOp& op(const std::string& name) {
  for (const UnaryOp& o : kOps)
    if (name == o.name) return o;
  return kOps[0];
}

// Needs a sorted, non-empty list without duplicates, since the span alone decides whether it is an
// interval: {1, 2, 3, 4} spans 4 with 4 values and becomes a range, {1, 3, 7} spans 7 with 3 and
// keeps its holes.
CSint* variable(std::vector<int> values) {
  // Widened before subtracting, as the distance between two ints can exceed an int.
  long long span = static_cast<long long>(values.back()) - values.front() + 1;
  if (span == static_cast<long long>(values.size())) return cs_createCSint(values.front(), values.back());
  return cs_createCSintFromDomain(values.data(), static_cast<int>(values.size()));
}

struct Case {
  std::vector<int> domain;  // sorted
  const char* relation;
  int k;
  bool result;
  const char* after;  // the domain afterwards (unchanged on failure)
  bool changes;       // whether anything is written to the trail
};

// The rows at INT_MAX and INT_MIN cover strict relations whose neighbouring bound, k + 1 or k - 1,
// does not fit in an int.
const Case kCases[] = {
    {{4}, "cs_EQ", 4, true, "4", false},
    {{1, 3, 7}, "cs_EQ", 5, false, "{1, 3, 7}", false},
    {{1, 3, 7}, "cs_EQ", 3, true, "3", true},
    {{1, 3, 7}, "cs_EQ", 8, false, "{1, 3, 7}", false},
    {{1, 2, 3, 4}, "cs_NEQ", 5, true, "{1..4}", false},
    {{1, 3, 7}, "cs_NEQ", 5, true, "{1, 3, 7}", false},
    {{3}, "cs_NEQ", 3, false, "3", false},
    {{1, 2, 3, 4}, "cs_NEQ", 1, true, "{2..4}", true},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_LE", 10, true, "{1..9}", false},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_LE", 0, false, "{1..9}", false},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_LE", 4, true, "{1..4}", true},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_LE", 1, true, "1", true},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_LT", 5, true, "{1..4}", true},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_LT", 1, false, "{1..9}", false},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_LT", 10, true, "{1..9}", false},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_GT", 5, true, "{6..9}", true},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_GT", 9, false, "{1..9}", false},
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "cs_GT", 0, true, "{1..9}", false},
    {{1, 2, 6, 9}, "cs_GE", 4, true, "{6, 9}", true},
    {{1, 2, 6, 9}, "cs_GE", 10, false, "{1, 2, 6, 9}", false},
    {{1, 2, 6, 9}, "cs_LE", 5, true, "{1, 2}", true},
    {{INT_MAX - 1, INT_MAX}, "cs_GT", INT_MAX, false, "{2147483646, 2147483647}", false},
    {{INT_MAX - 1, INT_MAX}, "cs_GT", INT_MAX - 1, true, "2147483647", true},
    {{INT_MAX - 1, INT_MAX}, "cs_LE", INT_MAX, true, "{2147483646, 2147483647}", false},
    {{INT_MAX - 1, INT_MAX}, "cs_NEQ", INT_MAX, true, "2147483646", true},
    {{INT_MIN, INT_MIN + 1}, "cs_LT", INT_MIN, false, "{-2147483648, -2147483647}", false},
    {{INT_MIN, INT_MIN + 1}, "cs_LT", INT_MIN + 1, true, "-2147483648", true},
    {{INT_MIN, INT_MIN + 1}, "cs_GE", INT_MIN, true, "{-2147483648, -2147483647}", false},
    {{INT_MIN, INT_MIN + 3}, "cs_EQ", INT_MIN + 3, true, "-2147483645", true},
};

}  // namespace

TEST_F(UnaryTest, RelationsNarrowOnceAsTabled) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.relation) + " " + std::to_string(c.k) + " on " +
                 bruteforce::text(c.domain));
    CSint* x = variable(c.domain);
    std::string before = domainText(x);
    cs_saveContext();
    // Read after the save, so the comparison below sees only what the post itself writes.
    int height = g.trail.count;
    EXPECT_EQ(op(c.relation).post(x, c.k), c.result);
    EXPECT_EQ(domainText(x), c.after);
    EXPECT_EQ(g.trail.count != height, c.changes);
    // A relation that cannot hold returns false without raising an error code.
    EXPECT_EQ(cs_getErr(), 0);
    cs_restoreContext();
    EXPECT_EQ(domainText(x), before);
  }
}

TEST_F(UnaryTest, ResultIsThatOfThePropagation) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  // With x < y over 0..9, x can be at most 8 and y at least 1, so the two posts expected to fail
  // contradict the order relation, though both constants lie in the original domains.
  ASSERT_TRUE(cs_Lt(x, y));
  cs_saveContext();
  EXPECT_FALSE(cs_LE(y, 0));
  EXPECT_EQ(cs_getErr(), 0);
  cs_restoreContext();
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(x, 9));
  cs_restoreContext();
  EXPECT_TRUE(cs_NEQ(y, 1));
  // Fixing y to 2 reaches x through the order relation: only 0 and 1 stay below it.
  EXPECT_TRUE(cs_EQ(y, 2));
  EXPECT_EQ(domainText(x), "{0, 1}");
}

TEST_F(UnaryTest, BruteForceOverTinyDomains) {
  for (const UnaryOp& o : kOps) {
    for (const bruteforce::Values& d : bruteforce::catalogue()) {
      // Each value and its two neighbours: {1, 3} gives 1, 0, 2, 3, 2, 4, so constants fall on
      // values, in holes and just outside. The guards keep a - 1 and a + 1 from overflowing, and a
      // repeated constant merely repeats a check.
      bruteforce::Values ks;
      for (int a : d) {
        ks.push_back(a);
        if (a > INT_MIN) ks.push_back(a - 1);
        if (a < INT_MAX) ks.push_back(a + 1);
      }
      for (int k : ks) {
        bruteforce::check({.name = std::string(o.name) + "(x, " + std::to_string(k) + ")",
                           .domains = {d},
                           .post = [&](CSint** v) { return o.post(v[0], k) != 0; },
                           .relation = [&](const bruteforce::Values& a) { return o.holds(a[0], k); }},
                          // A narrowing keeps no record: an accepted one
                          // is undone where an enclosing restore moves
                          // the same bound back, so no accepted rounds.
                          {.rounds = 4, .steps = 12, .accepts = false});
        if (HasFailure()) return;
      }
    }
  }
}
