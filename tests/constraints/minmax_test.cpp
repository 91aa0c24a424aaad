// Minimum and maximum: the new variable's domain, the bound rules on both
// sides, the support check, bad input, the argument copy of the
// variable-length forms, memory exhaustion, and brute force over tiny
// domains.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/accepted.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;
using MinMaxTest = SolverFixture;

// The label of the Constraint most recently attached to v.
std::string kindOf(CSint* v) { return v->attachments->constraint->info->kindName; }

}  // namespace

// Each narrowing runs between a context save and restore, so every case up to the last starts
// again from the domains {3..9} and {5..7}.
TEST_F(MinMaxTest, MinimumBounds) {
  CSint* vars[] = {cs_createCSint(3, 9), cs_createCSint(5, 7)};
  CSint* m = cs_Min(vars, 2);
  ASSERT_NE(m, nullptr);
  // M's min is the smaller of the mins, min(3, 5) = 3, and its max the smaller of the maxes,
  // min(9, 7) = 7.
  EXPECT_EQ(domainText(m), "{3..7}");
  EXPECT_EQ(kindOf(m), "cs_Min");
  EXPECT_EQ(kindOf(vars[0]), "cs_Min");

  cs_saveContext();
  // A lower bound on a minimum binds every argument, so both mins rise to 6.
  ASSERT_TRUE(cs_GE(m, 6));
  EXPECT_EQ(domainText(vars[0]), "{6..9}");
  EXPECT_EQ(domainText(vars[1]), "{6, 7}");
  cs_restoreContext();

  cs_saveContext();
  ASSERT_TRUE(cs_LE(vars[0], 4));
  EXPECT_EQ(domainText(m), "{3, 4}");
  cs_restoreContext();

  // The first argument held M's min 3.
  cs_saveContext();
  // With the first min at 8 the smallest min is the second argument's 5, so M's min has to be
  // recomputed over all arguments.
  ASSERT_TRUE(cs_GE(vars[0], 8));
  EXPECT_EQ(domainText(m), "{5..7}");
  cs_restoreContext();

  // 4 is held by the first argument only.
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(m, 4));
  // M = 4 raises this min to 4 but does not fix the argument, although no other can supply the 4.
  // The support shows up when the value is removed: the cs_NEQ below has to fail.
  EXPECT_EQ(domainText(vars[0]), "{4..9}");
  EXPECT_EQ(domainText(vars[1]), "{5..7}");
  EXPECT_FALSE(cs_NEQ(vars[0], 4));
  cs_restoreContext();

  // No argument holds 6 once both lost it.
  ASSERT_TRUE(cs_NEQ(vars[0], 6) && cs_NEQ(vars[1], 6));
  EXPECT_FALSE(cs_EQ(m, 6));
}

TEST_F(MinMaxTest, MaximumBounds) {
  CSint* vars[] = {cs_createCSint(1, 4), cs_createCSint(2, 3)};
  CSint* m = cs_Max(vars, 2);
  ASSERT_NE(m, nullptr);
  // The mirror of the minimum: max(1, 2) = 2 and max(4, 3) = 4.
  EXPECT_EQ(domainText(m), "{2..4}");
  EXPECT_EQ(kindOf(m), "cs_Max");
  cs_saveContext();
  ASSERT_TRUE(cs_LE(m, 3));
  EXPECT_EQ(domainText(vars[0]), "{1..3}");
  cs_restoreContext();
  // The first argument held M's max 4.
  ASSERT_TRUE(cs_LE(vars[0], 2));
  EXPECT_EQ(domainText(m), "{2, 3}");
  // These fix the arguments to 2 and 3, which leaves M no choice but 3.
  ASSERT_TRUE(cs_GE(vars[0], 2) && cs_GE(vars[1], 3));
  EXPECT_EQ(domainText(m), "3");
}

TEST_F(MinMaxTest, EmptyAndBadInput) {
  // With no arguments the result is fixed to the neutral element, INT_MAX for a minimum and
  // INT_MIN for a maximum. A negative count behaves like zero.
  EXPECT_EQ(domainText(cs_Min(nullptr, 0)), "2147483647");
  EXPECT_EQ(domainText(cs_Max(nullptr, 0)), "-2147483648");
  EXPECT_EQ(domainText(cs_VMin(-1)), "2147483647");
  EXPECT_EQ(domainText(cs_VMax(0)), "-2147483648");
  // Read before the bad calls below, since it shows that an empty argument list is no error.
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  CSint* x = cs_createCSint(0, 3);
  CSint* withNull[] = {x, nullptr};
  EXPECT_EQ(cs_Min(nullptr, 2), nullptr);
  EXPECT_EQ(cs_Max(withNull, 2), nullptr);
  // The cast gives the null the type CSint*, because a variable-length argument list has no
  // parameter type to convert it to.
  EXPECT_EQ(cs_VMin(2, x, static_cast<CSint*>(nullptr)), nullptr);
  // x stands before the null in two of the calls, yet a rejected call must leave no constraint
  // attached to it.
  EXPECT_EQ(cs_getNbConstraints(x), 0);
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
}

