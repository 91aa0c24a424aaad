// Constraint records, the narrowing primitives and the event queue, seen
// through a recording constraint whose handlers log every call and can react
// by narrowing other variables or failing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/propagate.h"
#include "core/solver.h"

using tarn::g;

namespace {

// One logged handler call. The event fields are copied by value, so a test can still check them
// after a restore has undone the narrowing behind them.
struct Call {
  int tag;  // the recorder that was called
  CSint* x;
  int kind;
  int argument;
  int oldValue;
  int newValue;
};
std::vector<Call> calls;
// Keyed by recorder tag; a tag without an entry lets its handler succeed. Many reactions capture
// locals of their test by reference, so they must not outlive it into the next one.
std::map<int, std::function<bool(const Call&)>> reactions;
int freedData = 0;

// The template parameter bakes the slot number into the handler, so the logged kind tells which
// slot of the table was called. The call is logged before its reaction runs, so calls the reaction
// triggers in a nested loop come later in the log. The reaction gets the local copy, because such
// calls may grow the vector and move its elements.
template <int Kind>
bool record(CSint* x, tarn::Attachment* at, int32_t oldValue, int32_t newValue) {
  Call call{*static_cast<int*>(at->constraint->data), x, Kind, at->argument,
            oldValue, newValue};
  calls.push_back(call);
  auto it = reactions.find(call.tag);
  return it == reactions.end() || it->second(call);
}

// The position in the table is what record logs as kind, and the tests compare it with the EVENT_
// constants, so the slots must stay in the order of those constants.
const tarn::HandlerTable kRecorder = {record<0>, record<1>, record<2>,
                                      record<3>, record<4>, record<5>};

// Counts only and releases nothing: the tests that use it also expect the number of live blocks to
// return to its start, so the data block must not be freed here as well.
void countFree(void*) { freedData++; }

// A recording constraint with the given tag; attach it to make it live.
tarn::Constraint* recorder(int tag, int flags = 0, void (*freeData)(void*) = nullptr) {
  tarn::ConstraintInfo* info = tarn::newLabel("recorder", "");
  // The tag lives in a block owned by the constraint, where record reads it back through the data
  // pointer.
  int* data = tarn::allocateRecord<int>();
  *data = tag;
  tarn::Constraint* c = tarn::newConstraint(info, &kRecorder, data, freeData);
  c->flags = flags;
  return c;
}

// Attaches with argument -1, the value the table test expects back. Tests that must tell two
// attachments of one constraint apart call attachConstraint with their own arguments.
tarn::Constraint* watch(CSint* v, int tag, int flags = 0) {
  tarn::Constraint* c = recorder(tag, flags);
  EXPECT_TRUE(tarn::attachConstraint(c, v, -1));
  return c;
}

// Expects a non-empty ascending list without duplicates. A list without holes is built as an
// interval: {4, 5} gives 5 - 4 + 1 = 2, its size, while {1, 5, 9} gives 9 against 3 and goes
// through the domain constructor.
CSint* variable(std::vector<int> values) {
  bool interval = values.back() - values.front() + 1 == static_cast<int>(values.size());
  if (interval) return cs_createCSint(values.front(), values.back());
  return cs_createCSintFromDomain(values.data(), static_cast<int>(values.size()));
}

// Index 0 is the oldest entry still on the trail; count - 1 is the newest.
tarn::TrailEntry* trailAt(int index) {
  return static_cast<tarn::TrailEntry*>(tarn::poolRecordAt(g.trail, index));
}

// What must hold whenever control is back in the test body: no event waiting and no propagation
// loop still running.
void expectQueueIdle() {
  EXPECT_EQ(g.queueHead, nullptr);
  EXPECT_EQ(g.queueTail, nullptr);
  EXPECT_EQ(g.nestingDepth, 0);
}

class PropagateTest : public SolverFixture {
 protected:
  // The log, the reactions and the counter are globals that survive a test, so they are reset
  // before the solver starts.
  void SetUp() override {
    calls.clear();
    reactions.clear();
    freedData = 0;
    SolverFixture::SetUp();
  }
};

// One call of a primitive on a fresh variable with what it must leave behind: the result, the
// single event if one is due, the domain and the growth of the trail.
struct PrimitiveCase {
  const char* name;
  std::vector<int> domain;
  char op;  // m narrowMin, M narrowMax, i instantiate, r removeValue
  int a;
  bool result;
  int kind;  // event seen by the handlers, -1 for none
  int oldValue;
  int newValue;
  const char* after;
  int trailEntries;
};

// Events carry the bound reached, not the one asked for: narrowMin to 4 on {1, 5, 9} reports 1 to
// 5. Fixing a variable by moving one bound gives KNOWN_MIN or KNOWN_MAX and one trail entry;
// fixing 0..9 to 5 moves both, so it gives KNOWN with the old bounds 0 and 9, and two entries. The
// rows that fail leave domain and trail untouched.
const PrimitiveCase kPrimitiveCases[] = {
    {"raise min", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'm', 3, true, tarn::EVENT_NEW_MIN, 0, 3, "{3..9}", 1},
    {"raise min over a hole", {1, 5, 9}, 'm', 4, true, tarn::EVENT_NEW_MIN, 1, 5, "{5, 9}", 1},
    {"raise min to max", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'm', 9, true, tarn::EVENT_KNOWN_MIN, 0, 9, "9", 1},
    {"min already lower", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'm', 0, true, -1, 0, 0, "{0..9}", 0},
    {"min past max", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'm', 10, false, -1, 0, 0, "{0..9}", 0},
    {"lower max", {2, 3, 4, 5, 6, 7, 8, 9}, 'M', 5, true, tarn::EVENT_NEW_MAX, 9, 5, "{2..5}", 1},
    {"lower max to min", {2, 3, 4, 5, 6, 7, 8, 9}, 'M', 2, true, tarn::EVENT_KNOWN_MAX, 9, 2, "2", 1},
    {"lower max over a hole", {1, 5, 9}, 'M', 8, true, tarn::EVENT_NEW_MAX, 9, 5, "{1, 5}", 1},
    {"lower max over holes to one value", {1, 5, 9}, 'M', 4, true, tarn::EVENT_KNOWN_MAX, 9, 1, "1", 1},
    {"max below min", {2, 3, 4, 5, 6, 7, 8, 9}, 'M', 1, false, -1, 0, 0, "{2..9}", 0},
    {"instantiate inside", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'i', 5, true, tarn::EVENT_KNOWN, 0, 9, "5", 2},
    {"instantiate to max", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'i', 9, true, tarn::EVENT_KNOWN_MIN, 0, 9, "9", 1},
    {"instantiate to min", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'i', 0, true, tarn::EVENT_KNOWN_MAX, 9, 0, "0", 1},
    {"instantiate a fixed value", {4}, 'i', 4, true, -1, 0, 0, "4", 0},
    {"instantiate another value", {4}, 'i', 3, false, -1, 0, 0, "4", 0},
    {"instantiate a hole", {1, 3, 7}, 'i', 5, false, -1, 0, 0, "{1, 3, 7}", 0},
    {"instantiate outside", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'i', 10, false, -1, 0, 0, "{0..9}", 0},
    {"remove the only value", {5}, 'r', 5, false, -1, 0, 0, "5", 0},
    {"remove from a fixed variable", {5}, 'r', 4, true, -1, 0, 0, "5", 0},
    {"remove inside", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'r', 7, true, tarn::EVENT_NEQ, 7, 7, "{0..6, 8, 9}", 1},
    {"remove min", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'r', 0, true, tarn::EVENT_NEW_MIN, 0, 1, "{1..9}", 1},
    {"remove max", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'r', 9, true, tarn::EVENT_NEW_MAX, 9, 8, "{0..8}", 1},
    {"remove max of two", {4, 5}, 'r', 5, true, tarn::EVENT_KNOWN_MAX, 5, 4, "4", 1},
    {"remove min of two", {4, 5}, 'r', 4, true, tarn::EVENT_KNOWN_MIN, 4, 5, "5", 1},
    {"remove min over a hole", {1, 3, 7}, 'r', 1, true, tarn::EVENT_NEW_MIN, 1, 3, "{3, 7}", 1},
    {"remove a hole", {1, 3, 7}, 'r', 5, true, -1, 0, 0, "{1, 3, 7}", 0},
    {"remove outside", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 'r', 12, true, -1, 0, 0, "{0..9}", 0},
};

}  // namespace

