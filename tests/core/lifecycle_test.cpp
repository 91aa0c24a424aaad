// Life cycle, error code and handlers, and the record pools.
#include <gtest/gtest.h>

#include <cstring>

#include "core/fixture.h"
#include "core/propagate.h"
#include "core/solver.h"

using tarn::g;

namespace {

// The code is read inside the handler, so a test can tell that it was already set when the handler
// ran, not merely after the call returned.
struct HandlerCall {
  CSint* variable;
  void* userData;
  int errorCodeSeen;
};
// Error handlers are plain function pointers and cannot capture a test's locals, so the calls are
// gathered in this global. It outlives each test and has to be emptied before use.
std::vector<HandlerCall> handlerCalls;

void recordingHandler(CSint* variable, void* userData) {
  handlerCalls.push_back({variable, userData, cs_getErr()});
}

// Overrides the error code it was raised with.
void overridingHandler(CSint*, void*) { cs_setErr(9); }

// Narrows the variable whose value was asked for, so that cs_getValue must
// read the minimum after the handler returns.
void narrowingHandler(CSint* variable, void*) { cs_GE(variable, 2); }

class LifecycleTest : public SolverFixture {
 protected:
  // Clearing comes first, so calls recorded by an earlier test cannot be counted here. Tests of
  // LifecycleNoFixture do not pass through this and clear the list themselves where they read it.
  void SetUp() override {
    handlerCalls.clear();
    SolverFixture::SetUp();
  }
};

}  // namespace

TEST(LifecycleNoFixture, VersionIsAvailableBeforeAndAfterInit) {
  EXPECT_STREQ(cs_getVersion(), "3.8.0");
  cs_init();
  EXPECT_STREQ(cs_getVersion(), "3.8.0");
  cs_end();
  EXPECT_STREQ(cs_getVersion(), "3.8.0");
}

TEST(LifecycleNoFixture, SecondInitBuildsNothingAndOneEndEndsTheLibrary) {
  // Taken before cs_init, so the final comparison covers everything the library allocates, its
  // first pool chunks included.
  std::int64_t before = tarn::liveBlocks();
  cs_init();
  CSint* x = cs_createCSint(0, 9);
  // The address of the first chunk and the record count serve as witnesses: had the second cs_init
  // rebuilt the pool, x would be gone and the count would be 0, not 1.
  tarn::PoolChunk* firstChunk = g.variables.first;
  std::int64_t blocks = tarn::liveBlocks();
  cs_setErr(4);
  cs_init();
  EXPECT_EQ(tarn::liveBlocks(), blocks);
  EXPECT_EQ(g.variables.first, firstChunk);
  EXPECT_EQ(g.variables.count, 1);
  EXPECT_EQ(cs_getMax(x), 9);
  EXPECT_EQ(cs_getErr(), 0) << "a second cs_init still clears the error code";
  EXPECT_EQ(g.initialised, 1);
  // Initialisation is a flag, not a count: one cs_end balances both calls of cs_init.
  cs_end();
  EXPECT_EQ(g.initialised, 0);
  EXPECT_EQ(tarn::liveBlocks(), before);
}

TEST(LifecycleNoFixture, EndWithoutInitDoesNothing) {
  std::int64_t before = tarn::liveBlocks();
  cs_setErr(3);
  cs_end();
  cs_end();
  EXPECT_EQ(tarn::liveBlocks(), before);
  EXPECT_EQ(cs_getErr(), 3);
  // The error code outlives cs_end and no cs_init runs here to clear it, so it is reset by hand
  // rather than handed to the next test.
  cs_initErr();
}

