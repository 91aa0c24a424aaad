// The scored searches: values ordered by a host score, over an array
// (cs_searchCriteria) or a matrix (cs_searchMatrix), with their limits,
// their counts and what they leave behind.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/fixture.h"
#include "search/helpers.h"

namespace {

// The selection of the criteria tests: the first free variable, noting the
// value of vars[0] every time it is called with vars[0] fixed.
std::vector<int> firstTried;
int firstFreeNotingFirst(CSint** vars, int size) {
  // x is still free when the search picks x itself, so that call adds nothing. In the trees of
  // everyValueFails, fixing x leads to one further selection before both attempts below it fail,
  // which puts each tried value of x in the list once.
  if (cs_isInstantiated(vars[0])) firstTried.push_back(vars[0]->min);
  return firstFreeIndex(vars, size);
}

// Scores of vars[0]'s values; every other variable scores 0.
std::set<int> scoredIndices;
// Counts the scores asked for index 0; calls for other indices show up in scoredIndices but not
// here.
int scoreCalls;
// The index is noted before the early return, so scoredIndices also shows which other variables
// were scored. score is a plain function pointer, so the lambdas passed in must not capture
// anything.
int scoreOf(int index, int value, int (*score)(int)) {
  scoredIndices.insert(index);
  if (index != 0) return 0;
  ++scoreCalls;
  return score(value);
}
int same(int i, int v) { return scoreOf(i, v, [](int) { return 0; }); }
// The smallest score wins, so negating the value turns the order round: 7 scores -7 and goes
// before 5 with -5.
int larger(int i, int v) { return scoreOf(i, v, [](int a) { return -a; }); }
// 5 scores 0 and goes first; 1, 3 and 7 tie at 1 and follow by value, giving 5, 1, 3, 7.
int fiveFirst(int i, int v) {
  return scoreOf(i, v, [](int a) { return a == 5 ? 0 : 1; });
}
int neverThree(int i, int v) {
  return scoreOf(i, v, [](int a) { return a == 3 ? INT_MAX : 0; });
}
int never(int i, int v) { return scoreOf(i, v, [](int) { return INT_MAX; }); }

// The criteria callbacks take no user data, so they report through the file-level variables above.
// Those outlive a single test and have to be reset in SetUp.
class CriteriaTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    firstTried.clear();
    scoredIndices.clear();
    scoreCalls = 0;
  }

  // x in {1, 3, 5, 7} followed by three pairwise different variables over
  // {0, 1}: every value of x is tried, each subtree failing in two attempts.
  std::vector<CSint*> everyValueFails() {
    int values[] = {1, 3, 5, 7};
    std::vector<CSint*> vars = {cs_createCSintFromDomain(values, 4)};
    for (int i = 0; i < 3; ++i) vars.push_back(cs_createCSint(0, 1));
    // The pairs start at index 1: x takes part in no constraint, so the subtree below it fails in
    // the same way whatever value it has.
    for (int i = 1; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) EXPECT_TRUE(cs_Neq(vars[i], vars[j]));
    }
    return vars;
  }
};

// The counts follow from the tree. Each tried x costs one choice point plus two failing attempts
// on the next variable, so four values give 4 * 2 = 8 failures and 4 + 8 = 12 choice points. With
// 3 scored INT_MAX, three values give 6 failures and 9 choice points, and the extra failing
// attempt makes 7 and 10. With all four at INT_MAX there are four such attempts and x is never
// fixed.
TEST_F(CriteriaTest, ValuesAreTriedBySmallestScoreThenSmallestValue) {
  std::vector<CSint*> v = everyValueFails();
  const auto entry = stateOf(v.data(), 4);
  const struct {
    CScriteria criteria;
    std::vector<int> order;
    int fails;
    int choicePoints;
  } cases[] = {
      {same, {1, 3, 5, 7}, 8, 12},
      {larger, {7, 5, 3, 1}, 8, 12},
      {fiveFirst, {5, 1, 3, 7}, 8, 12},
      // A value scored INT_MAX is never chosen: the pass that finds nothing
      // else attempts a value outside the domain, which fails.
      {neverThree, {1, 5, 7}, 7, 10},
      {never, {}, 4, 4},
  };
  // The cases share one set of variables, so the checks for level 0 and the entry state also
  // ensure that the next case starts from the same domains.
  for (const auto& c : cases) {
    firstTried.clear();
    EXPECT_FALSE(cs_searchCriteria(v.data(), 4, firstFreeNotingFirst, c.criteria));
    EXPECT_EQ(firstTried, c.order);
    EXPECT_EQ(cs_getNbFails(), c.fails);
    EXPECT_EQ(cs_getNbChoicePoints(), c.choicePoints);
    EXPECT_EQ(contextLevel(), 0);
    EXPECT_EQ(stateOf(v.data(), 4), entry);
  }
}