TEST_F(PropagateTest, PrimitivesNarrowTrailAndQueueAsTabled) {
  for (const PrimitiveCase& c : kPrimitiveCases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    CSint* v = variable(c.domain);
    std::string before = domainText(v);
    // Saved before the recorder is attached, so that the restore below takes back the attachment
    // as well as the narrowing.
    cs_saveContext();
    watch(v, 1);
    // Read after watch, since attaching puts an entry of its own on the trail.
    int height = g.trail.count;
    // Called outside a handler, a primitive runs propagation itself before it returns, so the log
    // is complete on the next line.
    bool result = c.op == 'm'   ? tarn::narrowMin(v, c.a)
                  : c.op == 'M' ? tarn::narrowMax(v, c.a)
                  : c.op == 'i' ? tarn::instantiate(v, c.a)
                                : tarn::removeValue(v, c.a);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(domainText(v), c.after);
    EXPECT_EQ(g.trail.count - height, c.trailEntries);
    if (c.kind < 0) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].x, v);
      EXPECT_EQ(calls[0].kind, c.kind);
      EXPECT_EQ(calls[0].oldValue, c.oldValue);
      EXPECT_EQ(calls[0].newValue, c.newValue);
      EXPECT_EQ(calls[0].argument, -1);
    }
    // Holds for the rows without an event too: their bounds did not move.
    EXPECT_EQ(v->lastPropagatedMin, cs_getMin(v));
    EXPECT_EQ(v->lastPropagatedMax, cs_getMax(v));
    expectQueueIdle();
    cs_restoreContext();
    EXPECT_EQ(domainText(v), before);
    EXPECT_EQ(v->attachments, nullptr);
  }
}

