// Solutions of the current store, as cs_findAll reports them and as brute
// force over the current domains finds them, for tests that compare the two
// after contexts were accepted and restored.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "tarn.h"

namespace accepted {

using Tuple = std::vector<int>;

inline std::vector<Tuple>*& found() {
  static std::vector<Tuple>* list = nullptr;
  return list;
}

inline void record(CSint** vars, int size) {
  Tuple t;
  for (int i = 0; i < size; i++) t.push_back(cs_getMin(vars[i]));
  found()->push_back(t);
}

// What cs_findAll reports over vars, sorted; the store is left as it was.
inline std::vector<Tuple> reported(std::vector<CSint*> vars) {
  std::vector<Tuple> list;
  found() = &list;
  cs_saveContext();
  cs_findAll(vars.data(), static_cast<int>(vars.size()), cs_findFreeVar, record);
  cs_restoreContext();
  found() = nullptr;
  std::sort(list.begin(), list.end());
  return list;
}

// Every tuple of the vars' current domains that satisfies relation, sorted.
inline std::vector<Tuple> expected(const std::vector<CSint*>& vars,
                                   const std::function<bool(const Tuple&)>& relation) {
  std::vector<Tuple> list{{}};
  for (CSint* v : vars) {
    std::vector<Tuple> longer;
    for (const Tuple& t : list)
      for (int a = cs_getMin(v);; a = cs_getNextValue(v, a)) {
        Tuple u = t;
        u.push_back(a);
        longer.push_back(u);
        if (a >= cs_getMax(v)) break;
      }
    list = longer;
  }
  std::erase_if(list, [&](const Tuple& t) { return !relation(t); });
  return list;
}

}  // namespace accepted

namespace accepted {

// A narrowing by one of the relations with a constant.
struct Narrowing {
  int var;    // index into the variables
  int op;     // 0 EQ, 1 NEQ, 2 LE, 3 GE
  int value;
};

inline bool apply(CSint** vars, const Narrowing& n) {
  CSint* v = vars[n.var];
  switch (n.op) {
    case 0: return cs_EQ(v, n.value);
    case 1: return cs_NEQ(v, n.value);
    case 2: return cs_LE(v, n.value);
    default: return cs_GE(v, n.value);
  }
}

// Variables over domains; save (A); the outer narrowings; save (C);
// define; the inner narrowings; accept; restore (A). The defined variable,
// or null when a step failed.
inline CSint* acceptedPosting(std::vector<CSint*>& vars, const std::vector<std::vector<int>>& domains,
                              const std::vector<Narrowing>& outer,
                              const std::function<CSint*(CSint**)>& define,
                              const std::vector<Narrowing>& inner) {
  vars.reserve(domains.size() + 1);  // the defined one is added later
  for (std::vector<int> d : domains)
    vars.push_back(cs_createCSintFromDomain(d.data(), static_cast<int>(d.size())));
  cs_saveContext();
  for (const Narrowing& n : outer)
    if (!apply(vars.data(), n)) return nullptr;
  cs_saveContext();
  CSint* r = define(vars.data());
  if (!r) return nullptr;
  for (const Narrowing& n : inner)
    if (!apply(vars.data(), n)) return nullptr;
  cs_acceptContext();
  cs_restoreContext();
  return r;
}

// On a fresh solver, the accepted posting above; then cs_findAll over the
// variables and the defined one must report exactly the tuples of the
// domains left that satisfy relation (the defined value last). A step that
// fails ends the case with nothing checked. The variables' array lives
// until the solver ends, so that a posting may keep it.
inline void checkAcceptedPosting(const std::vector<std::vector<int>>& domains,
                                 const std::vector<Narrowing>& outer,
                                 const std::function<CSint*(CSint**)>& define,
                                 const std::vector<Narrowing>& inner,
                                 const std::function<bool(const Tuple&)>& relation) {
  cs_end();
  cs_init();
  std::vector<CSint*> vars;
  if (CSint* r = acceptedPosting(vars, domains, outer, define, inner)) {
    vars.push_back(r);
    EXPECT_EQ(reported(vars), expected(vars, relation));
  }
  cs_end();
  cs_init();
}

// Random outer and inner narrowings over the values of domains, for
// checkAcceptedPosting.
template <typename Random>
std::vector<Narrowing> randomNarrowings(Random& random, const std::vector<std::vector<int>>& domains,
                                        int count) {
  std::vector<Narrowing> list;
  for (int i = 0; i < count; i++) {
    int var = static_cast<int>(random() % domains.size());
    const std::vector<int>& d = domains[var];
    list.push_back({var, static_cast<int>(random() % 4), d[random() % d.size()]});
  }
  return list;
}

}  // namespace accepted
