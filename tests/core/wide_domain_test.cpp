// Domains of 2^31 values or more, up to the whole 32-bit range: true sizes
// for the library, a saturated count for the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/fixture.h"
#include "core/solver.h"

namespace {

class WideDomainTest : public SolverFixture {};

int solutionsSeen = 0;
void countSolutions(CSint**, int) { solutionsSeen++; }

}  // namespace

TEST_F(WideDomainTest, SizesBeyondIntMaxAreTrueInsideAndSaturatedOutside) {
  struct Case {
    int lo, hi;
    long long size;
  } cases[] = {
      {0, INT_MAX, 1LL << 31},
      {INT_MIN, INT_MAX, 1LL << 32},
      {INT_MIN, -1, 1LL << 31},
      {INT_MIN + 1, INT_MAX, (1LL << 32) - 1},
      {1, INT_MAX, (1LL << 31) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    CSint* v = cs_createCSint(c.lo, c.hi);
    EXPECT_EQ(v->nbElements, c.size);
    EXPECT_EQ(cs_getNbElements(v), c.size > INT_MAX ? INT_MAX : c.size);
    EXPECT_TRUE(cs_isFree(v));
    EXPECT_FALSE(cs_isInstantiated(v));
    cs_saveContext();
    ASSERT_TRUE(cs_GT(v, c.lo));
    EXPECT_EQ(v->nbElements, c.size - 1);
    ASSERT_TRUE(cs_LT(v, c.hi));
    EXPECT_EQ(v->nbElements, c.size - 2);
    ASSERT_TRUE(cs_NEQ(v, c.lo + 7));
    EXPECT_EQ(v->nbElements, c.size - 3);
    cs_restoreContext();
    EXPECT_EQ(v->nbElements, c.size);
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(v, c.hi - 1));
    EXPECT_EQ(v->nbElements, 1);
    cs_restoreContext();
  }
}

// The sum of two variables of 2^31 - 1 values has 2^32 - 3 values: free,
// fixed by a search, and narrowed without overflow.
TEST_F(WideDomainTest, SumOfTwoWideVariablesIsFreeAndSearchable) {
  CSint* x = cs_createCSint(INT_MIN, -2);
  CSint* y = cs_createCSint(1, INT_MAX);
  CSint* z = cs_Add(x, y);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->nbElements, (1LL << 32) - 3);
  EXPECT_EQ(cs_getNbElements(z), INT_MAX);
  EXPECT_TRUE(cs_isFree(z));
  CSint* vars[] = {z, x};
  cs_saveContext();
  ASSERT_TRUE(cs_search(vars, 2, cs_findFreeVarNbElements));
  EXPECT_FALSE(cs_isFree(z));
  EXPECT_EQ(cs_getValue(z), INT_MIN + 1);
  cs_restoreAll();
  cs_saveContext();
  EXPECT_TRUE(cs_EQ(z, 0));
  EXPECT_EQ(cs_getMin(x), -INT_MAX);
  EXPECT_EQ(cs_getMax(y), INT_MAX);
  cs_restoreContext();
  EXPECT_EQ(z->nbElements, (1LL << 32) - 3);
}

namespace {

using Runs = std::vector<std::pair<long long, long long>>;

// A model of a domain: the runs it started with, the values removed since,
// and the bounds in force.
struct Model {
  Runs initial;  // sorted, disjoint
  std::set<long long> removed;
  long long min, max;