TEST_F(PropagateTest, TrailEntriesRecordTheOldState) {
  CSint* v = cs_createCSint(0, 9);
  cs_saveContext();  // with no saved context nothing is recorded
  ASSERT_TRUE(tarn::narrowMin(v, 2));
  ASSERT_TRUE(tarn::removeValue(v, 6));
  ASSERT_TRUE(tarn::instantiate(v, 4));
  // Three calls but four entries, as instantiate moves both bounds here.
  ASSERT_EQ(g.trail.count, 4);
  // A removal keeps no count: undone in order, it adds its one value back.
  struct Expected { int kind, value, nbElements; } expected[] = {
      {tarn::TRAIL_MIN, 0, 10}, {tarn::TRAIL_REMOVED, 6, -1},
      {tarn::TRAIL_MIN, 2, 7}, {tarn::TRAIL_MAX, 9, 7}};
  // Counts are those before the change. The first entry holds 10 for 0..9; after narrowing to 2..9
  // and removing 6, seven values are left, and both entries of the instantiation hold that 7.
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(trailAt(i)->subject, v);
    EXPECT_EQ(trailAt(i)->kind, expected[i].kind);
    EXPECT_EQ(trailAt(i)->bound, expected[i].value);
    // A count of -1 in the table marks the removal, whose count is not compared.
    if (expected[i].nbElements >= 0) {
      EXPECT_EQ(trailAt(i)->aux.nbElements, expected[i].nbElements);
    }
  }
  cs_restoreContext();
  EXPECT_EQ(cs_getNbElements(v), 10);
}

TEST_F(PropagateTest, UnwatchedVariablesQueueNothing) {
  CSint* v = cs_createCSint(0, 9);
  // The pool's count and its free list together show that no event record was taken, not even one
  // that was given back at once.
  int pooled = g.events.count;
  ASSERT_TRUE(tarn::narrowMin(v, 3));
  ASSERT_TRUE(tarn::narrowMax(v, 7));
  ASSERT_TRUE(tarn::removeValue(v, 5));
  ASSERT_TRUE(tarn::instantiate(v, 4));
  EXPECT_EQ(g.events.count, pooled);
  EXPECT_EQ(g.eventFreeList, nullptr);
  // The reported bounds follow the domain even with nobody listening; otherwise a constraint
  // attached later would be told of old values that were gone before it came.
  EXPECT_EQ(v->lastPropagatedMin, 4);
  EXPECT_EQ(v->lastPropagatedMax, 4);
  expectQueueIdle();
}