TEST_F(CriteriaTest, ScoresAreAskedAgainInEveryPassForUntriedValuesOnly) {
  std::vector<CSint*> v = everyValueFails();
  EXPECT_FALSE(cs_searchCriteria(v.data(), 4, firstFreeNotingFirst, same));
  // One pass per value of x, each scoring what is still untried: 10 calls in all.
  EXPECT_EQ(scoreCalls, 4 + 3 + 2 + 1);
  // Indices 2 and 3 are missing because fixing variable 1 to 0 leaves both of them only the value
  // 1, which fails before either is selected.
  EXPECT_EQ(scoredIndices, (std::set<int>{0, 1}));
}

// The third failure comes at x = 3 with the next variable at 0. The five choice points are x = 1,
// its two attempts, x = 3 and one attempt. Stopping at the limit leaves the levels of x and of
// that variable open, hence level 2.
TEST_F(CriteriaTest, FailureLimit) {
  std::vector<CSint*> v = everyValueFails();
  EXPECT_FALSE(cs_searchCriteriaFail(v.data(), 4, firstFreeNotingFirst, same, 3));
  EXPECT_EQ(cs_getNbFails(), 3);
  EXPECT_EQ(cs_getNbChoicePoints(), 5);
  EXPECT_EQ(firstTried, (std::vector<int>{1, 3}));
  EXPECT_EQ(contextLevel(), 2);
}

TEST_F(CriteriaTest, SolutionIsLeftInPlace) {
  std::vector<CSint*> v;
  for (int i = 0; i < 3; ++i) v.push_back(cs_createCSint(0, 2));
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) ASSERT_TRUE(cs_Neq(v[i], v[j]));
  }
  // Larger values first on every variable: the largest permutation.
  auto largerFirst = [](int, int value) { return -value; };
  EXPECT_TRUE(cs_searchCriteria(v.data(), 3, firstFreeIndex, largerFirst));
  EXPECT_EQ(valuesNow(v.data(), 3), (std::vector<int>{2, 1, 0}));
  // Two choices suffice: 2 and then 1 leave 0 for the last variable by propagation, so it opens no
  // level.
  EXPECT_EQ(contextLevel(), 2);
  EXPECT_EQ(cs_getNbFails(), 0);
}

// INT_MIN has no smaller int that could stand for a value outside the domain. The three passes
// must still fail one by one, and the domain must come back whole.
TEST_F(CriteriaTest, NoValueBelowTheSmallestInt) {
  CSint* vars[] = {cs_createCSint(INT_MIN, INT_MIN + 2)};
  EXPECT_FALSE(cs_searchCriteria(vars, 1, firstFreeIndex, never));
  EXPECT_EQ(cs_getNbFails(), 3);
  EXPECT_EQ(valuesOf(vars[0]), (std::vector<int>{INT_MIN, INT_MIN + 1, INT_MIN + 2}));
}

int noMemCalls;
void countNoMem(CSint*, void*) { ++noMemCalls; }

TEST_F(CriteriaTest, UntriedBitmapWithoutMemory) {
  std::vector<CSint*> v = everyValueFails();
  cs_setErrHandler(CS_ERR_NO_MEM, countNoMem, nullptr);
  noMemCalls = 0;
  tarn::failAllocationAt(1);  // the bitmap, record and bits in one block
  EXPECT_FALSE(cs_searchCriteria(v.data(), 4, firstFreeIndex, same));
  tarn::failAllocationAt(0);
  EXPECT_EQ(noMemCalls, 1);
  EXPECT_EQ(cs_getNbChoicePoints(), 0);
  EXPECT_EQ(contextLevel(), 0);
}

// --- matrix search ----------------------------------------------------------

std::vector<std::string> calls;

bool rowIsFree(CSint** row, int cols) {
  for (int j = 0; j < cols; ++j) {
    if (cs_isFree(row[j])) return true;
  }
  return false;
}

int firstFreeRow(CSint*** matrix, int rows, int cols) {
  for (int r = 0; r < rows; ++r) {
    if (rowIsFree(matrix[r], cols)) return r;
  }
  return -1;
}

int firstFreeCol(int, CSint** row, int cols) { return firstFreeIndex(row, cols); }

// Offers the rows in turn, whether or not they have anything left.
int nextRow;
// Returns -1 once no row has a free cell; without that check the rows would be offered round and
// round. Otherwise it returns nextRow even if that row is fully fixed, which makes the search ask
// for a column in vain.
int rowsInTurn(CSint*** matrix, int rows, int cols) {
  int r = firstFreeRow(matrix, rows, cols) < 0 ? -1 : nextRow;
  nextRow = (nextRow + 1) % rows;
  calls.push_back("row " + std::to_string(r));
  return r;
}

int firstFreeColNoted(int row, CSint** vars, int cols) {
  int j = firstFreeIndex(vars, cols);
  calls.push_back("col " + std::to_string(row) + "," + std::to_string(j));
  return j;
}

// All values tie, so the smallest one is tried first.
int noScore(int, int, int) { return 0; }

class MatrixTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    calls.clear();
    nextRow = 0;
  }

  // A rows x cols matrix over lo..hi whose rows and columns are pairwise
  // different.
  void latin(int rows, int cols, int lo, int hi) {
    cells.assign(rows, std::vector<CSint*>(cols));
    for (auto& row : cells) {
      for (auto& cell : row) cell = cs_createCSint(lo, hi);
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // This loop pairs a cell with those to its right and the next one with those below it, so
        // each pair is posted once.
        for (int k = c + 1; k < cols; ++k) EXPECT_TRUE(cs_Neq(cells[r][c], cells[r][k]));
        for (int k = r + 1; k < rows; ++k) EXPECT_TRUE(cs_Neq(cells[r][c], cells[k][c]));
      }
    }
    // The pointers lead into the buffers of the inner vectors, so they are collected after cells
    // is filled and hold only until cells is assigned again.
    rowPointers.clear();
    for (auto& row : cells) rowPointers.push_back(row.data());
  }

  std::vector<std::vector<int>> values() const {
    std::vector<std::vector<int>> result;
    for (const auto& row : cells) {
      result.push_back(valuesNow(row.data(), static_cast<int>(row.size())));
    }
    return result;
  }

  std::vector<std::vector<CSint*>> cells;
  std::vector<CSint**> rowPointers;
};

// Choosing 0 and then 1 in row 0 leaves 2 for its last cell. Row 1 may then start with 1 or 2 and
// prefers 2, which fixes every remaining cell. That makes three choices and three open levels.
TEST_F(MatrixTest, LabelsRowByRowWithScoresPerCell) {
  latin(3, 3, 0, 2);
  // Row 1 prefers larger values, the others smaller ones.
  auto score = [](int row, int, int value) { return row == 1 ? -value : 0; };
  EXPECT_TRUE(cs_searchMatrix(rowPointers.data(), 3, 3, firstFreeRow,
                              firstFreeCol, score));
  EXPECT_EQ(values(), (std::vector<std::vector<int>>{{0, 1, 2}, {2, 0, 1}, {1, 2, 0}}));
  EXPECT_EQ(cs_getNbChoicePoints(), 3);  // the rest follows by propagation
  EXPECT_EQ(cs_getNbFails(), 0);
  EXPECT_EQ(contextLevel(), 3);
}

// Rows 0 and 1 have no free cell, so their column call gives -1 and the next row is asked for. In
// row 2, a = 0 forces b = 1, after which the row selection answers -1 and the search succeeds with
// one level open.
TEST_F(MatrixTest, AnotherRowIsAskedForOnlyWhenTheRowHasNothingLeft) {
  CSint* a = cs_createCSint(0, 1);
  CSint* b = cs_createCSint(0, 1);
  ASSERT_TRUE(cs_Neq(a, b));
  CSint* fixedRow[] = {CSINT(4), CSINT(5)};
  CSint* otherFixedRow[] = {CSINT(6), CSINT(7)};
  CSint* freeRow[] = {a, b};
  CSint** matrix[] = {fixedRow, otherFixedRow, freeRow};
  EXPECT_TRUE(cs_searchMatrix(matrix, 3, 2, rowsInTurn, firstFreeColNoted, noScore));
  EXPECT_EQ(calls, (std::vector<std::string>{"row 0", "col 0,-1", "row 1", "col 1,-1",
                                             "row 2", "col 2,0", "row -1"}));
  EXPECT_EQ(valuesNow(freeRow, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(contextLevel(), 1);
}

TEST_F(MatrixTest, FailureLimitAndExhaustion) {
  latin(1, 3, 0, 1);  // three pairwise different cells over two values
  const auto entry = stateOf(cells[0].data(), 3);
  EXPECT_FALSE(cs_searchMatrixFail(rowPointers.data(), 1, 3, firstFreeRow,
                                   firstFreeCol, noScore, 1));
  EXPECT_EQ(cs_getNbFails(), 1);
  EXPECT_EQ(cs_getNbChoicePoints(), 1);
  EXPECT_EQ(contextLevel(), 1);
  // The limited search stopped with its level still open; undoing it gives the next search the
  // full domains, so that it can fail on both values of the first cell and end in the entry state.
  cs_restoreAll();

  EXPECT_FALSE(cs_searchMatrix(rowPointers.data(), 1, 3, firstFreeRow,
                               firstFreeCol, noScore));
  EXPECT_EQ(cs_getNbFails(), 2);
  EXPECT_EQ(cs_getNbChoicePoints(), 2);
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(stateOf(cells[0].data(), 3), entry);
}

// The first row selection already returns -1, so the search succeeds without opening a level or
// counting a choice point.
TEST_F(MatrixTest, NoRowLeftIsASolution) {
  CSint* row[] = {CSINT(1)};
  CSint** matrix[] = {row};
  EXPECT_TRUE(cs_searchMatrix(matrix, 1, 1, firstFreeRow, firstFreeCol, noScore));
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(cs_getNbChoicePoints(), 0);
}

}  // namespace
