// The trail and nested contexts: save, restore, accept, forget, their Until
// and All forms, host undo callbacks and context-owned arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/propagate.h"
#include "core/solver.h"

using tarn::g;

namespace {

// One record type serves both callback forms: the int and the pointer value are both stored as a
// long, so tests compare them as plain numbers.
struct Undo {
  void* subject;
  long value;
  std::string domainSeen;  // the observed variable's domain when undone
};
std::vector<Undo> undone;
CSint* observed = nullptr;

// The domain text is taken while the restore is still running, so it shows how far the unwinding
// had got when this callback was called.
void undoInt(void* subject, int value) {
  undone.push_back({subject, value, domainText(observed)});
}
// The tests pass small numbers cast to pointers; they are cast back here and never dereferenced.
void undoPointer(void* subject, void* value) {
  undone.push_back({subject, reinterpret_cast<long>(value), domainText(observed)});
}

class ContextTest : public SolverFixture {
 protected:
  void SetUp() override {
    // The log and the observed variable are namespace globals that outlast a test, so they are
    // reset before each one.
    undone.clear();
    observed = nullptr;
    SolverFixture::SetUp();
    x = cs_createCSint(0, 9);
  }
  CSint* x = nullptr;
};

}  // namespace

TEST_F(ContextTest, RestoreUndoesEachLevelInTurn) {
  // The return value is the new depth, counted from 1 for the outermost context.
  EXPECT_EQ(cs_saveContext(), 1);
  ASSERT_TRUE(cs_GE(x, 3));
  EXPECT_EQ(cs_saveContext(), 2);
  ASSERT_TRUE(cs_LE(x, 5));
  EXPECT_EQ(domainText(x), "{3..5}");
  cs_restoreContext();
  EXPECT_EQ(domainText(x), "{3..9}");
  EXPECT_EQ(g.marks.count, 1);
  cs_restoreContext();
  EXPECT_EQ(domainText(x), "{0..9}");
  EXPECT_EQ(g.marks.count, 0);
  EXPECT_EQ(g.trail.count, 0);
  // The last propagated bounds are stored apart from the domain, so the restore has to bring them
  // back to 0 and 9 as well.
  EXPECT_EQ(x->lastPropagatedMin, 0);
  EXPECT_EQ(x->lastPropagatedMax, 9);
}

TEST_F(ContextTest, AcceptCutsTheEntriesOfTheAcceptedContextOnly) {
  cs_saveContext();
  cs_saveContext();
  ASSERT_TRUE(cs_GE(x, 4));
  // The rise to 4 was recorded at level 2. Accepting drops that undo entry, so restoring level 1
  // finds nothing to put back and the minimum stays 4.
  cs_acceptContext();
  EXPECT_EQ(g.marks.count, 1);
  cs_restoreContext();
  EXPECT_EQ(cs_getMin(x), 4) << "the accepted change is permanent";

  // Here both levels touch the same bound: level 1 recorded 0 and level 2 recorded 2. Accepting
  // cuts the second entry, but the first still writes 0 back, which also wipes out the accepted 6.
  CSint* y = cs_createCSint(0, 9);
  cs_saveContext();
  ASSERT_TRUE(cs_GE(y, 2));
  cs_saveContext();
  ASSERT_TRUE(cs_GE(y, 6));
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(cs_getMin(y), 0) << "the earlier entry recorded the older bound";
}

TEST_F(ContextTest, ForgetLeavesTheChangesToTheEnclosingContext) {
  cs_saveContext();
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(x, 5));
  // Forgetting removes the mark but keeps the undo entry, which now belongs to level 1. That is
  // the contrast with accepting: the outer restore still brings 5 back.
  cs_forgetSaveContext();
  EXPECT_EQ(g.marks.count, 1);
  EXPECT_FALSE(cs_isIn(x, 5));
  cs_restoreContext();
  EXPECT_TRUE(cs_isIn(x, 5));
  EXPECT_EQ(cs_getNbElements(x), 10);
}