TEST_F(PropagateTest, AttachmentsAreTrailedAndCountedForGood) {
  CSint* v = cs_createCSint(0, 9);
  CSint* w = cs_createCSint(0, 9);
  // Baselines are read before the recorder exists, so its label, data and records all have to be
  // gone again after the restore.
  std::int64_t blocks = tarn::liveBlocks();
  std::int64_t records = tarn::recordsInUse(tarn::posting.constraints);
  std::int64_t attachments = tarn::recordsInUse(tarn::posting.attachments);
  cs_saveContext();
  // One constraint on two variables: each attachment counts as a reference, and the arguments 3
  // and 4 tell which one an event came through.
  tarn::Constraint* c = recorder(1, 0, countFree);
  ASSERT_TRUE(tarn::attachConstraint(c, v, 3));
  ASSERT_TRUE(tarn::attachConstraint(c, w, 4));
  EXPECT_EQ(c->refcount, 2);
  EXPECT_EQ(cs_getNbConstraints(v), 1);
  ASSERT_NE(v->attachments, nullptr);
  EXPECT_EQ(v->attachments->constraint, c);
  EXPECT_EQ(trailAt(g.trail.count - 1)->kind, tarn::TRAIL_ATTACH);
  // Only w changes, so the one call must come with w's argument.
  ASSERT_TRUE(cs_GE(w, 2));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argument, 4);
  cs_restoreContext();
  EXPECT_EQ(v->attachments, nullptr);
  EXPECT_EQ(w->attachments, nullptr);
  EXPECT_EQ(cs_getNbConstraints(v), 1) << "never lowered";
  // Freed once although two attachments were undone: the data goes with the last reference.
  EXPECT_EQ(freedData, 1);
  EXPECT_EQ(tarn::liveBlocks(), blocks) << "data and label released";
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.constraints), records) << "record given back";
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.attachments), attachments);
}

// More relations than a chunk of each posting pool holds: restoring gives
// every record back and a second round reuses them without allocating;
// growing a pool when memory runs out fails the posting that needed it
// with CS_ERR_NO_MEM, and ending the solver frees every chunk.
constexpr int kManyRelations = 1500;

// Stops at the first posting that fails and leaves the earlier ones in place; taking them back is
// up to the caller.
bool postMany(CSint* x, CSint** ys) {
  for (int i = 0; i < kManyRelations; i++)
    if (!cs_Neq(x, ys[i])) return false;
  return true;
}

TEST_F(PropagateTest, PostingPoolsGrowAndReuseTheirRecords) {
  CSint* x = cs_createCSint(0, 9);
  std::vector<CSint*> ys(kManyRelations);
  for (CSint*& y : ys) y = cs_createCSint(0, 9);
  // Labels may already be in use before the first posting, so they are compared with a baseline,
  // while constraints and attachments are expected to fall back to zero.
  std::int64_t labels = tarn::recordsInUse(tarn::posting.labels);
  cs_saveContext();
  ASSERT_TRUE(postMany(x, ys.data()));
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.constraints), kManyRelations);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.attachments), 2 * kManyRelations);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.labels), labels + kManyRelations);
  cs_restoreContext();
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.constraints), 0);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.attachments), 0);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.labels), labels);
  EXPECT_EQ(x->attachments, nullptr);
  // Taken after the first round has grown the pools; the second needs the same number of records,
  // so the counter must not move.
  std::uint64_t allocations = tarn::allocationCount();
  cs_saveContext();
  ASSERT_TRUE(postMany(x, ys.data()));
  EXPECT_EQ(tarn::allocationCount(), allocations) << "records reused";
  // Shows that reused records still work: fixing x to 3 must take 3 out of the domain of the
  // variable posted last.
  ASSERT_TRUE(cs_EQ(x, 3));
  EXPECT_EQ(domainText(ys[kManyRelations - 1]), "{0..2, 4..9}");
  cs_restoreContext();
}

TEST(PropagateNoFixture, PostingPoolsOutOfMemoryFailThePosting) {
  forEachFailingAllocation([](std::uint64_t n) {
    CSint* x = cs_createCSint(0, 9);
    std::vector<CSint*> ys(kManyRelations);
    for (CSint*& y : ys) y = cs_createCSint(0, 9);
    bool failed;
    // The variables are created before this call, so the failure is aimed at the postings alone.
    // failingAt reports through failed whether the allocation really failed.
    bool posted = failingAt(n, failed, [&] { return postMany(x, ys.data()); });
    EXPECT_EQ(posted, !failed);
    if (failed) {
      EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
    }
    return failed;
  });
}

