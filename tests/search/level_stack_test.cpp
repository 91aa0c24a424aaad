// The drivers keep their levels on an explicit stack. They must make the
// calls, counts and context moves of the plain recursive description, in
// the same order: a reference written as that recursion, over the public
// interface, runs on the same random models (with cancellation and failure
// limits) and both traces are compared. Then depths no C stack would hold.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/solver.h"
#include "search/helpers.h"

namespace {

std::string trace;       // every callback, in call order, with the state seen
int cancelAt = -1;       // the selection call that cancels the search
int selections = 0;      // selection calls so far
CSint** model = nullptr; // the variables, for the state text
int modelSize = 0;

std::string state() {
  std::string s;
  for (int i = 0; i < modelSize; i++) s += domainText(model[i]) + " ";
  return s + "@" + std::to_string(contextLevel());
}

void selected() {
  if (selections++ == cancelAt) cs_cancelSearch();
}

CSint* fewestValues(CSint** vars, int size) {
  trace += "select " + state() + "\n";
  selected();
  return cs_findFreeVarNbElements(vars, size);
}

CSint* firstFree(CSint** vars, int size) {
  selected();
  return cs_findFreeVar(vars, size);
}

int fewestValuesIndex(CSint** vars, int size) {
  trace += "index " + state() + "\n";
  selected();
  CSint* x = cs_findFreeVarNbElements(vars, size);
  for (int i = 0; i < size; i++)
    if (vars[i] == x) return i;
  return -1;
}

int criteria(int index, int value) {
  trace += "score " + std::to_string(index) + " " + std::to_string(value) + "\n";
  if ((index + value) % 5 == 4) return INT_MAX;
  return (value * 7 + index * 3) % 4;
}

void found(CSint** vars, int size) {
  trace += "found " + state() + "\n";
  (void)vars, (void)size;
}

// --- the reference: the recursive description ------------------------------

int fails, choicePoints;  // the reference's own counters
bool cancelled() { return tarn::g.searchCancelled; }
bool save() {
  int level = contextLevel();
  return cs_saveContext() > level;
}
bool refLimit(int maxFails) { return maxFails > 0 && fails >= maxFails; }

bool refSearch(CSint** vars, int size, CSfindFreeVar select, int maxFails) {
  CSint* x = select(vars, size);
  if (!x) return true;
  std::vector<int> values = valuesOf(x);
  if (!save()) return false;
  for (size_t k = 0;; k++) {
    choicePoints++;
    if (cancelled()) return false;
    if (cs_EQ(x, values[k])) {
      if (refSearch(vars, size, select, maxFails)) return true;
    } else {
      fails++;
    }
    if (refLimit(maxFails)) return false;
    if (k + 1 == values.size()) break;
    cs_restoreAndSaveContext();
  }
  cs_restoreContext();
  return false;
}

bool anyFound;
void refFindAll(CSint** vars, int size, CSfindFreeVar select) {
  CSint* x = select(vars, size);
  if (!x) {
    found(vars, size);
    anyFound = true;
    return;
  }
  std::vector<int> values = valuesOf(x);
  if (!save()) return;
  for (size_t k = 0;; k++) {
    choicePoints++;
    if (cancelled()) return;
    if (cs_EQ(x, values[k])) refFindAll(vars, size, select);
    else fails++;
    if (k + 1 == values.size()) break;
    cs_restoreAndSaveContext();
  }
  cs_restoreContext();
}

bool refCriteria(CSint** vars, int size, CSfindFreeVarIndex select, int maxFails) {
  int i = select(vars, size);
  if (i < 0) return true;
  CSint* x = vars[i];
  std::vector<int> untried = valuesOf(x);
  const int lo = cs_getMin(x);
  if (!save()) return false;
  const size_t passes = untried.size();
  for (size_t k = 0;; k++) {
    int best = INT_MAX;
    long long value = lo - 1LL;
    size_t at = untried.size();
    for (size_t u = 0; u < untried.size(); u++) {
      int s = criteria(i, untried[u]);
      if (s < best) best = s, value = untried[u], at = u;
    }
    if (at < untried.size()) untried.erase(untried.begin() + static_cast<long>(at));
    choicePoints++;
    if (cancelled()) return false;
    if (value >= INT_MIN && cs_EQ(x, static_cast<int>(value))) {
      if (refCriteria(vars, size, select, maxFails)) return true;
    } else {
      fails++;
    }
    if (refLimit(maxFails)) return false;
    if (k + 1 == passes) {
      cs_restoreContext();
      return false;
    }
    cs_restoreAndSaveContext();
  }
}

// --- the comparison ------------------------------------------------------------

// A random model: four variables over tiny domains with holes, and random
// disequalities and orderings between them.
std::vector<CSint*> buildModel(unsigned seed) {
  std::mt19937 rng(seed);
  const std::vector<std::vector<int>> domains = {
      {0, 1, 2}, {1, 3, 4}, {0, 2, 3, 5}, {2, 3}, {-1, 0, 1, 2, 3}, {4, 6}};
  std::vector<CSint*> v;
  for (int i = 0; i < 4; i++) v.push_back(fromValues(domains[rng() % domains.size()]));
  for (int c = 0; c < 3; c++) {
    CSint* a = v[rng() % 4];
    CSint* b = v[rng() % 4];
    if (a == b) continue;
    if (rng() % 2) cs_Neq(a, b);
    else cs_Le(a, b);
  }
  return v;
}

struct Outcome {
  int result;
  std::string trace;
  int fails, choicePoints, level;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "result " << o.result << ", fails " << o.fails << ", choice points "
             << o.choicePoints << ", level " << o.level << ", trace:\n" << o.trace;
}

enum Driver { SEARCH, SEARCH_FIRST_FREE, FIND_ALL, FIND_ALL_FIRST_FREE, CRITERIA };

Outcome run(Driver driver, unsigned seed, int cancel, int maxFails, bool reference) {
  cs_end();
  cs_init();
  // In a context: a posting that fails at level 0 would mark the store
  // failed, and the searches would not start.
  cs_saveContext();
  std::vector<CSint*> v = buildModel(seed);
  model = v.data();
  modelSize = 4;
  trace.clear();
  selections = 0;
  cancelAt = cancel;
  fails = choicePoints = 0;
  anyFound = false;
  tarn::g.searchCancelled = 0;
  int result = 0;
  CSfindFreeVar select = driver == SEARCH_FIRST_FREE || driver == FIND_ALL_FIRST_FREE
                             ? firstFree
                             : fewestValues;
  if (reference) {
    switch (driver) {
      case SEARCH: case SEARCH_FIRST_FREE:
        result = refSearch(v.data(), 4, select, maxFails);
        break;
      case FIND_ALL: case FIND_ALL_FIRST_FREE:
        refFindAll(v.data(), 4, select);
        result = anyFound;
        break;
      case CRITERIA: result = refCriteria(v.data(), 4, fewestValuesIndex, maxFails); break;
    }
  } else {
    switch (driver) {
      case SEARCH: case SEARCH_FIRST_FREE:
        result = cs_searchFail(v.data(), 4, select, maxFails);
        break;
      case FIND_ALL: case FIND_ALL_FIRST_FREE:
        result = cs_findAll(v.data(), 4, select, found);
        break;
      case CRITERIA:
        result = cs_searchCriteriaFail(v.data(), 4, fewestValuesIndex, criteria, maxFails);
        break;
    }
    fails = cs_getNbFails();
    choicePoints = cs_getNbChoicePoints();
  }
  Outcome o{result, trace + "end " + state(), fails, choicePoints, contextLevel()};
  EXPECT_EQ(tarn::g.levels.count, 0) << "every level record is given back";
  return o;
}

class LevelStackTest : public SolverFixture {};

}  // namespace