TEST_F(ContextTest, UntilFormsActDownToTheGivenLevel) {
  for (int level = 1; level <= 3; level++) {
    ASSERT_EQ(cs_saveContext(), level);
    ASSERT_TRUE(cs_GE(x, level));
  }
  // Level 5 is deeper than the three open contexts, so the call changes nothing.
  cs_restoreContextUntil(5);
  EXPECT_EQ(g.marks.count, 3);
  EXPECT_EQ(cs_getMin(x), 3);
  // The given level is included: levels 3 and 2 are undone, leaving level 1 with its minimum of 1.
  cs_restoreContextUntil(2);
  EXPECT_EQ(g.marks.count, 1);
  EXPECT_EQ(cs_getMin(x), 1);
  cs_restoreContextUntil(1);
  EXPECT_EQ(g.marks.count, 0);
  EXPECT_EQ(cs_getMin(x), 0);

  // The change to w belongs to level 1 and those to x to levels 2 and 3, so the final restore
  // shows which entries the accept cut.
  CSint* w = cs_createCSint(0, 9);
  cs_saveContext();
  ASSERT_TRUE(cs_LE(w, 8));
  for (int level = 2; level <= 3; level++) {
    cs_saveContext();
    ASSERT_TRUE(cs_GE(x, level));
  }
  cs_acceptContextUntil(2);
  EXPECT_EQ(g.marks.count, 1);
  cs_restoreContext();
  EXPECT_EQ(cs_getMin(x), 3) << "levels 2 and 3 were accepted for good";
  EXPECT_EQ(cs_getMax(w), 9);

  CSint* y = cs_createCSint(0, 9);
  cs_saveContext();
  for (int level = 2; level <= 4; level++) {
    cs_saveContext();
    ASSERT_TRUE(cs_LE(y, 10 - level));
  }
  // The maximum of y fell to 8, 7 and 6 at levels 2 to 4. Forgetting hands all three entries to
  // level 1, so 6 holds until that level is restored and 9 returns.
  cs_forgetSaveContextUntil(2);
  EXPECT_EQ(g.marks.count, 1);
  EXPECT_EQ(cs_getMax(y), 6);
  cs_restoreContext();
  EXPECT_EQ(cs_getMax(y), 9);
}

TEST_F(ContextTest, AllFormsEmptyTheContextStack) {
  // With no context open, both calls must leave the stack empty.
  cs_acceptAll();
  cs_restoreAll();
  EXPECT_EQ(g.marks.count, 0);
  ASSERT_TRUE(cs_GE(x, 1));  // level 0: permanent, and no trail entry
  for (int i = 2; i <= 4; i++) {
    cs_saveContext();
    ASSERT_TRUE(cs_GE(x, i));
  }
  cs_restoreAll();
  EXPECT_EQ(g.marks.count, 0);
  EXPECT_EQ(cs_getMin(x), 1);
  EXPECT_EQ(g.trail.count, 0);
  // The same three levels are built again to compare the outcomes: restoring went back to the
  // permanent 1, while accepting keeps 4, and both leave the trail empty.
  for (int i = 2; i <= 4; i++) {
    cs_saveContext();
    ASSERT_TRUE(cs_GE(x, i));
  }
  cs_acceptAll();
  EXPECT_EQ(g.marks.count, 0);
  EXPECT_EQ(g.trail.count, 0);
  EXPECT_EQ(cs_getMin(x), 4);
}

TEST_F(ContextTest, RestoreAndSaveReturnsTheSameLevel) {
  cs_saveContext();
  cs_saveContext();
  ASSERT_TRUE(cs_GE(x, 5));
  // Level 2 is undone and reopened in one call, so the depth is 2 before and after.
  EXPECT_EQ(cs_restoreAndSaveContext(), 2);
  EXPECT_EQ(cs_getMin(x), 0);
  EXPECT_EQ(g.marks.count, 2);
}

TEST_F(ContextTest, HostCallbacksRunNewestFirstWithTheStateOfTheirPoint) {
  int subject = 0;
  observed = x;
  cs_saveContext();
  ASSERT_TRUE(cs_GE(x, 2));
  cs_backtrack(&subject, 7, undoInt);
  ASSERT_TRUE(cs_GE(x, 4));
  cs_backtrackExt(&subject, reinterpret_cast<void*>(42L), undoPointer);
  ASSERT_TRUE(cs_GE(x, 6));
  // The trail is unwound backwards: the minimum goes from 6 to 4, then 42 is delivered; it goes
  // from 4 to 2, then 7 is delivered; last it returns to 0.
  cs_restoreContext();
  ASSERT_EQ(undone.size(), 2u);
  EXPECT_EQ(undone[0].subject, &subject);
  EXPECT_EQ(undone[0].value, 42);
  EXPECT_EQ(undone[0].domainSeen, "{4..9}");
  EXPECT_EQ(undone[1].value, 7);
  EXPECT_EQ(undone[1].domainSeen, "{2..9}");
  EXPECT_EQ(cs_getMin(x), 0);
}

TEST_F(ContextTest, AcceptDropsHostCallbacksWithoutCallingThem) {
  int subject = 0;
  cs_saveContext();
  cs_saveContext();
  cs_backtrack(&subject, 7, undoInt);
  cs_backtrackExt(&subject, nullptr, undoPointer);
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_TRUE(undone.empty());
  cs_saveContext();
  cs_backtrack(&subject, 1, undoInt);
  cs_acceptAll();
  EXPECT_TRUE(undone.empty());
}