TEST(PropagateNoFixture, EndReleasesConstraintsStillAttached) {
  // Counted before cs_init, so the final comparison covers everything the library allocates.
  std::int64_t blocks = tarn::liveBlocks();
  cs_init();
  freedData = 0;
  CSint* v = cs_createCSint(0, 9);
  CSint* w = cs_createCSint(0, 9);
  tarn::Constraint* c = recorder(1, 0, countFree);
  ASSERT_TRUE(tarn::attachConstraint(c, v, -1));
  ASSERT_TRUE(tarn::attachConstraint(c, w, -1));
  // The second constraint is attached inside a context that is never restored, so cs_end has to
  // release attachments from the base level and from an open context alike. Each constraint is
  // freed once, hence a count of 2.
  cs_saveContext();
  tarn::Constraint* d = recorder(2, 0, countFree);
  ASSERT_TRUE(tarn::attachConstraint(d, w, -1));
  cs_end();
  EXPECT_EQ(freedData, 2);
  EXPECT_EQ(tarn::liveBlocks(), blocks);
}

TEST_F(PropagateTest, HandlersRunNewestAttachmentFirstAndEventsInOrder) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  watch(x, 1);
  watch(x, 2);
  watch(y, 3);
  // Both narrowings are only queued, so tag 1 still sees the min event before tag 3 hears of y.
  // The max event of x then calls this reaction again, where both bounds already hold and nothing
  // new is queued; that ends the cascade.
  reactions[2] = [&](const Call&) { return tarn::narrowMax(y, 5) && tarn::narrowMax(x, 8); };
  ASSERT_TRUE(cs_GE(x, 1));
  ASSERT_EQ(calls.size(), 5u);
  int expectedTags[] = {2, 1, 3, 2, 1};
  int expectedKinds[] = {tarn::EVENT_NEW_MIN, tarn::EVENT_NEW_MIN, tarn::EVENT_NEW_MAX,
                         tarn::EVENT_NEW_MAX, tarn::EVENT_NEW_MAX};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(calls[i].tag, expectedTags[i]) << i;
    EXPECT_EQ(calls[i].kind, expectedKinds[i]) << i;
  }
  expectQueueIdle();
}

TEST_F(PropagateTest, ConstraintAttachedAfterAnEventWasQueuedMissesIt) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  watch(x, 1);
  watch(y, 2);
  // The event of y is queued while tag 2 heads y's list. Tag 3 is then put in front of it, and the
  // queued event starts behind the newcomer.
  reactions[1] = [&](const Call&) {
    bool ok = tarn::narrowMin(y, 3);
    watch(y, 3);
    return ok;
  };
  ASSERT_TRUE(cs_GE(x, 1));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].tag, 2);
  ASSERT_TRUE(cs_GE(y, 4));
  // Two more calls, tag 3 first as the newest attachment. It is told of old value 3, the bound
  // reported while it was not yet listening.
  ASSERT_EQ(calls.size(), 4u) << "later events reach the new constraint";
  EXPECT_EQ(calls[2].tag, 3);
  EXPECT_EQ(calls[2].oldValue, 3);
  EXPECT_EQ(calls[2].newValue, 4);
}

TEST_F(PropagateTest, SupersededBoundEventsCollapse) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  watch(x, 1);
  watch(y, 2);
  // The steps 0 to 3 and 3 to 5 reach the handler as one event from 0 to 5.
  reactions[1] = [&](const Call&) { return tarn::narrowMin(y, 3) && tarn::narrowMin(y, 5); };
  ASSERT_TRUE(cs_GE(x, 1));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, tarn::EVENT_NEW_MIN);
  EXPECT_EQ(calls[1].oldValue, 0);
  EXPECT_EQ(calls[1].newValue, 5);
  EXPECT_EQ(y->lastPropagatedMin, 5);

  calls.clear();
  reactions[1] = [&](const Call&) { return tarn::narrowMax(y, 8) && tarn::narrowMax(y, 7); };
  // The min of x is already 1, so a higher bound is needed to make tag 1 run again.
  ASSERT_TRUE(cs_GE(x, 2));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, tarn::EVENT_NEW_MAX);
  EXPECT_EQ(calls[1].oldValue, 9);
  EXPECT_EQ(calls[1].newValue, 7);
}

