// Small random models for the search tests, and their solutions by brute
// force: a few variables over holes, negative values and singletons in
// -2..3, and order relations, equality and disequality between them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "tarn.h"

using Solutions = std::vector<std::vector<int>>;

enum RelationKind { NEQ, LE, LT, EQ };
struct Relation {
  RelationKind kind;
  int first;   // variable index
  int second;  // another variable index
};

struct Model {
  std::vector<std::vector<int>> domains;  // holes, negatives, singletons
  std::vector<Relation> relations;
};

inline bool holds(const Relation& r, const std::vector<int>& values) {
  const int a = values[r.first], b = values[r.second];
  switch (r.kind) {
    case NEQ: return a != b;
    case LE: return a <= b;
    case LT: return a < b;
    case EQ: return a == b;
  }
  return false;
}

inline CSbool post(const Relation& r, const std::vector<CSint*>& vars) {
  CSint* a = vars[r.first];
  CSint* b = vars[r.second];
  switch (r.kind) {
    case NEQ: return cs_Neq(a, b);
    case LE: return cs_Le(a, b);
    case LT: return cs_Lt(a, b);
    case EQ: return cs_Eq(a, b);
  }
  return 0;
}

// 2 to variableSpread + 1 variables and 1 to relationSpread relations.
inline Model randomModel(std::mt19937& random, int variableSpread, int relationSpread) {
  Model m;
  const int n = 2 + static_cast<int>(random() % variableSpread);
  for (int i = 0; i < n; ++i) {
    std::vector<int> domain;
    for (int v = -2; v <= 3; ++v) {
      if (random() % 5 < 3) domain.push_back(v);
    }
    if (domain.empty()) domain.push_back(static_cast<int>(random() % 6) - 2);
    m.domains.push_back(domain);
  }
  const int relations = 1 + static_cast<int>(random() % relationSpread);
  for (int k = 0; k < relations; ++k) {
    const int first = static_cast<int>(random() % n);
    const int second = (first + 1 + static_cast<int>(random() % (n - 1))) % n;
    m.relations.push_back({static_cast<RelationKind>(random() % 4), first, second});
  }
  return m;
}

// Every solution, in lexicographic order.
inline Solutions enumerate(const Model& m) {
  Solutions all;
  std::vector<int> values(m.domains.size());
  std::vector<std::size_t> at(m.domains.size(), 0);
  for (;;) {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = m.domains[i][at[i]];
    if (std::all_of(m.relations.begin(), m.relations.end(),
                    [&](const Relation& r) { return holds(r, values); }))
      all.push_back(values);
    std::size_t i = values.size();
    while (i > 0 && ++at[i - 1] == m.domains[i - 1].size()) at[--i] = 0;
    if (i == 0) return all;
  }
}