// Pointer callbacks cut by an accept leave the ones around them paired with
// their own values.
TEST_F(ContextTest, PointerCallbacksKeepTheirValuesAcrossAnAccept) {
  int subject = 0;
  cs_saveContext();
  cs_backtrackExt(&subject, reinterpret_cast<void*>(1L), undoPointer);
  cs_saveContext();
  cs_backtrackExt(&subject, reinterpret_cast<void*>(2L), undoPointer);
  // Accepting drops the callback holding 2. The restore must then deliver 3 and 1, in that order,
  // with no value shifted to a neighbour.
  cs_acceptContext();
  cs_backtrackExt(&subject, reinterpret_cast<void*>(3L), undoPointer);
  cs_restoreContext();
  ASSERT_EQ(undone.size(), 2u);
  EXPECT_EQ(undone[0].value, 3);
  EXPECT_EQ(undone[1].value, 1);
}

TEST_F(ContextTest, ContextArraysLiveExactlyAsLongAsTheirContext) {
  // Counts are compared with this baseline. An array of variables adds one block, whatever its
  // length.
  std::int64_t blocks = tarn::liveBlocks();
  CSint** permanent = cs_createCSintArray(3, 0, 1);
  ASSERT_NE(permanent, nullptr);
  EXPECT_EQ(tarn::liveBlocks(), blocks + 1);

  cs_saveContext();
  CSint** restored = cs_createCSintArray(2, -1, 1);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(cs_getMin(restored[1]), -1);
  EXPECT_EQ(tarn::liveBlocks(), blocks + 2);
  cs_restoreContext();
  EXPECT_EQ(tarn::liveBlocks(), blocks + 1);

  cs_saveContext();
  ASSERT_NE(cs_createCSintArray(4, 0, 1), nullptr);
  // Accepting frees the array as a restore does, although it makes domain changes permanent.
  // Pointers into such an array must not be used after either call.
  cs_acceptContext();
  EXPECT_EQ(tarn::liveBlocks(), blocks + 1);

  cs_saveContext();
  cs_saveContext();
  ASSERT_NE(cs_createCSintArray(4, 0, 1), nullptr);
  cs_forgetSaveContext();
  EXPECT_EQ(tarn::liveBlocks(), blocks + 2) << "forget keeps it for the outer context";
  cs_restoreContext();
  EXPECT_EQ(tarn::liveBlocks(), blocks + 1);

  // A length of zero still gives a non-null result, so null can be told apart from an empty array.
  CSint** empty = cs_createCSintArray(0, 0, 1);
  EXPECT_NE(empty, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_EQ(cs_getMax(permanent[i]), 1);
}

TEST_F(ContextTest, VariablesCreatedInAContextSurviveItsRestore) {
  cs_saveContext();
  CSint* y = cs_createCSint(2, 8);
  ASSERT_TRUE(cs_LE(y, 5));
  // The restore undoes the narrowing to 5 but not the creation, so y goes back to its initial
  // domain and stays usable.
  cs_restoreContext();
  EXPECT_EQ(domainText(y), "{2..8}");
}

TEST_F(ContextTest, RestoringAnInnerRemovalKeepsTheBitmap) {
  CSint* v = cs_createCSint(1, 9);
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v, 5));
  tarn::DomainBits* bits = v->bits;
  ASSERT_NE(bits, nullptr);
  cs_restoreContext();
  // The restore puts 5 back into the same bitmap, so the pointer taken before it still matches.
  EXPECT_EQ(v->bits, bits);
  EXPECT_TRUE(cs_isIn(v, 5));
  EXPECT_EQ(cs_getNbElements(v), 9);
  EXPECT_EQ(domainText(v), "{1..9}");
}

TEST_F(ContextTest, RestoringABoundRemovedOverHolesBringsItBack) {
  int values[] = {1, 3, 4, 7, 9};
  CSint* v = cs_createCSintFromDomain(values, 5);
  cs_saveContext();
  // Removing 1 moves the minimum over the hole at 2 to 3, and removing 9 moves the maximum over 8
  // to 7. Removing 3 later skips to 7 and fixes v. The restore must bring back the five values
  // without filling the original holes.
  ASSERT_TRUE(cs_NEQ(v, 1));
  ASSERT_TRUE(cs_NEQ(v, 9));
  ASSERT_TRUE(cs_NEQ(v, 4));
  EXPECT_EQ(domainText(v), "{3, 7}");
  ASSERT_TRUE(cs_NEQ(v, 3));
  EXPECT_EQ(domainText(v), "7");
  cs_restoreContext();
  EXPECT_EQ(domainText(v), "{1, 3, 4, 7, 9}");
  for (int a : values) EXPECT_TRUE(cs_isIn(v, a));
  EXPECT_EQ(cs_getNbElements(v), 5);
}