TEST_F(PropagateTest, RemovalCoveredByABoundEventIsSkipped) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  watch(x, 1);
  watch(y, 2);
  // With 5 removed first, narrowing the max to 5 lands on 4. The removed value now lies outside
  // the bounds, so the max event from 9 to 4 already tells of it.
  reactions[1] = [&](const Call&) { return tarn::removeValue(y, 5) && tarn::narrowMax(y, 5); };
  ASSERT_TRUE(cs_GE(x, 1));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, tarn::EVENT_NEW_MAX);
  EXPECT_EQ(calls[1].oldValue, 9);
  EXPECT_EQ(calls[1].newValue, 4);
}

TEST_F(PropagateTest, KnownEventReportsTheBoundsLastReported) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  watch(x, 1);
  watch(y, 2);
  // The step to 2 is never delivered by itself, so the known event must report 0 and 9, not 2 and
  // 9. A handler that keeps its state from old values would otherwise miss the stretch 0..2.
  reactions[1] = [&](const Call&) { return tarn::narrowMin(y, 2) && tarn::instantiate(y, 6); };
  ASSERT_TRUE(cs_GE(x, 1));
  ASSERT_EQ(calls.size(), 2u) << "the min event is stale once y is fixed";
  EXPECT_EQ(calls[1].kind, tarn::EVENT_KNOWN);
  EXPECT_EQ(calls[1].oldValue, 0);
  EXPECT_EQ(calls[1].newValue, 9);
  EXPECT_EQ(y->lastPropagatedMin, 6);
  EXPECT_EQ(y->lastPropagatedMax, 6);
}

TEST_F(PropagateTest, FailureStopsPropagationAndEmptiesTheQueue) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  CSint* z = cs_createCSint(0, 9);
  watch(x, 1);
  watch(x, 2);
  watch(y, 3);
  watch(z, 4);
  // Tag 2 is the newest on x and runs first, so its failure also keeps tag 1 from being called.
  reactions[2] = [&](const Call&) {
    EXPECT_TRUE(tarn::narrowMin(y, 4));  // queued, never processed
    return false;
  };
  // A failure in plain propagation must leave this counter alone.
  int failures = g.failureCounter;
  cs_saveContext();
  EXPECT_FALSE(cs_GE(x, 3));
  ASSERT_EQ(calls.size(), 1u) << "the first false stops the event";
  EXPECT_EQ(calls[0].tag, 2);
  expectQueueIdle();
  EXPECT_EQ(g.failureCounter, failures);
  EXPECT_EQ(cs_getMin(x), 3) << "domains stay as narrowed";
  EXPECT_EQ(cs_getMin(y), 4);
  cs_restoreContext();

  calls.clear();
  // A leftover event of y would show up here as a call with tag 3.
  ASSERT_TRUE(cs_GE(z, 1)) << "the store works after a restore";
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 4);
}

TEST_F(PropagateTest, FailureDeepInACascadeReachesTheHostCall) {
  // A chain x0 -> x1 -> ... where each recorder pushes the next variable's
  // min; the last one fails.
  const int n = 6;
  CSint* xs[n];
  for (int i = 0; i < n; i++) {
    xs[i] = cs_createCSint(0, 9);
    watch(xs[i], i);
  }
  for (int i = 0; i < n - 1; i++) {
    // The index is captured by value, since the reaction runs after the loop variable is gone.
    // Each link passes on the min it was told, so the 2 given to x0 travels unchanged to x5.
    reactions[i] = [&, i](const Call& c) { return tarn::narrowMin(xs[i + 1], c.newValue); };
  }
  reactions[n - 1] = [](const Call&) { return false; };
  // Lets the second attempt start from full domains; the failed one leaves its narrowing in place.
  cs_saveContext();
  EXPECT_FALSE(cs_GE(xs[0], 2));
  EXPECT_EQ(calls.size(), static_cast<size_t>(n));
  expectQueueIdle();
  cs_restoreContext();
  reactions.erase(n - 1);
  EXPECT_TRUE(cs_GE(xs[0], 2));
  EXPECT_EQ(cs_getMin(xs[n - 1]), 2);
}

TEST_F(PropagateTest, ConflictDemonsAreNeverCalledWhilePropagationSucceeds) {
  CSint* x = cs_createCSint(0, 9);
  watch(x, 1, tarn::kConflictDemonFlag);
  watch(x, 2);
  // The demon is in the list behind tag 2 and is passed over, but without a failure nothing goes
  // back to call it.
  ASSERT_TRUE(cs_GE(x, 2));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 2);
}

