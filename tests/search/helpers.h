// Small helpers of the search tests: reading domains and the context level,
// and printing the statistics into a string.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/domain.h"
#include "core/solver.h"
#include "tarn.h"

inline int contextLevel() { return tarn::g.marks.count; }
inline int trailHeight() { return tarn::g.trail.count; }

// The values of x's domain in increasing order.
inline std::vector<int> valuesOf(const CSint* x) {
  std::vector<int> values;
  for (int64_t v = x->min; v <= x->max; ++v) {
    if (tarn::domainContains(x, static_cast<int32_t>(v))) {
      values.push_back(static_cast<int>(v));
    }
  }
  return values;
}

// The domains of several variables, for comparing whole states.
inline std::vector<std::vector<int>> stateOf(CSint* const* vars, int n) {
  std::vector<std::vector<int>> state;
  for (int i = 0; i < n; ++i) state.push_back(valuesOf(vars[i]));
  return state;
}

// The current values of instantiated variables.
inline std::vector<int> valuesNow(CSint* const* vars, int n) {
  std::vector<int> values;
  for (int i = 0; i < n; ++i) values.push_back(vars[i]->min);
  return values;
}

// Index selection: the first free variable, or -1 when all are fixed.
inline int firstFreeIndex(CSint** vars, int size) {
  for (int i = 0; i < size; ++i) {
    if (cs_isFree(vars[i])) return i;
  }
  return -1;
}

inline std::string statsText() {
  char buffer[256] = {};
  FILE* f = fmemopen(buffer, sizeof buffer - 1, "w");
  cs_fprintStats(f);
  std::fclose(f);
  return buffer;
}
