// An inner context accepted before an outer one is restored: the accepted
// changes stay for good while everything else since the outer save is
// undone, so undo entries are no longer popped in the order they were made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fixture.h"

namespace {

class AcceptRestoreTest : public SolverFixture {};

}  // namespace

// The outer restore detaches the all-different posted in its context, not
// the accepted x <= w that has been attached to x since.
TEST_F(AcceptRestoreTest, RestoreDetachesTheAttachmentItsEntryMade) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  CSint* w = cs_createCSint(0, 9);
  CSint** pair = new CSint*[2]{x, y};
  cs_saveContext();
  ASSERT_TRUE(cs_AllNeq(pair, 2));
  cs_saveContext();
  ASSERT_TRUE(cs_Le(x, w));
  cs_acceptContext();
  cs_restoreContext();
  delete[] pair;  // the all-different is gone: nothing may read the array

  ASSERT_TRUE(cs_GE(x, 5));
  EXPECT_EQ(domainText(w), "{5..9}") << "x <= w is still in force";
  ASSERT_TRUE(cs_EQ(x, 6));
  EXPECT_EQ(domainText(y), "{0..9}") << "the all-different is detached";
  EXPECT_EQ(domainText(w), "{6..9}");
  EXPECT_EQ(cs_getNbConstraints(x), 2);
}

// a0 {5, 6, 7} (or {2, 5, 6, 7}), a1 {1, 3}, a2 {2, 4}, a3 {2, 4, 8, 9};
// all different; save; a2 = 2; save; a1 = 1; accept; restore. Then a2 is
// free again and must be listed as such for the value eliminations.
TEST_F(AcceptRestoreTest, AllDifferentHandlesEveryIndexAfterTheRestore) {
  struct Step {
    int index;
    int value;
    bool consistent;
  };
  struct Case {
    std::vector<int> a0;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {{5, 6, 7}, {{2, 4, true}, {3, 2, true}}},   // 5|6|7, 1, 4, 2
      {{2, 5, 6, 7}, {{0, 2, true}, {2, 2, false}}},  // a0 = a2 = 2
      {{2, 5, 6, 7}, {{2, 2, true}, {0, 2, false}}},
  };
  for (const Case& c : cases) {
    cs_end();
    cs_init();
    std::vector<CSint*> a = {fromValues(c.a0), fromValues({1, 3}), fromValues({2, 4}),
                             fromValues({2, 4, 8, 9})};
    ASSERT_TRUE(cs_AllNeq(a.data(), 4));
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(a[2], 2));
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(a[1], 1));
    cs_acceptContext();
    cs_restoreContext();
    ASSERT_EQ(domainText(a[2]), "{2, 4}");
    for (const Step& s : c.steps) {
      SCOPED_TRACE(domainText(a[0]) + " a" + std::to_string(s.index) + " = " +
                   std::to_string(s.value));
      EXPECT_EQ(cs_EQ(a[s.index], s.value), s.consistent);
    }
  }
}

// a0..a3 in 0..3, all different; save; a1 >= 1; save; a1 = 1; accept;
// restore. The accepted context only lowered a1's max: the restore of its
// min frees a1 again ({0, 1}) while its handling was made for good. A value
// taken since by another index must still be refused to it.
TEST_F(AcceptRestoreTest, AllDifferentIndexFreedAgainAfterAnAccept) {
  for (int other : {0, 2, 3}) {
    cs_end();
    cs_init();
    std::vector<CSint*> a;
    for (int i = 0; i < 4; i++) a.push_back(cs_createCSint(0, 3));
    ASSERT_TRUE(cs_AllNeq(a.data(), 4));
    cs_saveContext();
    ASSERT_TRUE(cs_GE(a[1], 1));
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(a[1], 1));
    cs_acceptContext();
    cs_restoreContext();
    ASSERT_EQ(cs_getMin(a[1]), 0);
    ASSERT_EQ(cs_getMax(a[1]), 1);
    SCOPED_TRACE(std::string("a").append(std::to_string(other)).append(" = 0"));
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(a[other], 0));
    EXPECT_FALSE(cs_EQ(a[1], 0));
    cs_restoreContext();
    ASSERT_TRUE(cs_EQ(a[1], 0));
    EXPECT_FALSE(cs_EQ(a[other], 0));
  }
}

// A posting that returns 0 inside a context marks nothing while that
// context can still be restored; accepting it (or forgetting it into level
// 0) makes the failure permanent, so the enclosing level is failed: every
// search returns 0 until a restore undoes what lies below the failure.
TEST_F(AcceptRestoreTest, AnAcceptedFailedPostingFailsTheEnclosingLevel) {
  struct Case {
    const char* name;
    int outer;             // contexts saved before the failing one
    void (*drop)();        // what ends the failing context
    bool failedAfterDrop;  // a search right after it returns 0
  };
  const Case cases[] = {
      {"accepted into level 0", 0, cs_acceptContext, true},
      {"forgotten into level 0", 0, cs_forgetSaveContext, true},
      {"accepted into a context", 1, cs_acceptContext, true},
      {"forgotten into a context", 1, cs_forgetSaveContext, false},
      {"restored", 1, cs_restoreContext, false},
      {"accepted with the Until form", 1, [] { cs_acceptContextUntil(2); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cs_end();
    cs_init();
    CSint* x = cs_createCSint(0, 2);
    CSint* y = cs_createCSint(0, 2);
    CSint* vars[] = {x, y};
    for (int i = 0; i < c.outer; i++) {
      cs_saveContext();
      ASSERT_TRUE(cs_LE(x, 1));  // undone by the outer restore
    }
    cs_saveContext();
    const bool posted = cs_Neq(x, y) && cs_EQ(x, 0) && cs_EQ(y, 0);
    ASSERT_FALSE(posted);
    c.drop();
    EXPECT_EQ(cs_search(vars, 2, cs_findFreeVar), !c.failedAfterDrop);
    if (c.outer == 0) continue;
    cs_restoreAll();
    EXPECT_TRUE(cs_search(vars, 2, cs_findFreeVar)) << "the outer restore undoes x <= 1";
    if (c.failedAfterDrop) {
      EXPECT_NE(cs_getValue(x), cs_getValue(y)) << "the accepted cs_Neq holds";
    }
  }
}
