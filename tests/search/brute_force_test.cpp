// Every search against enumeration: random small models (holes, negative
// values and singletons in the domains, order relations, equality and
// disequality between variables) are solved by brute force and by each
// search, which must find the same solutions in the order their value
// ordering implies, and must leave the store exactly as they found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"

namespace {

using Solutions = std::vector<std::vector<int>>;
Solutions reported;
void record(CSint** vars, int size) { reported.push_back(valuesNow(vars, size)); }

enum RelationKind { NEQ, LE, LT, EQ };
struct Relation {
  RelationKind kind;
  int first;   // variable index
  int second;  // another variable index
};

bool holds(const Relation& r, const std::vector<int>& values) {
  int a = values[r.first];
  int b = values[r.second];
  switch (r.kind) {
    case NEQ: return a != b;
    case LE: return a <= b;
    case LT: return a < b;
    case EQ: return a == b;
  }
  return false;
}

CSbool post(const Relation& r, const std::vector<CSint*>& vars) {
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

struct Model {
  std::vector<std::vector<int>> domains;
  std::vector<Relation> relations;
};

Model randomModel(std::mt19937& random) {
  Model m;
  const int n = 2 + static_cast<int>(random() % 3);
  for (int i = 0; i < n; ++i) {
    std::vector<int> domain;
    for (int v = -2; v <= 3; ++v) {
      if (random() % 5 < 3) domain.push_back(v);
    }
    if (domain.empty()) domain.push_back(static_cast<int>(random() % 6) - 2);
    m.domains.push_back(domain);
  }
  const int relations = 1 + static_cast<int>(random() % 4);
  for (int k = 0; k < relations; ++k) {
    int first = static_cast<int>(random() % n);
    int second = (first + 1 + static_cast<int>(random() % (n - 1))) % n;
    m.relations.push_back({static_cast<RelationKind>(random() % 4), first, second});
  }
  return m;
}

// Every solution, in lexicographic order.
Solutions enumerate(const Model& m) {
  Solutions all;
  std::vector<int> values(m.domains.size());
  std::vector<size_t> at(m.domains.size(), 0);
  for (;;) {
    for (size_t i = 0; i < values.size(); ++i) values[i] = m.domains[i][at[i]];
    bool ok = std::all_of(m.relations.begin(), m.relations.end(),
                          [&](const Relation& r) { return holds(r, values); });
    if (ok) all.push_back(values);
    size_t i = values.size();
    while (i > 0 && ++at[i - 1] == m.domains[i - 1].size()) at[--i] = 0;
    if (i == 0) return all;
  }
}

int largerFirst(int, int value) { return -value; }

class BruteForceTest : public SolverFixture {};

TEST_F(BruteForceTest, SearchesAgreeWithEnumeration) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const Model m = randomModel(random);
    const Solutions expected = enumerate(m);
    const int start = cs_saveContext();
    std::vector<CSint*> vars;
    for (auto domain : m.domains) {
      vars.push_back(cs_createCSintFromDomain(domain.data(), static_cast<int>(domain.size())));
    }
    bool consistent = true;
    for (const Relation& r : m.relations) consistent = consistent && post(r, vars);
    if (!consistent) {
      EXPECT_TRUE(expected.empty()) << "round " << round;
      cs_restoreContextUntil(start);
      continue;
    }
    const int n = static_cast<int>(vars.size());
    const auto entry = stateOf(vars.data(), n);
    const int height = trailHeight();
    auto unchanged = [&] {
      EXPECT_EQ(stateOf(vars.data(), n), entry) << "round " << round;
      EXPECT_EQ(contextLevel(), start);
      EXPECT_EQ(trailHeight(), height);
    };

    for (CSfindFreeVar select : {cs_findFreeVar, cs_findFreeVarNbElements,
                                 cs_findFreeVarNbElementsMin,
                                 cs_findFreeVarNbConstraints, cs_findFreeVarMinValue}) {
      reported.clear();
      EXPECT_EQ(cs_findAll(vars.data(), n, select, record), !expected.empty());
      if (select == cs_findFreeVar) {
        EXPECT_EQ(reported, expected) << "round " << round;
      } else {
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, expected) << "round " << round;
      }
      unchanged();
    }

    // The first solution found is the smallest; with larger values first it
    // is the largest. Restoring one context per level undoes it.
    EXPECT_EQ(cs_search(vars.data(), n, cs_findFreeVar), !expected.empty());
    if (!expected.empty()) {
      EXPECT_EQ(valuesNow(vars.data(), n), expected.front());
    }
    while (contextLevel() > start) cs_restoreContext();
    unchanged();

    EXPECT_EQ(cs_searchCriteria(vars.data(), n, firstFreeIndex, largerFirst),
              !expected.empty());
    if (!expected.empty()) {
      EXPECT_EQ(valuesNow(vars.data(), n), expected.back());
    }
    cs_restoreContextUntil(start + 1);
    unchanged();

    cs_restoreContextUntil(start);
  }
}

}  // namespace