  Runs runs() const {
    Runs out;
    for (auto [lo, hi] : initial) {
      lo = std::max(lo, min);
      hi = std::min(hi, max);
      for (auto it = removed.lower_bound(lo); lo <= hi; ++it) {
        long long end = (it == removed.end() || *it > hi) ? hi : *it - 1;
        if (lo <= end) out.push_back({lo, end});
        if (end == hi) break;
        lo = *it + 1;
      }
    }
    return out;
  }
  bool has(long long a) const {
    for (auto [lo, hi] : runs())
      if (lo <= a && a <= hi) return true;
    return false;
  }
  long long size() const {
    long long n = 0;
    for (auto [lo, hi] : runs()) n += hi - lo + 1;
    return n;
  }
  long long next(long long a) const {  // as cs_getNextValue
    if (a >= max) return INT_MAX;
    for (auto [lo, hi] : runs())
      if (hi > a) return std::max(lo, a + 1);
    return INT_MAX;
  }
  long long previous(long long a) const {  // as cs_getPreviousValue
    if (a <= min) return INT_MIN;
    Runs r = runs();
    for (auto it = r.rbegin(); it != r.rend(); ++it)
      if (it->first < a) return std::min(it->second, a - 1);
    return INT_MIN;
  }
  std::string text() const {
    Runs r = runs();
    if (size() == 1) return std::to_string(r[0].first);
    std::string s = "{";
    for (size_t i = 0; i < r.size(); i++) {
      auto [lo, hi] = r[i];
      if (i) s += ", ";
      s += std::to_string(lo);
      if (hi - lo >= 2) s += ".." + std::to_string(hi);
      if (hi - lo == 1) s += ", " + std::to_string(hi);
    }
    return s + "}";
  }
};

// What v must agree with: text, count, bounds, membership and neighbours at
// the probed points, the value list when short, and memory that follows the
// runs. "" when all agrees.
std::string agrees(CSint* v, const Model& m, const std::vector<long long>& probes) {
  if (domainText(v) != m.text()) return "text " + domainText(v) + " vs " + m.text();
  if (v->nbElements != m.size()) return "count " + std::to_string(v->nbElements);
  if (cs_getMin(v) != m.min || cs_getMax(v) != m.max) return "bounds";
  for (long long a : probes) {
    int p = static_cast<int>(a);
    if (static_cast<bool>(cs_isIn(v, p)) != m.has(a)) return "membership of " + std::to_string(a);
    if (cs_getNextValue(v, p) != m.next(a)) return "next of " + std::to_string(a);
    if (cs_getPreviousValue(v, p) != m.previous(a)) return "previous of " + std::to_string(a);
  }
  if (m.size() <= 64) {
    int* values = cs_getDomain(v);
    std::vector<long long> got(values, values + m.size()), want;
    cs_freeDomain(values);
    for (auto [lo, hi] : m.runs())
      for (long long a = lo; a <= hi; a++) want.push_back(a);
    if (got != want) return "cs_getDomain";
  }
  if (v->bits && v->bits->runs && v->bits->runCapacity > 64) return "runs kept: memory grew";
  return "";
}

// Random removals, bound moves and nested saves, restores and forgets of
// values near both ends and near 0 of a domain starting as initial, against
// the model; every narrowing that would empty the domain is skipped.
void walk(CSint* v, Model m, unsigned seed) {
  std::vector<long long> points;
  for (long long base : {(long long)INT_MIN, -4LL, (long long)INT_MAX - 8})
    for (long long a = base; a <= base + 8; a++) points.push_back(a);
  std::mt19937 random(seed);
  std::vector<Model> saved;
  std::string trace;
  for (int step = 0; step < 400; step++) {
    long long a = points[random() % points.size()];
    int op = static_cast<int>(random() % 7);
    Model next = m;
    if (op == 0 && saved.size() < 6) {
      cs_saveContext();
      saved.push_back(m);
      trace += "save; ";
      continue;
    }
    if (op == 1 && !saved.empty()) {
      cs_restoreContext();
      m = saved.back();
      saved.pop_back();
      trace += "restore; ";
    } else if (op == 2 && !saved.empty()) {
      cs_forgetSaveContext();
      saved.pop_back();
      trace += "forget; ";
    } else if (op >= 3) {
      if (op == 3) next.removed.insert(a);
      if (op == 4) next.min = std::max(m.min, a);
      if (op == 5) next.max = std::min(m.max, a);
      if (op == 6) next.min = std::max(m.min, a), next.max = std::min(m.max, a);
      Runs r = next.runs();
      if (r.empty()) continue;
      next.min = r.front().first;
      next.max = r.back().second;
      int p = static_cast<int>(a);
      bool kept = op == 3 ? cs_NEQ(v, p) : op == 4 ? cs_GE(v, p) : op == 5 ? cs_LE(v, p) : cs_EQ(v, p);
      trace += std::string(op == 3 ? "NEQ " : op == 4 ? "GE " : op == 5 ? "LE " : "EQ ") +
               std::to_string(a) + "; ";
      ASSERT_TRUE(kept) << trace;
      m = next;
    }
    std::string broken = agrees(v, m, points);
    ASSERT_EQ(broken, "") << trace;
  }
  while (!saved.empty()) {
    cs_restoreContext();
    m = saved.back();
    saved.pop_back();
  }
  ASSERT_EQ(agrees(v, m, points), "");
}

}  // namespace

// The whole 32-bit range with a few holes, removals, bound moves and
// restores: every query as on a model, memory for the runs only.
TEST_F(WideDomainTest, WholeRangeWithHolesAgreesWithAModel) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    CSint* v = cs_createCSint(INT_MIN, INT_MAX);
    walk(v, Model{{{INT_MIN, INT_MAX}}, {}, INT_MIN, INT_MAX}, seed);
  }
}

TEST_F(WideDomainTest, FewValuesOverAWideRangeAgreeWithAModel) {
  std::vector<int> values = {INT_MIN, INT_MIN + 2, INT_MIN + 3, INT_MIN + 4, -3, -2, 0, 2, 3,
                             INT_MAX - 5, INT_MAX - 1, INT_MAX, -3, 0};
  Runs runs = {{INT_MIN, INT_MIN}, {INT_MIN + 2LL, INT_MIN + 4LL}, {-3, -2}, {0, 0}, {2, 3},
               {INT_MAX - 5LL, INT_MAX - 5LL}, {INT_MAX - 1LL, INT_MAX}};
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    CSint* v = fromValues(values);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->bits->runCount, 7) << "the values' runs, not a bitmap";
    walk(v, Model{runs, {}, INT_MIN, INT_MAX}, seed);
  }
}