TEST_F(PropagateTest, ConflictDemonBeforeTheFailingHandlerIsNotCalled) {
  CSint* x = cs_createCSint(0, 9);
  watch(x, 1, tarn::kConflictDemonFlag);  // older: later in the list
  watch(x, 2);
  // The failure comes at the head of the list, so the walk never gets as far as the demon.
  reactions[2] = [](const Call&) { return false; };
  EXPECT_FALSE(cs_GE(x, 2));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 2);
}

TEST_F(PropagateTest, ConflictDemonsPassedBeforeTheFailureAreCalledOnce) {
  CSint* x = cs_createCSint(0, 9);
  watch(x, 1);
  watch(x, 2, tarn::kConflictDemonFlag);
  watch(x, 3);
  watch(x, 4, tarn::kConflictDemonFlag);  // head of the list
  // The list reads 4, 3, 2, 1. The walk passes demon 4, calls 3, passes demon 2 and fails in 1;
  // then the demons are called from 4 onwards, which gives 3, 1, 4, 2. Demon 4 returning false
  // does not keep 2 from its call.
  reactions[1] = [](const Call&) { return false; };
  reactions[4] = [](const Call&) { return false; };  // ignored
  EXPECT_FALSE(cs_LE(x, 6));
  std::vector<int> tags;
  for (const Call& c : calls) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<int>{3, 1, 4, 2}));
  // Demons are given the same event as the handler that failed.
  for (const Call& c : calls) {
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.kind, tarn::EVENT_NEW_MAX);
    EXPECT_EQ(c.oldValue, 9);
    EXPECT_EQ(c.newValue, 6);
  }
  expectQueueIdle();
}

TEST_F(PropagateTest, ConflictAnchorHoldsAcrossTheEventsOfOnePropagation) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  CSint* unrelated = cs_createCSint(0, 9);
  // No event of this variable takes place, so its demon must stay silent although propagation
  // fails.
  watch(unrelated, 9, tarn::kConflictDemonFlag);
  // One demon on both variables: its tag is the same either way, so only the arguments 5 and 7
  // show which attachment it was called through.
  tarn::Constraint* demon = recorder(1, tarn::kConflictDemonFlag);
  ASSERT_TRUE(tarn::attachConstraint(demon, y, 5));
  ASSERT_TRUE(tarn::attachConstraint(demon, x, 7));
  watch(x, 2);
  watch(y, 3);
  // The event of x gets past the demon's attachment with argument 7, which becomes the anchor. The
  // removal queued here then fails in tag 3, ahead of the attachment on y, so the demon is reached
  // through x's attachment but told of y's event.
  reactions[2] = [&](const Call&) { return tarn::removeValue(y, 4); };
  reactions[3] = [](const Call&) { return false; };
  EXPECT_FALSE(cs_GE(x, 1));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].tag, 2);
  EXPECT_EQ(calls[1].tag, 3);
  const Call& conflict = calls[2];
  EXPECT_EQ(conflict.tag, 1);
  EXPECT_EQ(conflict.x, y) << "the failing event's variable";
  EXPECT_EQ(conflict.argument, 7) << "the anchor's attachment, on x";
  EXPECT_EQ(conflict.kind, tarn::EVENT_NEQ);
  EXPECT_EQ(conflict.oldValue, 4);
  EXPECT_EQ(conflict.newValue, 4);

  // A new propagation starts without an anchor.
  calls.clear();
  cs_saveContext();
  // The changes of the failed call are still there, but the min of y is still 0, so this raises a
  // new event.
  EXPECT_FALSE(cs_GE(y, 1));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 3) << "the failure came before y's demon attachment";
  cs_restoreContext();
}

