// The pattern of a posting accepted inside a context whose enclosing
// context is then restored, with the solutions left compared through
// findall.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "constraints/findall.h"
#include "tarn.h"

namespace accepted {

using Tuple = findall::Values;
using findall::expected;
using findall::reported;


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