TEST(LifecycleNoFixture, EndLeavesErrorCodeAndHandlers) {
  cs_init();
  int data = 0;
  cs_setErrHandler(CS_ERR_OVERFLOW, recordingHandler, &data);
  cs_setErr(-2);
  cs_end();
  EXPECT_EQ(cs_getErr(), -2);
  // The handler for CS_ERR_OVERFLOW sits in slot 1. The table is read after cs_end, which works
  // because g itself is not released with the pools.
  EXPECT_EQ(g.handlers[1], recordingHandler);
  EXPECT_EQ(g.handlerData[1], &data);
  cs_init();
  EXPECT_NE(g.handlers[1], recordingHandler);
  // Dropping the data pointer matters as much as dropping the handler, since it refers to a local
  // of this test.
  EXPECT_EQ(g.handlerData[1], nullptr);
  EXPECT_EQ(cs_getErr(), 0);
  cs_end();
}

TEST(LifecycleNoFixture, EndReleasesEverythingAndInitStartsAfresh) {
  std::int64_t before = tarn::liveBlocks();
  cs_init();
  CSint* x = cs_createNamedCSint(0, 9, "x");
  CSint* y = cs_createCSint(0, 9);
  cs_NEQ(x, 5);                              // a bitmap
  ASSERT_TRUE(cs_Le(x, y));                  // a constraint at level 0
  ASSERT_NE(cs_createCSintArray(3, 0, 1), nullptr);  // an array at level 0
  cs_saveContext();
  ASSERT_TRUE(cs_Neq(x, y));                 // a constraint in an open context
  ASSERT_NE(cs_createCSintArray(2, 0, 1), nullptr);  // an array in it
  cs_saveContext();
  // At 1024 variables to a chunk this takes the pool past two chunks. Two contexts are still open
  // when cs_end runs, so it must release their contents without a restore.
  for (int i = 0; i < 3000; i++) cs_createCSint(0, i);
  cs_end();
  EXPECT_EQ(tarn::liveBlocks(), before);
  cs_init();
  EXPECT_EQ(g.variables.count, 0);
  EXPECT_EQ(g.trail.count, 0);
  EXPECT_EQ(g.marks.count, 0);
  EXPECT_EQ(g.variables.chunkCount, 1);
  cs_end();
  EXPECT_EQ(tarn::liveBlocks(), before);
}

TEST(LifecycleNoFixture, InitReplacesHandlersInstalledBeforeIt) {
  int data = 0;
  cs_setErrHandler(CS_ERR_NO_MEM, recordingHandler, &data);
  cs_setErrHandler(CS_ERR_GETVALUE, recordingHandler, &data);
  // There is no fixture to empty the list, and the check at the end relies on it being empty.
  handlerCalls.clear();
  cs_init();
  EXPECT_NE(g.handlers[2], recordingHandler);
  EXPECT_EQ(g.handlerData[2], nullptr);
  CSint* x = cs_createCSint(1, 3);
  testing::internal::CaptureStderr();
  cs_getValue(x);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "\nrcsInt not instantiated {1..3}\n");
  EXPECT_TRUE(handlerCalls.empty());
  cs_end();
}

TEST_F(LifecycleTest, HostNoMemHandlerGetsNullVariableAndItsData) {
  int data = 0;
  cs_setErrHandler(CS_ERR_NO_MEM, recordingHandler, &data);
  CSint* x = cs_createCSint(0, 9);
  // Counting starts at the next allocation, so 1 hits the first one cs_getDomain makes. The
  // setting is switched off with 0 right after the call, before anything else can allocate.
  tarn::failAllocationAt(1);
  int* domain = cs_getDomain(x);
  tarn::failAllocationAt(0);
  EXPECT_EQ(domain, nullptr);
  ASSERT_EQ(handlerCalls.size(), 1u);
  EXPECT_EQ(handlerCalls[0].variable, nullptr);
  EXPECT_EQ(handlerCalls[0].userData, &data);
  EXPECT_EQ(handlerCalls[0].errorCodeSeen, CS_ERR_NO_MEM);
  EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
}

