// Element counts under every interleaving of saves, accepts, forgets and
// restores: an accept cuts trail entries that are never undone, so a count
// saved below them must not be trusted blindly when an older entry is undone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/solver.h"

namespace {

class AcceptedCountsTest : public SolverFixture {};

// What must hold of v at every step: the count is the number of values the
// bounds and bits describe, both bounds are among them, and (with probe)
// narrowing to any value in a fresh context succeeds exactly on those
// values. "" when all holds.
std::string countAgrees(CSint* v, const std::vector<int>& values, bool probe) {
  int present = 0;
  for (int a : values) present += cs_isIn(v, a) ? 1 : 0;
  if (cs_getNbElements(v) != present)
    return "count " + std::to_string(cs_getNbElements(v)) + " but " +
           std::to_string(present) + " values in " + domainText(v);
  if (!cs_isIn(v, cs_getMin(v)) || !cs_isIn(v, cs_getMax(v)))
    return "a bound is absent in " + domainText(v);
  for (int a : values) {
    if (!probe) break;
    cs_saveContext();
    bool fixed = cs_GE(v, a) && cs_LE(v, a);
    cs_restoreContext();
    if (fixed != static_cast<bool>(cs_isIn(v, a)))
      return "GE and LE to " + std::to_string(a) + " gave " + std::to_string(fixed) +
             " in " + domainText(v);
  }
  return "";
}

}  // namespace

TEST_F(AcceptedCountsTest, RemovalAcceptedUnderARestoredBoundStaysCounted) {
  CSint* x = cs_createCSint(0, 9);
  cs_saveContext();
  ASSERT_TRUE(cs_GE(x, 2));
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(x, 5));
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(x), "{0..4, 6..9}");
  EXPECT_EQ(cs_getNbElements(x), 9);
  EXPECT_FALSE(cs_GE(x, 5) && cs_LE(x, 5)) << "5 was removed for good";
}

// Every sequence of five steps over one variable of 0..5 (an interval, with
// a hole at 2, or with a far value that makes its set of the wide form),
// each step a context operation or a narrowing, inside a
// base context that is saved again whenever a step closes it. After every
// step the count must agree with the domain, and at the end so must the
// narrowings.
TEST_F(AcceptedCountsTest, EverySequenceOfContextStepsKeepsCountsExact) {
  enum Op { SAVE, ACCEPT, FORGET, RESTORE, ACCEPT_UNTIL, RESTORE_UNTIL, NARROW };
  struct Step {
    Op op;
    int kind;   // for NARROW: 0 GE, 1 LE, 2 NEQ
    int value;  // for NARROW
  };
  const std::vector<Step> steps = {
      {SAVE, 0, 0},         {ACCEPT, 0, 0},        {FORGET, 0, 0},
      {RESTORE, 0, 0},      {ACCEPT_UNTIL, 0, 0},  {RESTORE_UNTIL, 0, 0},
      {NARROW, 0, 3},       {NARROW, 1, 2},        {NARROW, 2, 1},
      {NARROW, 2, 4},
  };
  const int length = 5;
  const std::vector<std::vector<int>> starts = {
      {0, 1, 2, 3, 4, 5}, {0, 1, 3, 4, 5}, {0, 1, 2, 3, 4, 5, 1 << 20}};
  int total = 1;
  for (int i = 0; i < length; i++) total *= static_cast<int>(steps.size());
  for (const std::vector<int>& start : starts) {
    for (int code = 0; code < total; code++) {
      CSint* x = fromValues(start);
      const int base = cs_saveContext();  // 1
      std::string trace;
      int c = code;
      for (int i = 0; i < length; i++, c /= static_cast<int>(steps.size())) {
        const Step& s = steps[c % steps.size()];
        switch (s.op) {
          case SAVE: cs_saveContext(); trace += "save; "; break;
          case ACCEPT: cs_acceptContext(); trace += "accept; "; break;
          case FORGET: cs_forgetSaveContext(); trace += "forget; "; break;
          case RESTORE: cs_restoreContext(); trace += "restore; "; break;
          case ACCEPT_UNTIL: cs_acceptContextUntil(base + 1); trace += "acceptUntil 2; "; break;
          case RESTORE_UNTIL: cs_restoreContextUntil(base + 1); trace += "restoreUntil 2; "; break;
          case NARROW: {  // only narrowings that leave a value
            bool kept = true;
            if (s.kind == 0 && s.value <= cs_getMax(x)) kept = cs_GE(x, s.value);
            if (s.kind == 1 && s.value >= cs_getMin(x)) kept = cs_LE(x, s.value);
            if (s.kind == 2 && cs_isFree(x)) kept = cs_NEQ(x, s.value);
            ASSERT_TRUE(kept) << trace;
            trace += std::string(s.kind == 0 ? "GE " : s.kind == 1 ? "LE " : "NEQ ") +
                     std::to_string(s.value) + "; ";
            break;
          }
        }
        if (tarn::g.marks.count < base) {
          cs_saveContext();
          trace += "(save); ";
        }
        std::string broken = countAgrees(x, start, i == length - 1);
        if (!broken.empty()) {
          ADD_FAILURE() << domainText(fromValues(start)) << ": " << trace << broken;
          return;
        }
      }
      cs_restoreContextUntil(base);
    }
  }
}

// Accepts down to level 0 leave nothing to undo: entries pushed after them
// hold exact counts, whatever another variable's cut entries made stale.
TEST_F(AcceptedCountsTest, EntriesAfterAnAcceptToLevelZeroAreExact) {
  CSint* v0 = cs_createCSint(5, 6);
  CSint* v1 = cs_createCSint(2, 3);
  CSint* v2 = fromValues({-1, 1, 2});
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v0, 6));
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v1, 2));
  cs_acceptContext();
  cs_acceptContext();
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v2, 1));
  cs_restoreAndSaveContext();
  EXPECT_EQ(countAgrees(v2, {-1, 0, 1, 2}, true), "");
  EXPECT_EQ(domainText(v2), "{-1, 1, 2}");
}

// The same through a sum's offset copy, with a failure after the accepts.
TEST_F(AcceptedCountsTest, CountsStayExactThroughAnOffsetCopyAndAFailure) {
  CSint* v0 = cs_createCSint(1, 5);
  CSint* v1 = cs_createCSint(5, 6);
  CSint* v3 = cs_createCSint(-2, -2);
  CSint* v2 = cs_Add(v3, v1);
  ASSERT_NE(v2, nullptr);
  cs_saveContext();
  cs_saveContext();
  ASSERT_TRUE(cs_GE(v2, 4));
  cs_saveContext();
  ASSERT_TRUE(cs_GT(v0, 1));
  cs_acceptContext();
  cs_acceptContext();
  ASSERT_TRUE(cs_GE(v0, 3));
  ASSERT_TRUE(cs_EQ(v0, 4));
  EXPECT_FALSE(cs_NEQ(v3, -2));
  EXPECT_EQ(countAgrees(v0, {1, 2, 3, 4, 5}, false), "");
  cs_restoreContext();
  EXPECT_EQ(countAgrees(v0, {1, 2, 3, 4, 5}, true), "");
  EXPECT_EQ(domainText(v0), "{2..5}");
}
