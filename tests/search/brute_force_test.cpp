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
#include "search/random_models.h"

namespace {

Solutions reported;
void record(CSint** vars, int size) { reported.push_back(valuesNow(vars, size)); }

int largerFirst(int, int value) { return -value; }

class BruteForceTest : public SolverFixture {};

TEST_F(BruteForceTest, SearchesAgreeWithEnumeration) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const Model m = randomModel(random, 3, 4);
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
