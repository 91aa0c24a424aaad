// Running out of memory at every allocation in turn. A scenario that touches
// every kind of allocation is run again and again, the n-th allocation of run
// n failing: the call in which it fails must give its failure result, and
// after cs_end nothing may be left allocated and a new cs_init must work.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"
#include "core/solver.h"

using tarn::g;

namespace {

int noMemCalls = 0;
int noMemTag = 0;  // its address is the handler's user data
bool noMemArgumentsRight = true;

void recordNoMem(CSint* variable, void* userData) {
  noMemCalls++;
  noMemArgumentsRight = noMemArgumentsRight && !variable && userData == &noMemTag;
}

// Stretches of allocations that repeat one operation many times (the
// attachments of a long chain, of a large all-different): the walk fails
// their first and last few and then only every 23rd. A probe run without
// failure records them, as allocation numbers counted from the run's start.
bool probing = false;
std::uint64_t runStart = 0;
std::vector<std::pair<std::uint64_t, std::uint64_t>> repetitive;

std::uint64_t allocationsSoFar() { return tarn::allocationCount() - runStart; }

void markRepetitive(std::uint64_t before) {
  if (probing) repetitive.push_back({before + 1, allocationsSoFar()});
}

bool sampledOut(std::uint64_t n) {
  for (auto [first, last] : repetitive)
    if (n >= first + 16 && n + 4 <= last && (n - first) % 23 != 0) return true;
  return false;
}

int solutions = 0;
void countSolution(CSint**, int) { solutions++; }
void ignoreCost(CSint**, int, CSint*) {}
int preferHigh(int, int value) { return -value; }
void undoNothing(void*, int) {}
void undoNothingExt(void*, void*) {}

// One run of the scenario. Every library call is followed by step(): when
// the -3 handler ran inside the call, the call must have given its failure
// result, and the run stops there.
class Scenario {
 public:
  // True when the scenario may go on.
  bool step(bool succeeded, const std::string& what) {
    if (noMemCalls == seen_) {
      EXPECT_TRUE(succeeded) << what << " failed with memory to spare";
      return succeeded;
    }
    seen_ = noMemCalls;
    stoppedAt_ = what;
    EXPECT_FALSE(succeeded) << what << " hid a failed allocation";
    return false;
  }
  // For calls without a result: true when the -3 handler ran inside.
  bool ranOutIn(const std::string& what) {
    if (noMemCalls == seen_) return false;
    seen_ = noMemCalls;
    stoppedAt_ = what;
    return true;
  }
  const std::string& stoppedAt() const { return stoppedAt_; }
  bool ranOut() const { return noMemCalls != 0; }

  bool all();

 private:
  bool variables();
  bool contexts();
  bool relations();
  bool arithmetic();
  bool output();
  bool searches();
  bool searchStep(const char* name, CSint** vars, int n, int entry, bool solved, bool inPlace,
                  int extra);