TEST_F(MinMaxTest, VariableArgumentFormsCopyTheirArguments) {
  CSint* x = cs_createCSint(3, 9);
  CSint* y = cs_createCSint(5, 7);
  // Counted once x and y exist, so the comparison after the restore covers just what the two
  // postings allocated, their argument copies included.
  std::int64_t blocks = tarn::liveBlocks();
  cs_saveContext();
  CSint* low = cs_VMin(2, x, y);
  CSint* high = cs_VMax(2, x, y);
  EXPECT_EQ(domainText(low), "{3..7}");
  EXPECT_EQ(domainText(high), "{5..9}");
  EXPECT_EQ(kindOf(low), "cs_VMin");
  EXPECT_EQ(kindOf(high), "cs_VMax");
  // This reaches high through the shared arguments: x becomes {6..9} and y {6, 7}, so the largest
  // min is 6.
  ASSERT_TRUE(cs_GE(low, 6));
  EXPECT_EQ(domainText(high), "{6..9}");
  cs_restoreContext();
  EXPECT_EQ(tarn::liveBlocks(), blocks);

  // Accepted, the constraint outlives the context it was posted in, and so
  // does its copy.
  cs_saveContext();
  low = cs_VMin(2, x, y);
  cs_acceptContext();
  // Propagation now runs long after cs_VMin has returned, so the constraint depends on its own
  // copy of the arguments. y is fixed to 5 and x starts at 6, hence the minimum 5.
  ASSERT_TRUE(cs_LE(y, 5));
  ASSERT_TRUE(cs_GE(x, 6));
  EXPECT_EQ(domainText(low), "5");
}

// An argument's min moves twice before its events are handled; the event
// handled last carries an old min that no longer is the one M held. y = max
// of {x} with x < y has no solution.
TEST_F(MinMaxTest, CollapsedBoundEventsStillRecomputeTheExtreme) {
  bruteforce::check({.name = "cs_Max of {x} with x < y",
                     .domains = {{-5, -2, -1, 0, 1, 2, 7}, {-5, -2, 1}},
                     .post =
                         [](CSint** v) {
                           // M equals x here, so the constraints demand x = y and x < y. The mins
                           // push each other up: x at -5 needs y at -2, x at -2 needs y at 1, and
                           // x at 1 finds no larger y.
                           CSint* m = cs_Max(&v[0], 1);
                           return m && cs_Eq(m, v[1]) && cs_Lt(v[0], v[1]);
                         },
                     .relation = [](const Values&) { return false; }});
  bruteforce::check({.name = "cs_Min of {x} with y < x",
                     .domains = {{-7, -2, -1, 0, 1, 2, 5}, {-1, 2, 5}},
                     .post =
                         [](CSint** v) {
                           // The same contest downwards on the maxes: x at 5 needs y at 2, x at 2
                           // needs y at -1, and x at -1 finds no smaller y.
                           CSint* m = cs_Min(&v[0], 1);
                           return m && cs_Eq(m, v[1]) && cs_Lt(v[1], v[0]);
                         },
                     .relation = [](const Values&) { return false; }});
}

TEST_F(MinMaxTest, BruteForce) {
  const std::vector<Values>& d = bruteforce::catalogue();
  // Bounds consistency between M and the arguments, as far as the rules go:
  // M's bounds are the extremes of the arguments' bounds.
  auto extremeBounds = [](bool isMax, int n) {
    // The captures are by value because the returned check outlives this call. The created
    // variable M follows the n arguments, at v[n].
    return [isMax, n](CSint** v) -> std::string {
      int lo = isMax ? INT_MIN : INT_MAX, hi = lo;
      for (int i = 0; i < n; i++) {
        lo = isMax ? std::max(lo, cs_getMin(v[i])) : std::min(lo, cs_getMin(v[i]));
        hi = isMax ? std::max(hi, cs_getMax(v[i])) : std::min(hi, cs_getMax(v[i]));
      }
      // For a maximum, argument mins of -2 and 1 oblige M's min to be at least 1. For a minimum,
      // argument maxes of 3 and 5 oblige M's max to be at most 3.
      if ((isMax ? cs_getMin(v[n]) < lo : cs_getMax(v[n]) > hi))
        return "M is wider than the arguments' bounds allow";
      return "";
    };
  };
  for (bool isMax : {false, true}) {
    auto relation = [isMax](const Values& v) {
      Values args(v.begin(), v.end() - 1);
      int e = isMax ? *std::max_element(args.begin(), args.end())
                    : *std::min_element(args.begin(), args.end());
      return v.back() == e;
    };
    for (size_t a = 0; a < d.size(); a++) {
      // Starting at a is enough, as the order of the arguments does not change the extreme. Pairs
      // of equal domains are included.
      for (size_t b = a; b < d.size(); b++) {
        bruteforce::check({.name = isMax ? "cs_Max" : "cs_Min",
                           .domains = {d[a], d[b]},
                           .define = [isMax](CSint** v) { return isMax ? cs_Max(v, 2) : cs_Min(v, 2); },
                           .relation = relation,
                           .promise = extremeBounds(isMax, 2)},
                          {.rounds = 6, .steps = 30});
        if (HasFailure()) return;
      }
    }
    // The indices need a catalogue of at least eight domains. In the last triple every value
    // except 1 belongs to a single argument, so removing one often takes away M's sole support.
    const std::vector<std::vector<Values>> triples = {
        {d[1], d[2], d[5]}, {d[6], d[0], d[7]}, {d[3], d[3], d[4]}, {{-5, -2, 1}, {-3, 0, 2}, {-4, 1, 7}}};
    for (const std::vector<Values>& t : triples) {
      bruteforce::check({.name = isMax ? "cs_VMax" : "cs_VMin",
                         .domains = t,
                         .define =
                             [isMax](CSint** v) {
                               return isMax ? cs_VMax(3, v[0], v[1], v[2]) : cs_VMin(3, v[0], v[1], v[2]);
                             },
                         .relation = relation,
                         .promise = extremeBounds(isMax, 3)});
    }
    // The first variable is passed twice, so one variable's changes concern two argument
    // positions. The repeat leaves the extreme as it is: max(3, 0, 3) is 3.
    bruteforce::check({.name = "repeated argument",
                       .domains = {{-2, 0, 3}, {-1, 0, 1}},
                       .args = {0, 1, 0},
                       .define = [isMax](CSint** v) { return isMax ? cs_Max(v, 3) : cs_Min(v, 3); },
                       .relation = relation});
    if (HasFailure()) return;
  }
}