TEST_F(PropagateTest, SaveInsideAHandlerRunsNestedLoops) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  CSint* z = cs_createCSint(0, 9);
  watch(x, 1);
  watch(y, 2);
  watch(z, 3);
  // Makes y = 5 fail and y = 6 hold, so one handler can try both.
  reactions[2] = [](const Call& c) { return cs_getMin(c.x) != 5; };
  std::vector<std::string> log;
  reactions[3] = [&](const Call&) {
    log.push_back("z");
    return true;
  };
  reactions[1] = [&](const Call&) {
    EXPECT_TRUE(tarn::narrowMin(z, 1));
    EXPECT_EQ(log.size(), 0u) << "queued for the running loop";
    // The save has to empty the queue first: the event of z belongs to the outer level and would
    // otherwise be handled, or dropped by a failure, inside the new context.
    cs_saveContext();
    EXPECT_EQ(log.size(), 1u) << "the save drained the queue first";
    EXPECT_EQ(g.thresholdDepth, 1);
    // Above the threshold set by the save, a cs_ call runs its own loop to the end and returns the
    // outcome, although the loop for x is still running.
    bool fixed = cs_EQ(y, 5);
    log.push_back(fixed ? "y=5 held" : "y=5 failed");
    EXPECT_EQ(g.queueHead, nullptr);
    EXPECT_EQ(g.nestingDepth, 1) << "the nested loop has ended";
    // Gives y its full domain back, so 6 can be tried. The failure stayed within the nested loop,
    // and the outer propagation goes on to succeed.
    cs_restoreContext();
    EXPECT_EQ(g.thresholdDepth, 0);
    cs_saveContext();
    fixed = cs_EQ(y, 6);
    log.push_back(fixed ? "y=6 held" : "y=6 failed");
    cs_restoreContext();
    return true;
  };
  ASSERT_TRUE(cs_GE(x, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"z", "y=5 failed", "y=6 held"}));
  // Narrowed before the first save, so neither restore took it back.
  EXPECT_EQ(cs_getMin(z), 1);
  EXPECT_TRUE(cs_isFree(y));
  expectQueueIdle();
  EXPECT_EQ(g.thresholdDepth, 0);
}

// The primitives on domains with holes, against a set of values: bounds that
// jump over holes near and across the width one word covers, widths just
// under and over it, starts at every bit of a byte, then a restore that
// brings back every value.
TEST_F(PropagateTest, PrimitivesOverHolesMatchASetOfValues) {
  std::uint32_t seed = 7;
  // A linear congruential generator with a fixed start, so each run of the test sees the same
  // rounds. The unsigned product wraps by design, and the low eight bits are dropped because they
  // repeat with short periods.
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % bound);
  };
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Starts from -9 to 9 and widths from 40 to 79.
    int lo = next(19) - 9, width = 40 + next(40);
    CSint* v = cs_createCSint(lo, lo + width - 1);
    std::set<int> model;
    for (int a = lo; a < lo + width; a++) model.insert(a);
    cs_saveContext();
    // Stops at one value, so none of the operations below can empty the domain and all of them
    // must succeed.
    while (model.size() > 1) {
      std::vector<int> values(model.begin(), model.end());
      int pick = values[static_cast<std::size_t>(next(static_cast<std::uint32_t>(values.size())))];
      int op = next(4);
      // The bound is a present value or the one just below it, which may be a hole: on {3, 7},
      // asking for 6 must give 7, just as lower_bound finds it in the model.
      if (op == 0 && pick > values.front()) {
        int a = pick - next(2);
        ASSERT_TRUE(tarn::narrowMin(v, a));
        model.erase(model.begin(), model.lower_bound(a));
      } else if (op == 1 && pick < values.back()) {
        int a = pick + next(2);
        ASSERT_TRUE(tarn::narrowMax(v, a));
        model.erase(model.upper_bound(a), model.end());
      } else {
        // Also taken when a bound operation picked the bound itself, which would have changed
        // nothing.
        ASSERT_TRUE(tarn::removeValue(v, pick));
        model.erase(pick);
      }
      ASSERT_EQ(cs_getMin(v), *model.begin());
      ASSERT_EQ(cs_getMax(v), *model.rbegin());
      ASSERT_EQ(cs_getNbElements(v), static_cast<int>(model.size()));
      // Goes over the starting range, so values cut off by the bounds must be reported absent as
      // well as the holes.
      for (int a = lo; a < lo + width; a++) ASSERT_EQ(cs_isIn(v, a), model.count(a) == 1) << a;
    }
    // One restore has to undo the whole mixed sequence, including removals that later bound moves
    // ran past.
    cs_restoreContext();
    EXPECT_EQ(cs_getMin(v), lo);
    EXPECT_EQ(cs_getMax(v), lo + width - 1);
    EXPECT_EQ(cs_getNbElements(v), width);
  }
}