  int seen_ = 0;
  std::string stoppedAt_;
  std::vector<CSint*> vars_;
  CSint* depth_ = nullptr;  // narrowed once per context level
};

bool Scenario::variables() {
  for (int i = 0; i < 3000; i++) {
    CSint* v = i % 50 == 0 ? cs_createNamedCSint(0, 50, "v") : cs_createCSint(0, 50);
    bool named = i % 50 != 0 || (v && cs_getName(v));
    if (!step(v && named, "creating variable " + std::to_string(i))) return false;
    vars_.push_back(v);
  }
  cs_setName(vars_[0], "a name longer than the first");
  if (!step(cs_getName(vars_[0]) != nullptr, "renaming")) return false;
  for (int i = 0; i < 20; i++)
    if (!step(cs_NEQ(vars_[i], 25), "removing an inner value")) return false;
  int values[] = {9, 1, 5};
  if (!step(cs_createCSintFromDomain(values, 3) != nullptr, "cs_createCSintFromDomain")) return false;
  return step(cs_createCSintArray(5, 0, 9) != nullptr, "cs_createCSintArray at level 0");
}

bool Scenario::contexts() {
  CSint* depth = depth_ = cs_createCSint(0, 10000);
  if (!step(depth != nullptr, "creating the depth variable")) return false;
  // 3068 levels: the first search below crosses into a fourth chunk of marks.
  for (int level = 1; level <= 3068; level++) {
    int got = cs_saveContext();
    bool pushed = got == level && g.marks.count == level;
    if (!step(pushed, "cs_saveContext")) {
      EXPECT_EQ(got, level - 1) << "a failed save keeps the level";
      EXPECT_EQ(g.marks.count, level - 1);
      return false;
    }
    if (!step(cs_GE(depth, level), "narrowing at level " + std::to_string(level))) return false;
  }
  if (!step(cs_createCSintArray(3, 0, 1) != nullptr, "cs_createCSintArray in a context")) return false;
  int height = g.trail.count;
  int subject = 0;
  cs_backtrack(&subject, 1, undoNothing);
  if (!step(g.trail.count == height + 1, "cs_backtrack")) {
    EXPECT_EQ(g.trail.count, height) << "nothing is recorded";
    return false;
  }
  cs_backtrackExt(&subject, &subject, undoNothingExt);
  if (!step(g.trail.count == height + 2, "cs_backtrackExt")) {
    EXPECT_EQ(g.trail.count, height + 1) << "nothing is recorded";
    return false;
  }
  return true;
}

bool Scenario::relations() {
  std::uint64_t before = allocationsSoFar();
  for (int i = 100; i < 160; i++)
    if (!step(cs_Le(vars_[i], vars_[i + 1]), "cs_Le in the chain")) return false;
  markRepetitive(before);
  if (!step(cs_Eq(vars_[300], vars_[301]), "cs_Eq")) return false;
  if (!step(cs_Neq(vars_[302], vars_[303]), "cs_Neq")) return false;
  if (!step(cs_Lt(vars_[304], vars_[305]), "cs_Lt")) return false;
  if (!step(cs_Ge(vars_[306], vars_[307]), "cs_Ge")) return false;
  if (!step(cs_Gt(vars_[308], vars_[309]), "cs_Gt")) return false;
  if (!step(cs_GE(vars_[100], 10), "propagating along the chain")) return false;
  EXPECT_EQ(cs_getMin(vars_[160]), 10);
  // Fixing one variable of a large all-different queues an event for every
  // other one at once, so the event pool must grow.
  CSint** wide = cs_createCSintArray(1100, 0, 5000);
  if (!step(wide != nullptr, "cs_createCSintArray of 1100")) return false;
  before = allocationsSoFar();
  if (!step(cs_AllNeq(wide, 1100), "cs_AllNeq")) return false;
  markRepetitive(before);
  return step(cs_EQ(wide[0], 0), "fixing a variable of cs_AllNeq");
}

bool Scenario::arithmetic() {
  CSint** v = vars_.data() + 400;
  if (!step(cs_Add(v[0], v[1]) != nullptr, "cs_Add")) return false;
  if (!step(cs_Sub(v[2], v[3]) != nullptr, "cs_Sub")) return false;
  if (!step(cs_Sigma(v + 4, 4) != nullptr, "cs_Sigma")) return false;
  if (!step(cs_VAdd(3, v[8], v[9], v[10]) != nullptr, "cs_VAdd")) return false;
  if (!step(cs_VSub(3, v[11], v[12], v[13]) != nullptr, "cs_VSub")) return false;
  static int coefficients[] = {2, -3, 1};
  if (!step(cs_ScalProd(v + 14, coefficients, 3) != nullptr, "cs_ScalProd")) return false;
  return step(cs_VScalProd(2, v[17], v[18], 4, -1) != nullptr, "cs_VScalProd");
}

bool Scenario::output() {
  int* domain = cs_getDomain(vars_[5]);
  bool got = domain != nullptr;
  cs_freeDomain(domain);
  if (!step(got, "cs_getDomain")) return false;
  testing::internal::CaptureStdout();
  cs_printf("%T and %D, %A: %d%%\n", vars_[0], vars_[5], vars_.data() + 10, 3, 7);
  std::string printed = testing::internal::GetCapturedStdout();
  if (ranOutIn("cs_printf")) return false;  // a piece was left out; no result to check
  EXPECT_EQ(printed, "a name longer than the first: {0..24, 26..50} and {0..24, 26..50}, "
                     "{0..24, 26..50}, {0..24, 26..50}, {0..24, 26..50}: 7%\n");
  return true;
}

// A search that ran out of memory may or may not have found a solution;
// either way it must leave the caller's contexts and changes alone, and the
// context level and the variables must agree with its result. inPlace: a
// solution stays in place above the entry level; otherwise the search
// returns at the entry level (extra: contexts it keeps on failure).
bool Scenario::searchStep(const char* name, CSint** vars, int n, int entry, bool solved,
                          bool inPlace, int extra) {
  bool ranOut = ranOutIn(name);
  EXPECT_TRUE(solved || ranOut) << name << " failed with memory to spare";
  EXPECT_GE(g.marks.count, entry) << name << " dropped contexts it did not save";
  EXPECT_EQ(cs_getMin(depth_), 3068) << name << " undid a change made before it";
  if (!solved) {
    EXPECT_EQ(g.marks.count, entry + extra) << name << " failed with contexts left open";
  } else if (inPlace) {
    for (int i = 0; i < n; i++) EXPECT_TRUE(cs_isInstantiated(vars[i])) << name;
    for (int i = 0; i + 1 < n; i++) EXPECT_LE(cs_getMin(vars[i]), cs_getMin(vars[i + 1])) << name;
  } else {
    EXPECT_EQ(g.marks.count, entry) << name;
  }
  cs_restoreContextUntil(entry + 1);
  return solved && !ranOut;
}

bool Scenario::searches() {
  CSint** s = cs_createCSintArray(8, 0, 3);
  if (!step(s != nullptr, "the search variables")) return false;
  for (int i = 0; i < 7; i++)
    if (!step(cs_Le(s[i], s[i + 1]), "cs_Le between search variables")) return false;
  int entry = g.marks.count;
  if (!searchStep("cs_search", s, 8, entry, cs_search(s, 8, cs_findFreeVar), true, 0)) return false;
  if (!searchStep("cs_Vsearch", s, 3, entry, cs_Vsearch(3, s[0], s[1], s[2], cs_findFreeVar), true, 0))
    return false;
  if (!searchStep("cs_searchCriteria", s, 8, entry,
                  cs_searchCriteria(s, 8, firstFreeIndex, preferHigh), true, 0))
    return false;
  solutions = 0;
  if (!searchStep("cs_findAll", s, 4, entry, cs_findAll(s, 4, cs_findFreeVar, countSolution), false, 0))
    return false;
  EXPECT_EQ(solutions, 35) << "nondecreasing sequences of four values in 0..3";
  if (noMemCalls) return false;
  return searchStep("cs_minimize", s, 4, entry, cs_minimize(s, 4, cs_findFreeVar, s[3], ignoreCost),
                    false, 1);
}

bool Scenario::all() {
  return variables() && contexts() && relations() && arithmetic() && output() && searches();
}

// After an ended run: nothing left allocated, and a new library works.
void expectCleanRestart(std::int64_t baseline, const std::string& after) {
  EXPECT_EQ(tarn::liveBlocks(), baseline) << "blocks leaked after " << after;
  cs_init();
  ASSERT_EQ(cs_getErr(), 0);
  CSint* x = cs_createCSint(0, 3);
  CSint* y = cs_createCSint(0, 3);
  CSint* pair[] = {x, y};
  EXPECT_TRUE(cs_Lt(x, y)) << after;
  EXPECT_TRUE(cs_search(pair, 2, cs_findFreeVar)) << after;
  EXPECT_EQ(cs_getValue(x), 0);
  EXPECT_EQ(cs_getValue(y), 1);
  cs_end();
  EXPECT_EQ(tarn::liveBlocks(), baseline) << "blocks leaked by the restarted library";
}

}  // namespace

