// Branch and bound with restarts: the sequence of reported costs, the
// counters over all passes, and what each way out leaves on the context
// stack.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"

namespace {

struct Report {
  std::vector<int> values;  // the labelled variables
  int cost;                 // the cost's minimum
  bool costFixed;           // whether the cost was instantiated
};
std::vector<Report> reports;

void record(CSint** vars, int size, CSint* cost) {
  reports.push_back({valuesNow(vars, size), cs_getMin(cost), cs_isInstantiated(cost) != 0});
}

void recordThenCancel(CSint** vars, int size, CSint* cost) {
  record(vars, size, cost);
  cs_cancelSearch();
}

std::vector<int> costsReported() {
  std::vector<int> costs;
  for (const Report& r : reports) costs.push_back(r.cost);
  return costs;
}

class MinimizeTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    reports.clear();
    buildModel();
  }

  // u, v in {3, 5, 7} and cost in {1, 3, 5, 7} pairwise different, and
  // g1, g2, g3 in {0..2} pairwise different with every g <= cost. Labelled
  // in that order the solutions come with costs 7, 5 and 3; cost 1 leaves
  // three g's two values, which only labelling finds out.
  void buildModel() {
    int odd[] = {3, 5, 7};
    int costs[] = {1, 3, 5, 7};
    cost = cs_createCSintFromDomain(costs, 4);
    vars = {cs_createCSintFromDomain(odd, 3), cs_createCSintFromDomain(odd, 3), cost};
    for (int i = 0; i < 3; ++i) vars.push_back(cs_createCSint(0, 2));
    for (int i = 0; i < 3; ++i) {
      for (int j = i + 1; j < 3; ++j) {
        EXPECT_TRUE(cs_Neq(vars[i], vars[j]));
        EXPECT_TRUE(cs_Neq(vars[3 + i], vars[3 + j]));
      }
      EXPECT_TRUE(cs_Le(vars[3 + i], cost));
    }
  }

  // Counts of one search from the current state under cost < bound.
  struct Counts {
    int fails;
    int choicePoints;
  };
  Counts passUnder(int bound) {
    const int start = cs_saveContext();
    EXPECT_TRUE(cs_LT(cost, bound));
    cs_search(vars.data(), size(), cs_findFreeVar);
    Counts counts{cs_getNbFails(), cs_getNbChoicePoints()};
    cs_restoreContextUntil(start);
    return counts;
  }

  int size() const { return static_cast<int>(vars.size()); }

  CSint* cost;
  std::vector<CSint*> vars;
};

TEST_F(MinimizeTest, CostsDecreaseUntilTheLastPassIsExhausted) {
  const Counts first = passUnder(INT_MAX);
  Counts total = first;
  for (int bound : {7, 5, 3}) {
    Counts pass = passUnder(bound);
    total.fails += pass.fails;
    total.choicePoints += pass.choicePoints;
  }
  const int start = cs_saveContext();

  EXPECT_TRUE(cs_minimize(vars.data(), size(), cs_findFreeVar, cost, record));
  EXPECT_EQ(costsReported(), (std::vector<int>{7, 5, 3}));
  for (const Report& r : reports) {
    EXPECT_TRUE(r.costFixed);
    EXPECT_NE(r.values[0], r.values[1]);
    EXPECT_NE(r.values[0], r.cost);
    EXPECT_NE(r.values[1], r.cost);
  }
  EXPECT_EQ(cs_getNbFails(), total.fails);
  EXPECT_EQ(cs_getNbChoicePoints(), total.choicePoints);
  EXPECT_GT(total.choicePoints, first.choicePoints);
  // Back at the caller's level, under every bound posted.
  EXPECT_EQ(contextLevel(), start);
  EXPECT_EQ(valuesOf(cost), std::vector<int>{1});
  cs_restoreContextUntil(start);
  EXPECT_EQ(valuesOf(cost), (std::vector<int>{1, 3, 5, 7}));
}

TEST_F(MinimizeTest, CancelAfterTheFirstReport) {
  const Counts first = passUnder(INT_MAX);
  EXPECT_TRUE(cs_minimize(vars.data(), size(), cs_findFreeVar, cost, recordThenCancel));
  EXPECT_EQ(costsReported(), std::vector<int>{7});
  // The second pass stopped at its first attempt, under its root context.
  EXPECT_EQ(cs_getNbChoicePoints(), first.choicePoints + 1);
  EXPECT_EQ(contextLevel(), 1);
}

int selections;
CSint* cancelAtOnce(CSint** vars, int size) {
  ++selections;
  cs_cancelSearch();
  return cs_findFreeVar(vars, size);
}

TEST_F(MinimizeTest, CancelBeforeAnySolution) {
  selections = 0;
  EXPECT_FALSE(cs_minimize(vars.data(), size(), cancelAtOnce, cost, record));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(cs_getNbChoicePoints(), 1);
  EXPECT_EQ(contextLevel(), 2);  // the minimisation's own and the root's
}

TEST_F(MinimizeTest, NoSolution) {
  std::vector<CSint*> pigeons;
  for (int i = 0; i < 3; ++i) pigeons.push_back(cs_createCSint(0, 1));
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) ASSERT_TRUE(cs_Neq(pigeons[i], pigeons[j]));
  }
  const auto entry = stateOf(pigeons.data(), 3);
  EXPECT_FALSE(cs_minimize(pigeons.data(), 3, cs_findFreeVar, pigeons[0], record));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(cs_getNbFails(), 2);
  EXPECT_EQ(contextLevel(), 1);
  EXPECT_EQ(stateOf(pigeons.data(), 3), entry);
}

TEST_F(MinimizeTest, AFreeCostCountsAsItsMinimum) {
  CSint* x = cs_createCSint(0, 1);
  CSint* free = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Lt(x, free));
  CSint* labelled[] = {x};
  // x = 0 leaves the cost at {1..9}; cost < 1 would need x < 0.
  EXPECT_TRUE(cs_minimize(labelled, 1, cs_findFreeVar, free, record));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].cost, 1);
  EXPECT_FALSE(reports[0].costFixed);
  EXPECT_EQ(contextLevel(), 0);
}

TEST_F(MinimizeTest, PropagationAloneSolves) {
  CSint* fixed[] = {CSINT(4)};
  const int height = trailHeight();
  EXPECT_TRUE(cs_minimize(fixed, 1, cs_findFreeVar, fixed[0], record));
  EXPECT_EQ(costsReported(), std::vector<int>{4});
  EXPECT_EQ(cs_getNbChoicePoints(), 0);
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(trailHeight(), height);
}

}  // namespace
