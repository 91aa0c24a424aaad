// Every solution cs_findAll reports over the given variables, in its order,
// for tests that compare them with the solutions a relation has.
#pragma once

#include <vector>

#include "tarn.h"

namespace solutions {

using Tuple = std::vector<int>;

inline std::vector<Tuple>& found() {
  static std::vector<Tuple> tuples;
  return tuples;
}

inline void record(CSint** vars, int size) {
  Tuple t;
  for (int i = 0; i < size; i++) t.push_back(cs_getValue(vars[i]));
  found().push_back(t);
}

// The solutions over vars, searched inside a context of its own.
inline std::vector<Tuple> of(std::vector<CSint*> vars) {
  found().clear();
  cs_saveContext();
  cs_findAll(vars.data(), static_cast<int>(vars.size()), cs_findFreeVar, record);
  cs_restoreContext();
  return found();
}

}  // namespace solutions