TEST_F(LifecycleTest, DefaultGetValueHandlerPrintsTheVariable) {
  CSint* x = cs_createCSint(1, 3);
  testing::internal::CaptureStderr();
  int value = cs_getValue(x);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nrcsInt not instantiated {1..3}\n");
  // The default handler returns, and the caller still gets a value: the minimum of 1..3.
  EXPECT_EQ(value, 1);
  EXPECT_EQ(cs_getErr(), CS_ERR_GETVALUE);

  // Removing 5 from 1..9 leaves two intervals, so the message must show the hole and not only the
  // bounds.
  CSint* holes = cs_createCSint(1, 9);
  cs_NEQ(holes, 5);
  testing::internal::CaptureStderr();
  cs_getValue(holes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nrcsInt not instantiated {1..4, 6..9}\n");
}

TEST_F(LifecycleTest, GetValueOfAFixedVariableRaisesNothing) {
  int data = 0;
  cs_setErrHandler(CS_ERR_GETVALUE, recordingHandler, &data);
  EXPECT_EQ(cs_getValue(CSINT(-7)), -7);
  EXPECT_TRUE(handlerCalls.empty());
  EXPECT_EQ(cs_getErr(), 0);
}

TEST_F(LifecycleTest, HostGetValueHandlerGetsTheVariableAfterTheCodeIsSet) {
  int data = 0;
  cs_setErrHandler(CS_ERR_GETVALUE, recordingHandler, &data);
  CSint* x = cs_createCSint(1, 3);
  EXPECT_EQ(cs_getValue(x), 1);
  ASSERT_EQ(handlerCalls.size(), 1u);
  EXPECT_EQ(handlerCalls[0].variable, x);
  EXPECT_EQ(handlerCalls[0].userData, &data);
  EXPECT_EQ(handlerCalls[0].errorCodeSeen, CS_ERR_GETVALUE);

  cs_setErrHandler(CS_ERR_GETVALUE, overridingHandler, nullptr);
  cs_getValue(x);
  // The code reads 9 only if cs_getValue does not set it again once the handler has returned.
  EXPECT_EQ(cs_getErr(), 9) << "a handler may override the code";

  cs_setErrHandler(CS_ERR_GETVALUE, narrowingHandler, nullptr);
  // x is still 1..3 here. The handler raises its minimum to 2, so a minimum read beforehand would
  // give 1.
  EXPECT_EQ(cs_getValue(x), 2) << "the minimum is read after the handler";
}

TEST_F(LifecycleTest, NullHandlerRestoresTheDefaultAndKeepsTheData) {
  int data = 0;
  // A recording handler goes in first, so that the empty call list below shows it was really
  // replaced.
  cs_setErrHandler(CS_ERR_GETVALUE, recordingHandler, nullptr);
  cs_setErrHandler(CS_ERR_GETVALUE, nullptr, &data);
  EXPECT_EQ(g.handlerData[0], &data);
  CSint* x = cs_createCSint(1, 3);
  testing::internal::CaptureStderr();
  cs_getValue(x);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nrcsInt not instantiated {1..3}\n");
  EXPECT_TRUE(handlerCalls.empty());
}

TEST_F(LifecycleTest, OtherErrorCodesAreIgnoredBySetErrHandler) {
  // A copy of the whole state, against which both handler tables are compared byte by byte.
  tarn::SolverState before = g;
  int data = 0;
  // Code 1 is also the slot number of the overflow handler, so a setter that mistook codes for
  // slot numbers would be caught by it.
  for (int code : {7, 0, -5, 1}) cs_setErrHandler(code, recordingHandler, &data);
  EXPECT_EQ(std::memcmp(g.handlers, before.handlers, sizeof g.handlers), 0);
  EXPECT_EQ(std::memcmp(g.handlerData, before.handlerData, sizeof g.handlerData), 0);
}

TEST_F(LifecycleTest, ErrorCodeIsSetAndClearedByTheHost) {
  cs_setErr(5);
  EXPECT_EQ(cs_getErr(), 5);
  cs_initErr();
  EXPECT_EQ(cs_getErr(), 0);
}

TEST_F(LifecycleTest, OverflowHandlerDefaultDoesNothing) {
  testing::internal::CaptureStderr();
  tarn::raiseError(CS_ERR_OVERFLOW, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cs_getErr(), CS_ERR_OVERFLOW);
}

TEST_F(LifecycleTest, VariablePoolTakesASecondChunkAt1025) {
  CSint* vars[1025];
  // Variable i gets the maximum i, so each record can be told from the others when all are read
  // back. The first 1024 fill one chunk exactly.
  for (int i = 0; i < 1024; i++) vars[i] = cs_createCSint(0, i);
  EXPECT_EQ(g.variables.chunkCount, 1);
  vars[1024] = cs_createCSint(0, 1024);
  EXPECT_EQ(g.variables.chunkCount, 2);
  ASSERT_NE(g.variables.first->next, nullptr);
  EXPECT_EQ(static_cast<void*>(vars[1024]), g.variables.first->next->records);
  EXPECT_EQ(g.variables.first->next->base, 1024);
  EXPECT_EQ(g.variables.first->next->previous, g.variables.first);
  for (int i = 0; i < 1025; i++) EXPECT_EQ(cs_getMax(vars[i]), i);
}

TEST_F(LifecycleTest, TrailAndMarkChunksAreReusedAfterRestore) {
  CSint* x = cs_createCSint(0, 5000);
  // The 1025 changes need one trail entry more than a chunk holds. The second round must again end
  // with two chunks: a trail that dropped or ignored its spare chunk would show another count.
  for (int round = 0; round < 2; round++) {
    cs_saveContext();
    for (int i = 1; i <= 1025; i++) ASSERT_TRUE(cs_GE(x, i));
    EXPECT_EQ(g.trail.count, 1025);
    EXPECT_EQ(g.trail.chunkCount, 2);
    cs_restoreContext();
    EXPECT_EQ(g.trail.count, 0);
    EXPECT_EQ(cs_getMin(x), 0);
  }
  // One change in each of 3000 nested contexts gives 3000 marks and 3000 trail entries, which fit
  // in three chunks of 1024 (3072) but not in two (2048).
  for (int round = 0; round < 2; round++) {
    for (int i = 1; i <= 3000; i++) {
      ASSERT_EQ(cs_saveContext(), i);
      ASSERT_TRUE(cs_GE(x, i));
    }
    EXPECT_EQ(g.marks.chunkCount, 3);
    EXPECT_EQ(g.trail.chunkCount, 3);
    cs_restoreAll();
    EXPECT_EQ(g.marks.count, 0);
    EXPECT_EQ(cs_getMin(x), 0);
  }
}

TEST_F(LifecycleTest, EventPoolGrowsOnlyWhenMoreEventsAreQueuedAtOnce) {
  // Fixing one variable of an all-different removes its value from every
  // other, queueing one event per variable before any is processed.
  const int n = 1100;
  CSint** vars = cs_createCSintArray(n, 0, 2 * n);
  ASSERT_TRUE(cs_AllNeq(vars, n));
  EXPECT_EQ(g.events.chunkCount, 1);
  // Fixing vars[0] to 0 takes 0 from the other 1099 variables, whose minimum becomes 1. Those 1099
  // events wait together and exceed the 1024 of one chunk.
  ASSERT_TRUE(cs_EQ(vars[0], 0));
  EXPECT_EQ(g.events.chunkCount, 2);
  for (int i = 1; i < n; i++) ASSERT_EQ(cs_getMin(vars[i]), 1);
  // Each call raises one minimum, from 3 for vars[1] up to 51 for vars[49], and is propagated
  // before the next, so few events wait at a time.
  for (int i = 1; i < 50; i++) ASSERT_TRUE(cs_GE(vars[i], 2 + i));
  EXPECT_EQ(g.events.chunkCount, 2) << "processed events are recycled";
}
