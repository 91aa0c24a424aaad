// Rebuilding after a restore that brings back values an accepted context
// never saw: when it runs, in what order, and what a failed refiltering
// leaves.
#include <gtest/gtest.h>

#include <string>

#include "core/fixture.h"
#include "core/propagate.h"

namespace {

using namespace tarn;

// A constraint that records its rebuilds and refilterings in one text and
// fails its refiltering on demand.
struct Probe {
  std::string* calls;  // "r" per rebuild, "f" per refiltering, shared
  bool failing;        // the refiltering fails
};

void rebuildProbe(Constraint* c) { *static_cast<Probe*>(c->data)->calls += "r"; }

bool filterProbe(Constraint* c) {
  Probe* p = static_cast<Probe*>(c->data);
  *p->calls += "f";
  return !p->failing;
}

constexpr HandlerTable kProbeHandlers = {noopHandler, noopHandler, noopHandler,
                                         noopHandler, noopHandler, noopHandler};
constexpr RefreshTable kProbeRefresh = {rebuildProbe, filterProbe};

Probe* postProbe(CSint* x, std::string* calls) {
  Probe* p = allocateRecord<Probe>();
  *p = Probe{calls, false};
  Constraint* c = newConstraint(newLabel("probe", ""), &kProbeHandlers, p, nullptr);
  EXPECT_TRUE(attachConstraint(c, x, -1));
  setRefresh(c, &kProbeRefresh);
  return p;
}

class RefreshTest : public SolverFixture {
 protected:
  CSint* x = nullptr;
  std::string calls;

  void SetUp() override {
    SolverFixture::SetUp();
    x = cs_createCSint(0, 9);
  }

  // save (A); x >= 2; save (C); x != 5; accept: A's restore is stale.
  void acceptInside() {
    cs_saveContext();
    ASSERT_TRUE(cs_GE(x, 2));
    cs_saveContext();
    ASSERT_TRUE(cs_NEQ(x, 5));
    cs_acceptContext();
  }
};

}  // namespace

TEST_F(RefreshTest, EveryRecordIsRebuiltBeforeAnyRefilteringAndOnlyWhenStale) {
  postProbe(x, &calls);
  postProbe(x, &calls);
  cs_saveContext();
  ASSERT_TRUE(cs_LE(x, 8));
  cs_restoreContext();
  EXPECT_EQ(calls, "") << "an exact restore rebuilds nothing";
  acceptInside();
  cs_saveContext();
  ASSERT_TRUE(cs_LE(x, 7));
  cs_restoreContext();
  EXPECT_EQ(calls, "") << "a context saved after the accept is exact";
  cs_restoreContext();
  EXPECT_EQ(calls, "rrff");
  EXPECT_EQ(domainText(x), "{0..4, 6..9}");
}

TEST_F(RefreshTest, AFailedRefilteringFailsTheLevelUntilARestoreUndoesIt) {
  CSint* vars[] = {x};
  Probe* p = postProbe(x, &calls);
  cs_saveContext();  // 1
  ASSERT_TRUE(cs_LE(x, 8));
  acceptInside();    // A at 2
  p->failing = true;
  cs_saveContext();  // 3, where the failure will be carried to
  cs_restoreContextUntil(2);
  EXPECT_EQ(calls, "rf");
  EXPECT_FALSE(cs_search(vars, 1, cs_findFreeVar)) << "level 1 is inconsistent";
  cs_saveContext();
  cs_restoreContext();
  EXPECT_FALSE(cs_search(vars, 1, cs_findFreeVar)) << "restoring a later context keeps it";
  p->failing = false;
  cs_restoreContext();
  EXPECT_EQ(calls, "rfrf") << "undoing x <= 8 is stale again";
  EXPECT_TRUE(cs_search(vars, 1, cs_findFreeVar)) << "level 0 is consistent";
}

TEST_F(RefreshTest, AFailureNothingUndoesIsCarriedOutward) {
  CSint* vars[] = {x};
  Probe* p = postProbe(x, &calls);
  cs_saveContext();  // 1, at the height the failure leaves
  acceptInside();    // A at 2
  p->failing = true;
  cs_restoreContext();
  EXPECT_EQ(calls, "rf");
  cs_saveContext();  // 2, nothing done inside
  cs_acceptContext();
  EXPECT_FALSE(cs_search(vars, 1, cs_findFreeVar)) << "an accept keeps the failure";
  cs_restoreContext();
  EXPECT_EQ(calls, "rf") << "the failure pushed nothing: nothing to rebuild";
  EXPECT_FALSE(cs_search(vars, 1, cs_findFreeVar)) << "the store at level 0 is the failed one";
}