TEST_F(LevelStackTest, DriversMakeTheRecursionsMoves) {
  for (Driver driver : {SEARCH, SEARCH_FIRST_FREE, FIND_ALL, FIND_ALL_FIRST_FREE, CRITERIA}) {
    for (unsigned seed = 1; seed <= 60; seed++) {
      for (int cancel : {-1, 1, 3, 6}) {
        for (int maxFails : {0, 1, 3}) {
          if ((driver == FIND_ALL || driver == FIND_ALL_FIRST_FREE) && maxFails) continue;
          SCOPED_TRACE("driver " + std::to_string(driver) + ", seed " + std::to_string(seed) +
                       ", cancel " + std::to_string(cancel) + ", maxFails " +
                       std::to_string(maxFails));
          Outcome expected = run(driver, seed, cancel, maxFails, true);
          ASSERT_EQ(run(driver, seed, cancel, maxFails, false), expected);
        }
      }
    }
  }
}

// Deep searches: one level per variable, far beyond what recursion on the C
// stack would allow under the sanitizers, with the built-in first-free
// selection scanning on from the level below.
TEST_F(LevelStackTest, DepthIsBoundedByMemoryOnly) {
  const int n = 200000;
  CSint** x = cs_createCSintArray(n, 0, 1);
  ASSERT_TRUE(cs_search(x, n, cs_findFreeVar));
  EXPECT_EQ(contextLevel(), n);
  EXPECT_EQ(cs_getNbChoicePoints(), n);
  EXPECT_TRUE(cs_isInstantiated(x[n - 1]));
  EXPECT_EQ(tarn::g.levels.count, 0);
  cs_restoreAll();

  auto never = [](int, int) { return 0; };
  auto firstFreeIndex = [](CSint** vars, int size) {
    for (int i = 0; i < size; i++)
      if (cs_isFree(vars[i])) return i;
    return -1;
  };
  const int m = 3000;  // the host's selection scans from the start: quadratic
  ASSERT_TRUE(cs_searchCriteria(x, m, firstFreeIndex, never));
  EXPECT_EQ(contextLevel(), m);
  EXPECT_EQ(tarn::g.levels.count, 0);
  cs_restoreAll();
}

