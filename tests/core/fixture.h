// The fixture every solver test starts from: a fresh library per test, ended
// afterwards so that nothing leaks from one test into the next.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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
