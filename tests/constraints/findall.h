// Solutions of the store over a few variables, as cs_findAll reports them
// and as plain enumeration of the current domains finds them, for tests
// that compare the two after contexts were accepted and restored.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "tarn.h"

namespace findall {

using Values = std::vector<int>;

// Every solution cs_findAll reports over vars, sorted; the store is left as
// it was.
inline std::vector<Values> reported(std::vector<CSint*> vars) {
  static std::vector<Values>* sink;
  std::vector<Values> found;
  sink = &found;
  cs_saveContext();
  cs_findAll(vars.data(), static_cast<int>(vars.size()), cs_findFreeVar, [](CSint** v, int n) {
    Values s;
    for (int i = 0; i < n; i++) s.push_back(cs_getValue(v[i]));
    sink->push_back(s);
  });
  cs_restoreContext();
  std::sort(found.begin(), found.end());
  return found;
}

// Every assignment of the current domains of vars that satisfies relation,
// in increasing order.
inline std::vector<Values> expected(const std::vector<CSint*>& vars,
                                    const std::function<bool(const Values&)>& relation) {
  std::vector<Values> out;
  Values a(vars.size());
  std::function<void(size_t)> walk = [&](size_t i) {
    if (i == vars.size()) {
      if (relation(a)) out.push_back(a);
      return;
    }
    for (int v = cs_getMin(vars[i]);; v = cs_getNextValue(vars[i], v)) {
      a[i] = v;
      walk(i + 1);
      if (v >= cs_getMax(vars[i])) break;
    }
  };
  walk(0);
  return out;
}

}  // namespace findall
