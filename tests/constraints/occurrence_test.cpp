// Occurrence counting: posting results, settling the undecided positions,
// restores, misuse, and brute force against plain counting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"

namespace {

// Checks the constraint that ties a count variable to how many positions of an array take a given
// value. Fixed cases compare printed domains after posting, narrowing and restoring; the later
// tests compare whole solution sets with a plain recount. Throughout, a position is sure when its
// domain is just the value and possible when its domain contains it, so the count lies between the
// two totals. Saved contexts undo narrowings between steps, and accepted ones keep a posting
// beyond its own context.
class OccurrenceTest : public SolverFixture {};

using bruteforce::Values;

// The reference the solver is measured against. `first` skips leading entries that are not array
// positions: 1 when the count sits at v[0], 0 when the array starts at the front. A count at the
// back must be cut off by the caller.
int counted(const Values& v, size_t first, int val) {
  int n = 0;
  for (size_t i = first; i < v.size(); i++) n += v[i] == val;
  return n;
}

TEST_F(OccurrenceTest, PostingNarrowsTheCountOrFails) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> array;  // domains
    int countMin, countMax;
    bool ok;
    // For {2}, {1, 2}, {2, 3} and value 2, one position is sure and three are possible, so 0..5
    // shrinks to {1..3}. Failing cases leave this empty, and it is not compared.
    const char* count;  // count's domain after posting
  } cases[] = {
      {"no positions", {}, 0, 5, true, "0"},
      {"all decided", {{2}, {1, 3}, {2}}, 0, 5, true, "2"},
      {"one sure, two possible", {{2}, {1, 2}, {2, 3}}, 0, 5, true, "{1..3}"},
      {"count below sure", {{2}, {2}, {2, 3}}, 0, 1, false, ""},
      {"count above possible", {{2, 3}, {1, 2}, {4}}, 3, 5, false, ""},
      {"count already fixed inside", {{2, 3}, {1, 2}}, 1, 1, true, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case posts inside its own context, so a failed posting is undone before the next case
    // starts.
    cs_saveContext();
    std::vector<CSint*> array;
    for (const auto& d : c.array) array.push_back(fromValues(d));
    CSint* count = cs_createCSint(c.countMin, c.countMax);
    bool ok = cs_OccurConstraints(count, 2, array.data(), static_cast<int>(array.size()));
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(domainText(count), c.count);
    }
    cs_restoreContext();
  }
}

TEST_F(OccurrenceTest, SettlesTheUndecidedPositionsAtEitherBound) {
  // array = {7}, {6..8}, {6..8}, {1..3}: sure 1, possible 3.
  for (int fixedTo : {1, 3}) {
    SCOPED_TRACE(fixedTo);
    cs_saveContext();
    CSint* array[] = {CSINT(7), cs_createCSint(6, 8), cs_createCSint(6, 8), cs_createCSint(1, 3)};
    CSint* count = cs_OccurDomain(7, array, 4);
    ASSERT_EQ(domainText(count), "{1..3}");
    ASSERT_TRUE(cs_EQ(count, fixedTo));
    // At 1 the sure position already meets the count, so the undecided ones lose 7 and keep {6,
    // 8}. At 3 every possible position is needed, so they become 7.
    const char* settled = fixedTo == 1 ? "{6, 8}" : "7";
    EXPECT_EQ(domainText(array[1]), settled);
    EXPECT_EQ(domainText(array[2]), settled);
    // 7 was never in this domain, so neither bound has anything to settle here.
    EXPECT_EQ(domainText(array[3]), "{1..3}");
    cs_restoreContext();
  }
}

TEST_F(OccurrenceTest, TheLastUndecidedPositionFixesTheCount) {
  CSint* array[] = {cs_createCSint(0, 1), cs_createCSint(0, 1), cs_createCSint(0, 1)};
  CSint* count = cs_createCSint(0, 3);
  ASSERT_TRUE(cs_OccurConstraints(count, 1, array, 3));
  cs_saveContext();
  // One position is now sure and one is still open, which leaves 1 or 2 for the count.
  ASSERT_TRUE(cs_EQ(array[0], 1) && cs_EQ(array[1], 0));
  EXPECT_EQ(domainText(count), "{1, 2}");
  for (int last : {0, 1}) {
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(array[2], last));
    // Deciding the last position makes sure and possible equal: 0 gives a count of 1, and 1 gives
    // 2.
    EXPECT_EQ(cs_getValue(count), 1 + last);
    cs_restoreContext();
  }
  cs_restoreContext();
  // The sets are back as they were: fixing the count to 3 takes all three.
  EXPECT_EQ(domainText(count), "{0..3}");
  ASSERT_TRUE(cs_EQ(count, 3));
  for (CSint* x : array) EXPECT_EQ(domainText(x), "1");
}