TEST(OutOfMemory, EveryAllocationFailingInTurn) {
  const std::int64_t baseline = tarn::liveBlocks();
  probing = true;
  runStart = tarn::allocationCount();
  cs_init();
  cs_setErrHandler(CS_ERR_NO_MEM, recordNoMem, &noMemTag);
  noMemCalls = 0;
  ASSERT_TRUE(Scenario().all());
  const std::uint64_t total = allocationsSoFar();
  cs_end();
  probing = false;
  ASSERT_EQ(repetitive.size(), 2u);
  for (std::uint64_t n = 1;; n++) {
    if (sampledOut(n)) continue;
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    noMemCalls = 0;
    noMemArgumentsRight = true;
    runStart = tarn::allocationCount();
    tarn::failAllocationAt(n);
    cs_init();
    if (cs_getErr() == CS_ERR_NO_MEM) {
      tarn::failAllocationAt(0);
      if (g.initialised) {
        EXPECT_EQ(g.labelTable, nullptr) << "only a missing label table lets cs_init go on";
      } else {
        cs_end();  // nothing to end
      }
      cs_end();
      expectCleanRestart(baseline, "a failed cs_init");
      if (HasFailure()) return;
      continue;
    }
    cs_setErrHandler(CS_ERR_NO_MEM, recordNoMem, &noMemTag);
    Scenario run;
    bool completed = run.all();
    tarn::failAllocationAt(0);
    EXPECT_LE(noMemCalls, 1) << "one failed allocation raised the error more than once";
    EXPECT_TRUE(noMemArgumentsRight);
    if (run.ranOut()) {
      EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
    }
    if (n % 2 == 1) cs_restoreAll();  // undo half-made postings before ending
    cs_end();
    expectCleanRestart(baseline, run.ranOut() ? run.stoppedAt() : "the complete run");
    if (HasFailure()) return;
    if (!run.ranOut()) {
      EXPECT_TRUE(completed);
      EXPECT_EQ(n, total + 1) << "every allocation of the probe run was failed once";
      return;
    }
  }
}

