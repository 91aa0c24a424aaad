// With no saved context nothing can be undone: changes, attachments and
// host undo points leave no trail entry, while everything observable (the
// domains, the propagation, what cs_end releases) stays as it was.
#include <gtest/gtest.h>

#include <vector>

#include "core/fixture.h"
#include "core/solver.h"

using tarn::g;

namespace {

int undoCalls;
void countUndo(void*, int) { ++undoCalls; }

class LevelZeroTest : public SolverFixture {};

}  // namespace

TEST_F(LevelZeroTest, NothingIsRecordedAndEverythingHappens) {
  CSint* x = cs_createCSint(0, 20);
  CSint* y = cs_createCSint(0, 20);
  CSint* z = cs_createCSint(0, 20);
  CSint* vars[] = {x, y, z};
  undoCalls = 0;
  ASSERT_TRUE(cs_Lt(x, y));
  ASSERT_TRUE(cs_Lt(y, z));
  ASSERT_TRUE(cs_AllNeq(vars, 3));
  ASSERT_TRUE(cs_NEQ(z, 15));
  ASSERT_TRUE(cs_LE(z, 16));
  cs_backtrack(x, 1, countUndo);
  ASSERT_TRUE(cs_EQ(y, 14));
  EXPECT_EQ(g.trail.count, 0);
  EXPECT_EQ(domainText(x), "{0..13}");
  EXPECT_EQ(domainText(z), "16");
  EXPECT_EQ(cs_getNbElements(x), 14);
  EXPECT_EQ(cs_getNbConstraints(y), 3);
  ASSERT_TRUE(cs_EQ(x, 13));
  EXPECT_FALSE(cs_LT(z, 16)) << "the constraints stay in force";

  // What a later context does is undone as ever, down to the level-0 state.
  CSint* w = cs_createCSint(0, 3);
  cs_saveContext();
  ASSERT_TRUE(cs_Neq(w, x));
  ASSERT_TRUE(cs_NEQ(w, 2));
  cs_backtrack(x, 2, countUndo);
  cs_restoreContext();
  EXPECT_EQ(undoCalls, 1);
  EXPECT_EQ(g.trail.count, 0);
  EXPECT_EQ(domainText(w), "{0..3}");
  EXPECT_EQ(w->attachments, nullptr);
}

// cs_end still frees the arrays made at level 0 and releases the constraints
// attached at level 0, with their data and labels.
TEST_F(LevelZeroTest, EndReleasesWhatLevelZeroOwns) {
  cs_end();
  const std::int64_t blocks = tarn::liveBlocks();
  cs_init();
  CSint** a = cs_createCSintArray(5, 0, 9);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(cs_AllNeq(a, 5));
  ASSERT_TRUE(cs_Le(a[0], a[1]));
  ASSERT_TRUE(cs_NEQ(a[2], 4));
  ASSERT_NE(cs_Add(a[3], a[4]), nullptr);
  cs_saveContext();
  ASSERT_TRUE(cs_Lt(a[1], a[2]));
  cs_acceptContext();  // made permanent: detached by cs_end only
  EXPECT_EQ(g.trail.count, 1) << "only the array's entry";
  cs_end();
  EXPECT_EQ(tarn::liveBlocks(), blocks);
  cs_init();
}

// A long chain posted with no saved context: each posting narrows the whole
// chain again, none of which is kept on the trail.
TEST_F(LevelZeroTest, ChainPostsWithoutTrail) {
  const int n = 2000;
  std::vector<CSint*> x;
  for (int i = 0; i < n; i++) x.push_back(cs_createCSint(0, 2 * n));
  for (int i = 0; i + 1 < n; i++) ASSERT_TRUE(cs_Lt(x[i], x[i + 1]));
  EXPECT_EQ(g.trail.chunkCount, 1);
  EXPECT_EQ(g.trail.count, 0);
  EXPECT_EQ(cs_getMax(x[0]), n + 1);
  EXPECT_EQ(cs_getMin(x[n - 1]), n - 1);
}