TEST_F(OccurrenceTest, RestoresBringBackTheEarlierSets) {
  CSint* array[] = {cs_createCSint(0, 2), cs_createCSint(0, 2), cs_createCSint(0, 2)};
  CSint* count = cs_OccurDomain(2, array, 3);
  cs_saveContext();
  // Removing 2 from two of the three positions lowers the possible total to 1 while none is sure.
  ASSERT_TRUE(cs_NEQ(array[0], 2) && cs_NEQ(array[1], 2));
  EXPECT_EQ(domainText(count), "{0, 1}");
  cs_restoreContext();
  EXPECT_EQ(domainText(count), "{0..3}");
  // With all three positions possible again, count 0 clears all of them.
  ASSERT_TRUE(cs_EQ(count, 0));
  for (CSint* x : array) EXPECT_EQ(domainText(x), "{0, 1}");
}

TEST_F(OccurrenceTest, AVariableGivenTwiceCountsTwice) {
  CSint* x = cs_createCSint(0, 1);
  CSint* array[] = {x, x, cs_createCSint(0, 1)};
  CSint* count = cs_OccurDomain(1, array, 3);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(x, 1));
  // x fills two positions, so x = 1 makes two sure and the third may add one. Counting x once
  // would give {1, 2}.
  EXPECT_EQ(domainText(count), "{2, 3}");
  cs_restoreContext();
  // Only a fixed count settles positions; count 0 clears both occurrences.
  ASSERT_TRUE(cs_EQ(count, 0));
  EXPECT_EQ(domainText(x), "0");
}

TEST_F(OccurrenceTest, ResultsAndMisuse) {
  CSint* x = cs_createCSint(0, 3);
  CSint* array[] = {x, nullptr};
  EXPECT_FALSE(cs_OccurConstraints(x, 1, nullptr, 2));
  // The size decides whether the null entry matters: with 2 the posting is refused, while the
  // later calls with size 1 or less succeed on the same array.
  EXPECT_FALSE(cs_OccurConstraints(x, 1, array, 2));
  EXPECT_FALSE(cs_OccurConstraints(nullptr, 1, array, 1));
  EXPECT_EQ(cs_Occur(nullptr, 1, array, 1), 0);
  EXPECT_EQ(cs_OccurDomain(1, array, 2), nullptr);
  EXPECT_EQ(cs_OccurDomain(1, nullptr, 1), nullptr);
  // The refused calls must leave no trace: x keeps its whole domain and has no constraint
  // attached.
  EXPECT_EQ(domainText(x), "{0..3}");
  EXPECT_EQ(cs_getNbConstraints(x), 0);
  // A negative size counts nothing; cs_Occur reports its outcome.
  EXPECT_EQ(domainText(cs_OccurDomain(1, array, -1)), "0");
  CSint* count = cs_createCSint(0, 9);
  CSint* other = cs_createCSint(0, 9);
  EXPECT_EQ(cs_Occur(count, 1, array, 1), 1);
  EXPECT_EQ(domainText(count), "{0, 1}");
  EXPECT_EQ(cs_Occur(other, 1, array, 0), 1);
  // x stops at 3, so 5 can occur zero times and a count fixed to 4 fails.
  EXPECT_EQ(cs_Occur(CSINT(4), 5, array, 1), 0);
}

