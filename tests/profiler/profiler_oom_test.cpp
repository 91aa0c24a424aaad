// Running out of memory in the demon functions, in creating a profiler, in
// counting a label seen for the first time, in interning the label of a
// relation posted from a callback, and in writing the output: each call gives
// its failure result or, where profiling alone ran out, its usual result;
// nothing leaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/fixture.h"
#include "core/solver.h"
#include "profiler/profiler.h"

using tarn::g;

namespace {

int noMem = 0;
void countNoMem(CSint*, void*) { noMem++; }

CSint* partner;
CSbool postFromCallback(int value, int, CSint**, int, void*) {
  return cs_NEQ(partner, value) && cs_GE(partner, 0);
}
CSbool accept(CSint*, int, int, CSint**, int, void*) { return 1; }
CSbool acceptAll(CSint**, int, void*) { return 1; }
CSbool ignoreConflict(CSint*, int, CSconflictInfo*, CSint**, int, void*) { return 1; }
const char* fixedSite(void*) { return "site"; }

// One run with the n-th allocation failing; false once a call ran out.
bool runScenario(std::uint64_t n, bool& reached) {
  std::uint64_t start = tarn::allocationCount();
  cs_setErrHandler(CS_ERR_NO_MEM, countNoMem, nullptr);
  noMem = 0;
  tarn::failAllocationAt(n);
  bool ok = true;
  auto step = [&](bool succeeded, bool mustFail, const char* what) {
    if (!ok) return;
    bool ranOut = noMem != 0;
    SCOPED_TRACE(what);
    if (ranOut && mustFail) {
      EXPECT_FALSE(succeeded);
    }
    if (!ranOut) {
      EXPECT_TRUE(succeeded);
    }
    if (ranOut) ok = false;
  };

  cs_setProfilerLocator("oom", fixedSite, nullptr);
  step(g.locator == fixedSite, true, "cs_setProfilerLocator");
  CSprofiler* p = ok ? cs_createProfiler(0) : nullptr;
  step(p != nullptr, true, "cs_createProfiler");
  if (ok) cs_enableProfiler(p);
  static CSint* vars[3];
  for (CSint*& v : vars)
    if (ok) step((v = cs_createCSint(0, 9)) != nullptr, true, "cs_createCSint");
  if (ok) step((partner = cs_createCSint(0, 9)) != nullptr, true, "cs_createCSint");
  if (ok) step(cs_eventKnown(vars, 2, postFromCallback, nullptr), true, "cs_eventKnown");
  if (ok) step(cs_eventAllKnown(vars, 3, acceptAll, nullptr), true, "cs_eventAllKnown");
  int before = ok ? cs_getNbConstraints(vars[2]) : 0;
  if (ok) {
    cs_eventNewMin(vars + 2, 1, accept, nullptr);
    step(cs_getNbConstraints(vars[2]) == before + 1, true, "cs_eventNewMin");
  }
  if (ok) {
    cs_eventNewMax(vars + 2, 1, accept, nullptr);
    step(cs_getNbConstraints(vars[2]) == before + 2, true, "cs_eventNewMax");
  }
  if (ok) {
    cs_eventNeq(vars + 2, 1, accept, nullptr);
    step(cs_getNbConstraints(vars[2]) == before + 3, true, "cs_eventNeq");
  }
  if (ok) {
    cs_eventConflict(vars + 2, 1, ignoreConflict, nullptr);
    step(cs_getNbConstraints(vars[2]) == before + 4, true, "cs_eventConflict");
  }
  // The callback interns two labels and every handler call counts a label
  // seen for the first time; running out there changes no result.
  if (ok) step(cs_EQ(vars[0], 4), false, "a narrowing waking demons");
  if (ok) step(cs_GE(vars[2], 3) && cs_EQ(vars[1], 7), false, "more narrowings");
  std::string path = ::testing::TempDir() + "tarn_oom_profile.txt";
  if (ok) step(cs_profilerWriteFile(p, path.c_str()) == 0, true, "cs_profilerWriteFile");
  std::remove(path.c_str());
  tarn::failAllocationAt(0);
  reached = tarn::allocationCount() - start >= n;
  return ok;
}

}  // namespace

TEST(ProfilerOutOfMemory, EveryAllocationFailingInTurn) {
  forEachFailingAllocation([](std::uint64_t n) {
    bool reached = false;
    runScenario(n, reached);
    return reached;
  });
}

TEST(ProfilerOutOfMemory, TheDefaultLocatorFallsBackWithoutRaising) {
  for (std::uint64_t n = 1; n <= 3; n++) {
    SCOPED_TRACE("failing quiet allocation " + std::to_string(n));
    cs_init();
    cs_setErrHandler(CS_ERR_NO_MEM, countNoMem, nullptr);
    noMem = 0;
    CSint* x = cs_createCSint(0, 9);
    CSint* y = cs_createCSint(0, 9);
    tarn::failQuietAllocationAt(n);
    ASSERT_TRUE(cs_Le(x, y));
    // A posting keeps the return address; its text is made when first read.
    std::string text = tarn::locatorText(x->attachments->constraint->info);
    tarn::failQuietAllocationAt(0);
    // The cache's table, then the text: when either fails the call site
    // cannot be kept, and the constant text is given instead.
    if (n <= 2)
      EXPECT_EQ(text, tarn::kUnknownLocation);
    else
      EXPECT_NE(text, tarn::kUnknownLocation);
    EXPECT_EQ(noMem, 0);
    EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
    cs_end();
    EXPECT_EQ(tarn::quietBlocks(), 0);
  }
  cs_init();
}