TEST_F(MinMaxTest, MemoryExhaustionAtEveryAllocation) {
  using Post = CSint* (*)(CSint**);
  const Post posts[] = {
      [](CSint** v) { return cs_Min(v, 3); },
      [](CSint** v) { return cs_Max(v, 3); },
      [](CSint** v) { return cs_VMin(3, v[0], v[1], v[2]); },
      [](CSint** v) { return cs_VMax(3, v[0], v[1], v[2]); },
  };
  for (Post post : posts) {
    forEachFailingAllocation([&](std::uint64_t n) {
      // Created outside failingAt, so the injected failure hits the posting and not this setup.
      CSint* vars[] = {cs_createCSint(0, 5), cs_createCSint(2, 8), cs_createCSint(-1, 4)};
      cs_saveContext();
      bool failed;
      CSint* m = failingAt(n, failed, [&] { return post(vars); });
      if (failed) {
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else if (m) {
        // The values lie inside the three domains, and fixing all arguments must fix M as well, to
        // 2 for the minimum and 4 for the maximum.
        EXPECT_TRUE(cs_EQ(vars[0], 3) && cs_EQ(vars[1], 4) && cs_EQ(vars[2], 2));
        EXPECT_TRUE(cs_isInstantiated(m));
      } else {
        ADD_FAILURE() << "null result without a failed allocation";
      }
      cs_restoreContext();
      return failed;
    });
  }
}

// Random narrowings before and after accepted postings of every form.
TEST_F(MinMaxTest, RandomAcceptedPostings) {
  const std::vector<std::vector<int>> pool = {{-3, -1, 0, 2}, {2}, {1, 5}, {-2, 2}, {0, 1, 2}};
  // The tuple's last entry is M's value, so the search stops one short of the end.
  auto smallest = [](const accepted::Tuple& t) { return t.back() == *std::min_element(t.begin(), t.end() - 1); };
  auto largest = [](const accepted::Tuple& t) { return t.back() == *std::max_element(t.begin(), t.end() - 1); };
  struct Kind {
    CSint* (*define)(CSint**);
    bool isMax;
  } kinds[] = {
      {[](CSint** v) { return cs_Min(v, 3); }, false},
      {[](CSint** v) { return cs_Max(v, 3); }, true},
      {[](CSint** v) { return cs_VMin(3, v[0], v[1], v[2]); }, false},
      {[](CSint** v) { return cs_VMax(3, v[0], v[1], v[2]); }, true},
  };
  // The constant seed makes each run draw the same rounds, so the round number traced below is
  // enough to find a failing case again.
  std::mt19937 random(11);
  for (int round = 0; round < 400; round++) {
    std::vector<std::vector<int>> domains;
    for (int i = 0; i < 3; i++) domains.push_back(pool[random() % pool.size()]);
    const Kind& kind = kinds[random() % std::size(kinds)];
    std::vector<accepted::Narrowing> outer = accepted::randomNarrowings(random, domains, 1 + random() % 3);
    std::vector<accepted::Narrowing> inner = accepted::randomNarrowings(random, domains, random() % 2);
    SCOPED_TRACE(round);
    std::function<bool(const accepted::Tuple&)> relation = smallest;
    if (kind.isMax) relation = largest;
    accepted::checkAcceptedPosting(domains, outer, kind.define, inner, relation);
  }
}