// Two values at a distance of 2^31: no bitmap over the distance, and text,
// value list and search skip the gap at once.
TEST_F(WideDomainTest, TwoFarValues) {
  CSint* v = fromValues({-1, INT_MAX});
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(domainText(v), "{-1, 2147483647}");
  EXPECT_EQ(cs_getNbElements(v), 2);
  int* values = cs_getDomain(v);
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(values[1], INT_MAX);
  cs_freeDomain(values);
  solutionsSeen = 0;
  CSint* vars[] = {v};
  cs_saveContext();
  EXPECT_TRUE(cs_findAll(vars, 1, cs_findFreeVar, countSolutions));
  cs_restoreAll();
  EXPECT_EQ(solutionsSeen, 2);
  cs_saveContext();
  EXPECT_TRUE(cs_GE(v, 0));
  EXPECT_EQ(domainText(v), "2147483647");
  cs_restoreContext();
  EXPECT_TRUE(cs_NEQ(v, -1));
  EXPECT_EQ(cs_getValue(v), INT_MAX);
}

// A sum with a fixed operand carries the holes of a wide operand over as
// runs, gap by gap.
TEST_F(WideDomainTest, SumOfAWideOperandCopiesItsGaps) {
  CSint* v = fromValues({INT_MIN, -1, 5, 6, 7, INT_MAX - 10});
  CSint* z = cs_Add(v, CSINT(10));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(domainText(z), "{-2147483638, 9, 15..17, 2147483647}");
  EXPECT_EQ(cs_getNbElements(z), 6);
  CSint* w = cs_Sub(CSINT(0), v);
  EXPECT_EQ(domainText(w), "{-2147483637, -7..-5, 1}") << "-INT_MIN is no 32-bit value";
  EXPECT_EQ(cs_getNbElements(w), 5);
}

// A removal that cannot grow the runs fails and leaves the domain as it was;
// restoring then undoes the removals that were made, without allocating.
TEST_F(WideDomainTest, MemoryExhaustionWhileRemovingFromAWideDomain) {
  forEachFailingAllocation([](std::uint64_t n) {
    CSint* v = cs_createCSint(INT_MIN, INT_MAX);
    cs_saveContext();
    bool failed;
    bool removed = failingAt(n, failed, [&] {
      for (int a : {-5, 5, 7, 100, -100, 3})
        if (!cs_NEQ(v, a)) return false;
      return true;
    });
    EXPECT_EQ(removed, !failed);
    EXPECT_EQ(cs_getErr(), failed ? CS_ERR_NO_MEM : CS_ERR_NONE);
    long long holes = 0;
    for (int a : {-5, 5, 7, 100, -100, 3}) holes += cs_isIn(v, a) ? 0 : 1;
    EXPECT_EQ(v->nbElements, (1LL << 32) - holes);
    cs_restoreContext();
    EXPECT_EQ(domainText(v), "{-2147483648..2147483647}");
    return failed;
  });
}

// Equality between wide sets with a few holes each makes them agree
// stretch by stretch, removing only the values that differ.
TEST_F(WideDomainTest, EqualityOfWideSets) {
  CSint* x = cs_createCSint(INT_MIN, INT_MAX);
  CSint* y = cs_createCSint(INT_MIN, INT_MAX);
  for (int a : {-7, 3, INT_MAX - 1}) ASSERT_TRUE(cs_NEQ(x, a));
  for (int a : {INT_MIN + 1, 0, 3}) ASSERT_TRUE(cs_NEQ(y, a));
  ASSERT_TRUE(cs_Eq(x, y));
  const char* both = "{-2147483648, -2147483646..-8, -6..-1, 1, 2, 4..2147483645, 2147483647}";
  EXPECT_EQ(domainText(x), both);
  EXPECT_EQ(domainText(y), both);
  EXPECT_EQ(x->nbElements, (1LL << 32) - 5);
  ASSERT_TRUE(cs_NEQ(y, 10));
  EXPECT_FALSE(cs_isIn(x, 10));
}

// The positions of an index over more than kDenseWidth variables form a
// set of the wide form holding exactly the positions found.
TEST_F(WideDomainTest, IndexOverAWideArray) {
  std::vector<CSint*> array(70000);
  for (size_t i = 0; i < array.size(); i++) array[i] = CSINT(0);
  array[5] = cs_createCSint(0, 1);
  array[69999] = CSINT(1);
  CSint* index = cs_Index(array.data(), static_cast<int>(array.size()), 1);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(domainText(index), "{5, 69999}");
  EXPECT_EQ(cs_getNbElements(index), 2);
  EXPECT_TRUE(cs_EQ(array[5], 0));
  EXPECT_EQ(domainText(index), "69999");
}
