// The fixture every solver test starts from: a fresh library per test, ended
// afterwards so that nothing leaks from one test into the next.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "tarn.h"

class SolverFixture : public ::testing::Test {
 protected:
  void SetUp() override { cs_init(); }
  void TearDown() override { cs_end(); }
};

// The domain text of a variable as cs_fprintf writes it ("" for null).
inline std::string domainText(CSint* v) {
  if (!v) return "";
  char buffer[256];
  FILE* f = fmemopen(buffer, sizeof buffer, "w");
  cs_fprintf(f, "%D", v);
  std::fclose(f);
  return buffer;
}

// A variable whose domain is exactly the given values.
inline CSint* fromValues(std::vector<int> values) {
  return cs_createCSintFromDomain(values.data(), static_cast<int>(values.size()));
}

// Runs scenario(n) for n = 1, 2, ... on a fresh solver whose CS_ERR_NO_MEM
// handler returns, until a run no longer reaches its n-th allocation. The
// scenario makes the n-th allocation of the call under test fail (see
// failingAt) and returns whether it did. After each run the solver is ended
// and nothing may be left allocated.
template <typename Scenario>
void forEachFailingAllocation(Scenario scenario) {
  for (std::uint64_t n = 1;; n++) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    cs_end();
    std::int64_t blocks = tarn::liveBlocks();
    cs_init();
    cs_setErrHandler(CS_ERR_NO_MEM, [](CSint*, void*) {}, nullptr);
    bool failed = scenario(n);
    cs_end();
    EXPECT_EQ(tarn::liveBlocks(), blocks);
    cs_init();
    if (!failed) return;
  }
}

// The result of call() with its n-th allocation made to fail; failed tells
// whether the call got that far.
template <typename Call>
auto failingAt(std::uint64_t n, bool& failed, Call call) {
  std::uint64_t start = tarn::allocationCount();
  tarn::failAllocationAt(n);
  auto result = call();
  tarn::failAllocationAt(0);
  failed = tarn::allocationCount() - start >= n;
  return result;
}
