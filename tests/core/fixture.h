// The fixture every solver test starts from: a fresh library per test, ended
// afterwards so that nothing leaks from one test into the next.
#pragma once

#include <gtest/gtest.h>

#include "tarn.h"

class SolverFixture : public ::testing::Test {
 protected:
  void SetUp() override { cs_init(); }
  void TearDown() override { cs_end(); }
};