TEST(OutOfMemory, SearchThatCannotSaveAChoicePointKeepsTheCallersContexts) {
  cs_init();
  noMemCalls = 0;
  cs_setErrHandler(CS_ERR_NO_MEM, recordNoMem, &noMemTag);
  CSint* host = cs_createCSint(0, 9);
  for (int level = 1; level <= 1024; level++) cs_saveContext();
  ASSERT_EQ(g.marks.chunkCount, 1);
  ASSERT_TRUE(cs_GE(host, 5));
  // Three pairwise different 0/1 variables: every branch fails, after the
  // root level tried to save its choice point into a full chunk of marks.
  CSint* vars[] = {cs_createCSint(0, 1), cs_createCSint(0, 1), cs_createCSint(0, 1)};
  for (int i = 0; i < 3; i++) ASSERT_TRUE(cs_Neq(vars[i], vars[(i + 1) % 3]));
  tarn::failAllocationAt(1);
  EXPECT_FALSE(cs_search(vars, 3, cs_findFreeVar));
  tarn::failAllocationAt(0);
  EXPECT_EQ(noMemCalls, 1);
  EXPECT_EQ(g.marks.count, 1024) << "the caller's contexts are intact";
  EXPECT_EQ(cs_getMin(host), 5) << "the caller's changes are intact";
  cs_end();
}