// The untried values of a scored level span the variable's bounds at the
// choice point, not its creation range: four variables of 2^31 - 1 values
// narrowed to four cost four tiny bitmaps per level, and the same values are
// tried in the same order.
TEST_F(LevelStackTest, UntriedValuesSpanTheBoundsAtTheChoicePoint) {
  std::vector<CSint*> v;
  for (int i = 0; i < 4; i++) {
    v.push_back(cs_createCSint(1, INT_MAX));
    ASSERT_TRUE(cs_LE(v[i], 4));
  }
  ASSERT_TRUE(cs_AllNeq(v.data(), 4));
  ASSERT_TRUE(cs_NEQ(v[0], 1));
  trace.clear();
  model = v.data();
  modelSize = 4;
  cancelAt = -1;
  auto larger = [](int, int value) { return -value; };
  ASSERT_TRUE(cs_searchCriteria(v.data(), 4, fewestValuesIndex, larger));
  EXPECT_EQ(valuesNow(v.data(), 4), (std::vector<int>{4, 3, 2, 1}));
}

// A host callback may start a search of its own: it stacks its levels above
// the running search's and gives them all back.
namespace {
std::vector<CSint*> inner;
int innerSolved = 0;
void searchInside(CSint**, int) {
  int level = cs_saveContext();
  innerSolved += cs_search(inner.data(), 3, cs_findFreeVar);
  cs_restoreContextUntil(level);
}
}  // namespace

TEST_F(LevelStackTest, CallbacksMaySearchInside) {
  std::vector<CSint*> outer = {cs_createCSint(0, 2), cs_createCSint(0, 2)};
  inner = {cs_createCSint(0, 1), cs_createCSint(0, 1), cs_createCSint(0, 1)};
  ASSERT_TRUE(cs_Neq(outer[0], outer[1]));
  innerSolved = 0;
  EXPECT_TRUE(cs_findAll(outer.data(), 2, cs_findFreeVar, searchInside));
  EXPECT_EQ(innerSolved, 6);
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(tarn::g.levels.count, 0);
  EXPECT_EQ(valuesOf(inner[2]), (std::vector<int>{0, 1}));
}