// save (A); narrow; save (C); post; narrow; accept; restore (A): the
// accepted count still holds over the domains the restore brings back,
// whether the posting found positions decided, all of them or none.
TEST_F(OccurrenceTest, AnAcceptedCountHoldsAfterTheOuterRestore) {
  enum Posting { kOccurConstraints, kOccur, kOccurDomain };
  struct Case {
    const char* what;
    Posting posting;
    std::vector<std::pair<int, int>> outer;  // (position, value) fixed in A
    int innerCount;                          // count fixed in C after posting; -1: none
  } cases[] = {
      {"one position fixed outside", kOccurConstraints, {{0, 1}}, -1},
      {"every position fixed outside", kOccurConstraints, {{0, 1}, {1, 0}}, -1},
      {"count fixed inside", kOccurConstraints, {{0, 1}}, 1},
      {"cs_Occur, the other value fixed outside", kOccur, {{1, 0}}, -1},
      {"cs_OccurDomain, one fixed", kOccurDomain, {{0, 1}}, -1},
      {"cs_OccurDomain, both fixed", kOccurDomain, {{0, 1}, {1, 1}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Accepted constraints outlive their contexts, so every case gets a fresh solver. Ending the
    // old one first also means the static array is refilled only when no constraint reads it any
    // more.
    cs_end();
    cs_init();
    // The accepted constraint reads the array until cs_end.
    static CSint* array[3];
    array[0] = cs_createCSint(0, 1);
    array[1] = cs_createCSint(0, 1);
    array[2] = cs_createCSint(-1, 2);
    // cs_OccurDomain makes the count itself, inside both contexts, and that variable must still be
    // usable after the outer restore.
    CSint* count = c.posting == kOccurDomain ? nullptr : cs_createCSint(0, 3);
    cs_saveContext();
    for (auto [i, v] : c.outer) ASSERT_TRUE(cs_EQ(array[i], v));
    cs_saveContext();
    if (c.posting == kOccurDomain) {
      count = cs_OccurDomain(1, array, 3);
      ASSERT_NE(count, nullptr);
    } else if (c.posting == kOccur) {
      ASSERT_EQ(cs_Occur(count, 1, array, 3), 1);
    } else {
      ASSERT_TRUE(cs_OccurConstraints(count, 1, array, 3));
    }
    if (c.innerCount >= 0) {
      ASSERT_TRUE(cs_EQ(count, c.innerCount));
    }
    // Accepting closes the inner context but keeps the posting; the restore that follows then
    // undoes only the outer narrowings.
    cs_acceptContext();
    cs_restoreContext();
    std::vector<CSint*> vars = {array[0], array[1], array[2], count};
    EXPECT_EQ(findall::reported(vars), findall::expected(vars, [](const Values& v) {
                return v[3] == counted(Values(v.begin(), v.end() - 1), 0, 1);
              }));
  }
}

// The smallest case: count of 1 over {x0, x1} with x0 = 1 outside.
TEST_F(OccurrenceTest, AnAcceptedCountSeesAPositionFreedByTheRestore) {
  static CSint* array[2];
  array[0] = cs_createCSint(0, 1);
  array[1] = cs_createCSint(0, 1);
  CSint* count = cs_createCSint(0, 2);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(array[0], 1));
  cs_saveContext();
  ASSERT_TRUE(cs_OccurConstraints(count, 1, array, 2));
  cs_acceptContext();
  cs_restoreContext();
  // {0, 0, 0} is absent although both positions can be 0 again: posting under x0 = 1 removed 0
  // from the count, and accepting kept that removal.
  EXPECT_EQ(findall::reported({array[0], array[1], count}),
            (std::vector<Values>{{0, 1, 1}, {1, 0, 1}, {1, 1, 2}}));
  ASSERT_TRUE(cs_EQ(count, 2));
  EXPECT_EQ(domainText(array[0]), "1");
  EXPECT_EQ(domainText(array[1]), "1");
}

TEST_F(OccurrenceTest, BruteForceAgainstCounting) {
  const std::vector<Values>& d = bruteforce::catalogue();
  struct Case {
    std::vector<Values> domains;  // count first, then the array
    int val;
    // Which domain's variable fills each argument; empty means each once, in order. {0, 1, 1, 2}
    // passes variable 1 at two array positions, so three domains yield four arguments.
    std::vector<int> args;
  } cases[] = {
      {{{0, 1, 2}, d[1], d[2]}, 0, {}},
      {{{-1, 1, 2, 3}, d[1], d[3], d[2]}, 1, {}},
      {{{0, 2, 3}, {1, 2}, d[3]}, 2, {0, 1, 1, 2}},
      {{{0, 1, 3}, d[6], {2147483647}, d[6]}, 2147483647, {}},
      {{{1, 2}, d[7], d[0], d[4]}, -2147483648, {}},
  };
  for (const Case& c : cases) {
    int val = c.val;
    bruteforce::check({.name = "cs_OccurConstraints " + std::to_string(val),
                       .domains = c.domains,
                       .args = c.args,
                       .post =
                           [val, n = c.args.empty() ? c.domains.size() : c.args.size()](CSint** v) {
                             // v[0] is the count, so the array is one shorter than the argument
                             // list: four arguments give three positions.
                             return cs_OccurConstraints(v[0], val, v + 1, static_cast<int>(n) - 1) != 0;
                           },
                       .relation = [val](const Values& v) { return v[0] == counted(v, 1, val); }});
    // The count's domain is dropped because cs_OccurDomain creates that variable. The args are not
    // passed on either, so here each position has its own variable.
    std::vector<Values> array(c.domains.begin() + 1, c.domains.end());
    bruteforce::check({.name = "cs_OccurDomain " + std::to_string(val),
                       .domains = array,
                       .define =
                           [val, n = array.size()](CSint** v) {
                             return cs_OccurDomain(val, v, static_cast<int>(n));
                           },
                       .relation = [val](const Values& v) {
                         // The defined count comes after the array values, so it is compared with
                         // a recount of everything before it.
                         return v.back() == counted(Values(v.begin(), v.end() - 1), 0, val);
                       }});
  }
}

}  // namespace
