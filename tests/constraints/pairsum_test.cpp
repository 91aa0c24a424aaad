// Addition and subtraction: clamped arithmetic, the domain of the new
// variable, the bound and removal rules of the pair-sum constraint, labels,
// and memory exhaustion at every allocation of a posting.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/pairsum.h"
#include "core/fixture.h"
#include "core/propagate.h"
#include "core/solver.h"
#include "profiler/profiler.h"

namespace {

// A variable over the given values, or over [lo, hi] when values is empty.
struct Domain {
  int lo;
  int hi;
  std::vector<int> values;
};

CSint* make(const Domain& d) {
  if (d.values.empty()) return cs_createCSint(d.lo, d.hi);
  std::vector<int> values = d.values;
  return cs_createCSintFromDomain(values.data(), static_cast<int>(values.size()));
}

Domain of(std::vector<int> values) { return {0, 0, std::move(values)}; }
Domain range(int lo, int hi) { return {lo, hi, {}}; }


// What the bound rules reach at their fixpoint for z = x + sign * y (the
// arguments x, y, then z): every bound of each variable is within reach of
// the bounds of the other two. With all operands fixed, z is fixed too.
std::string boundsAgree(CSint** v, int sign) {
  CSint* z = v[2];
  std::int64_t lo[2], hi[2];
  for (int i = 0; i < 2; i++) {
    std::int64_t a = i == 0 ? 1 : sign;
    std::int64_t p = a * cs_getMin(v[i]), q = a * cs_getMax(v[i]);
    lo[i] = std::min(p, q);
    hi[i] = std::max(p, q);
  }
  if (cs_getMin(z) < lo[0] + lo[1] || cs_getMax(z) > hi[0] + hi[1])
    return "the result is wider than the operands' bounds allow";
  for (int i = 0; i < 2; i++) {
    if (lo[i] + hi[1 - i] < cs_getMin(z))
      return "operand " + std::to_string(i) + " keeps a bound below the result's min";
    if (hi[i] + lo[1 - i] > cs_getMax(z))
      return "operand " + std::to_string(i) + " keeps a bound above the result's max";
  }
  return "";
}

using PairSumTest = SolverFixture;

}  // namespace

TEST(ClampedArithmetic, SumsAndDifferencesSaturateAtTheIntegerRange) {
  struct Case {
    int p, q, sum, difference;
  } cases[] = {
      {3, 4, 7, -1},
      {INT_MAX, 1, INT_MAX, INT_MAX - 1},
      {INT_MAX, INT_MAX, INT_MAX, 0},
      {INT_MIN, -1, INT_MIN, INT_MIN + 1},
      {INT_MIN, INT_MIN, INT_MIN, 0},
      {INT_MAX, INT_MIN, -1, INT_MAX},
      {INT_MIN, INT_MAX, -1, INT_MIN},
      {INT_MAX - 5, 5, INT_MAX, INT_MAX - 10},
      {-5, INT_MAX, INT_MAX - 5, INT_MIN},
      {0, INT_MIN, INT_MIN, INT_MAX},
      {-1, INT_MIN, INT_MIN, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tarn::addClamped(c.p, c.q), c.sum) << c.p << " + " << c.q;
    EXPECT_EQ(tarn::subClamped(c.p, c.q), c.difference) << c.p << " - " << c.q;
  }
}

TEST_F(PairSumTest, ResultDomainAtCreation) {
  struct Case {
    const char* what;
    bool subtract;
    Domain x, y;
    const char* domain;  // as printed
    int nbElements;
    bool posted;
  } cases[] = {
      {"fixed sum", false, range(3, 3), range(4, 4), "7", 1, false},
      {"fixed difference", true, range(3, 3), range(4, 4), "-1", 1, false},
      {"holes of x shifted by fixed y", false, of({1, 3, 5}), range(10, 10),
       "{11, 13, 15}", 3, true},
      {"holes of y shifted by fixed x", false, range(10, 10), of({1, 3, 5}),
       "{11, 13, 15}", 3, true},
      {"holes of y mirrored", true, range(10, 10), of({1, 3, 5}), "{5, 7, 9}", 3,
       true},
      {"holes of x shifted back", true, of({1, 3, 5}), range(1, 1), "{0, 2, 4}",
       3, true},
      {"neither fixed", false, of({0, 2}), of({0, 2}), "{0..4}", 5, true},
      {"neither fixed, difference", true, of({0, 2, 7}), of({1, 4}), "{-4..6}", 11,
       true},
      {"no holes to copy", false, range(0, 10), range(2, 2), "{2..12}", 11, true},
      {"bounds clamped from above", false, range(1, INT_MAX), range(1, 10),
       "{2..2147483647}", INT_MAX - 1, true},
      {"bounds clamped from below", true, range(INT_MIN, -2), range(1, 5),
       "{-2147483648..-3}", INT_MAX - 1, true},
      // Only x = INT_MAX - 5 has a 32-bit sum: the result looks fixed, but
      // the constraint must still rule out the other values of x.
      {"clamped to a single value", false, range(INT_MAX - 5, INT_MAX),
       range(5, 5), "2147483647", 1, true},
      {"clamped to a single difference", true, range(INT_MIN, INT_MIN + 3),
       range(3, 3), "-2147483648", 1, true},
      // The hole at INT_MAX - 5 has INT_MAX as its exact image, and no value
      // of x sums to INT_MAX: the clamped bound moves in.
      {"hole imaged onto a clamped bound", false,
       of({INT_MAX - 10, INT_MAX - 9, INT_MAX - 8, INT_MAX - 7, INT_MAX - 6,
           INT_MAX - 4, INT_MAX}),
       range(5, 5), "{2147483642..2147483646}", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSint* x = make(c.x);
    CSint* y = make(c.y);
    CSint* z = c.subtract ? cs_Sub(x, y) : cs_Add(x, y);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(domainText(z), c.domain);
    EXPECT_EQ(cs_getNbElements(z), c.nbElements);
    EXPECT_EQ(cs_getNbConstraints(z), c.posted ? 1 : 0);
    EXPECT_EQ(cs_getNbConstraints(x), c.posted ? 1 : 0);
    EXPECT_TRUE(cs_isIn(z, cs_getMin(z)) && cs_isIn(z, cs_getMax(z)));
  }
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

TEST_F(PairSumTest, PostingAttachesToTheResultThenTheOperands) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  CSint* sum = cs_Add(x, y);
  CSint* difference = cs_Sub(x, y);
  tarn::Constraint* add = sum->attachments->constraint;
  tarn::Constraint* sub = difference->attachments->constraint;
  EXPECT_STREQ(add->info->kindName, "cs_Add");
  EXPECT_STREQ(sub->info->kindName, "cs_Sub");
  EXPECT_EQ(add->refcount, 3);
  EXPECT_EQ(add->info->refcount, 1);
  EXPECT_EQ(add->freeData, nullptr);
  EXPECT_EQ(add->flags, 0);
  // x's list runs newest first: the difference's attachment, then the sum's.
  EXPECT_EQ(x->attachments->constraint, sub);
  EXPECT_EQ(x->attachments->next->constraint, add);
  EXPECT_EQ(x->attachments->argument, -1);
  // A difference z = x - y is kept as x = z + y.
  auto* record = static_cast<CSint**>(sub->data);
  EXPECT_EQ(record[0], x);
  EXPECT_EQ(record[1], difference);
  EXPECT_EQ(record[2], y);
}

TEST_F(PairSumTest, BoundsFollowEachOther) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  CSint* z = cs_Add(x, y);
  ASSERT_TRUE(cs_GE(x, 4));
  EXPECT_EQ(domainText(z), "{4..20}");
  EXPECT_EQ(domainText(y), "{0..10}");
  ASSERT_TRUE(cs_LE(z, 5));
  EXPECT_EQ(domainText(x), "{4, 5}");
  EXPECT_EQ(domainText(y), "{0, 1}");
  ASSERT_TRUE(cs_GE(z, 5));
  ASSERT_TRUE(cs_EQ(y, 0));
  EXPECT_EQ(domainText(x), "5");
  EXPECT_FALSE(cs_NEQ(z, 5));
}

TEST_F(PairSumTest, DifferenceBoundsFollowEachOther) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  CSint* z = cs_Sub(x, y);
  EXPECT_EQ(domainText(z), "{-10..10}");
  ASSERT_TRUE(cs_GE(z, 8));
  EXPECT_EQ(domainText(x), "{8..10}");
  EXPECT_EQ(domainText(y), "{0..2}");
  ASSERT_TRUE(cs_LE(x, 9));
  EXPECT_EQ(domainText(z), "{8, 9}");
  EXPECT_EQ(domainText(y), "{0, 1}");
}

TEST_F(PairSumTest, RemovalsCarryOverWhileOneVariableIsFixed) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  CSint* z = cs_Add(x, y);
  ASSERT_TRUE(cs_EQ(z, 10));
  EXPECT_EQ(domainText(x), "{0..10}");
  EXPECT_EQ(domainText(y), "{0..10}");
  ASSERT_TRUE(cs_NEQ(x, 3));
  EXPECT_EQ(domainText(y), "{0..6, 8..10}");

  CSint* u = cs_createCSint(0, 10);
  CSint* w = cs_Add(u, CSINT(2));
  EXPECT_EQ(domainText(w), "{2..12}");
  ASSERT_TRUE(cs_NEQ(u, 5));
  EXPECT_EQ(domainText(w), "{2..6, 8..12}");
  ASSERT_TRUE(cs_NEQ(w, 10));
  EXPECT_EQ(domainText(u), "{0..4, 6, 7, 9, 10}");

  // Without a fixed variable, holes stay where they are.
  CSint* p = cs_createCSint(0, 10);
  CSint* q = cs_createCSint(0, 10);
  CSint* r = cs_Add(p, q);
  ASSERT_TRUE(cs_NEQ(p, 4));
  EXPECT_EQ(cs_getNbElements(r), 21);
  EXPECT_EQ(cs_getNbElements(q), 11);
}

TEST_F(PairSumTest, ClampedBoundsLeaveTheOtherOperandAlone) {
  CSint* x = cs_createCSint(-5, 10);
  CSint* y = cs_createCSint(10, INT_MAX);
  CSint* z = cs_Add(x, y);
  EXPECT_EQ(domainText(z), "{5..2147483647}");
  // y's new max would be INT_MAX + 3: clamped, it narrows nothing.
  ASSERT_TRUE(cs_GE(x, -3));
  EXPECT_EQ(domainText(z), "{7..2147483647}");
  EXPECT_EQ(domainText(y), "{10..2147483647}");
}

TEST_F(PairSumTest, OneVariableInTwoRoles) {
  CSint* x = cs_createCSint(0, 5);
  CSint* doubled = cs_Add(x, x);
  EXPECT_EQ(domainText(doubled), "{0..10}");
  EXPECT_EQ(cs_getNbConstraints(x), 1) << "one attachment for both roles";
  ASSERT_TRUE(cs_GE(x, 2));
  EXPECT_EQ(domainText(doubled), "{4..10}");
  // Both roles at once: x within half the sum, rounded inwards.
  ASSERT_TRUE(cs_LE(doubled, 7));
  EXPECT_EQ(domainText(x), "{2, 3}");
  EXPECT_EQ(domainText(doubled), "{4..6}");
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(doubled, 5)) << "no x doubles to an odd value";
  cs_restoreContext();

  // x - x is 0 whatever x holds: nothing is posted.
  CSint* y = cs_createCSint(0, 5);
  CSint* zero = cs_Sub(y, y);
  EXPECT_EQ(domainText(zero), "0");
  EXPECT_EQ(cs_getNbConstraints(y), 0);

  // Negative halves round inwards too.
  CSint* n = cs_createCSint(-5, 5);
  CSint* twice = cs_Add(n, n);
  ASSERT_TRUE(cs_GE(twice, -7) && cs_LE(twice, 3));
  EXPECT_EQ(domainText(n), "{-3..1}");
  EXPECT_EQ(domainText(twice), "{-6..2}");
}

TEST_F(PairSumTest, RestoringThePostingContextReleasesTheConstraint) {
  CSint* x = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  std::int64_t blocks = tarn::liveBlocks();
  std::int64_t constraints = tarn::recordsInUse(tarn::posting.constraints);
  std::int64_t attachments = tarn::recordsInUse(tarn::posting.attachments);
  std::int64_t labels = tarn::recordsInUse(tarn::posting.labels);
  cs_saveContext();
  CSint* z = cs_Sub(x, y);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.constraints), constraints + 1);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.attachments), attachments + 3);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.labels), labels + 1);
  cs_restoreContext();
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.constraints), constraints);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.attachments), attachments);
  EXPECT_EQ(tarn::recordsInUse(tarn::posting.labels), labels);
  EXPECT_EQ(tarn::liveBlocks(), blocks);
  EXPECT_EQ(x->attachments, nullptr);
  EXPECT_EQ(z->attachments, nullptr);
  EXPECT_EQ(cs_getNbConstraints(x), 1) << "the count is never lowered";
  ASSERT_TRUE(cs_GE(x, 5));
  EXPECT_EQ(domainText(z), "{-10..10}");
}

// Every allocation of a posting, made to fail in turn, gives a null result
// with CS_ERR_NO_MEM, and restoring then ending the solver releases all.
TEST_F(PairSumTest, MemoryExhaustionAtEveryAllocation) {
  struct Case {
    const char* what;
    bool subtract;
    Domain x, y;
  } cases[] = {
      {"sum", false, range(0, 10), range(0, 10)},
      {"sum copying holes", false, of({1, 3, 5}), range(10, 10)},
      {"difference", true, range(0, 10), range(0, 10)},
      {"difference copying holes", true, range(10, 10), of({1, 3, 5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forEachFailingAllocation([&](std::uint64_t n) {
      CSint* x = make(c.x);
      CSint* y = make(c.y);
      cs_saveContext();
      bool failed;
      CSint* z = failingAt(n, failed, [&] { return c.subtract ? cs_Sub(x, y) : cs_Add(x, y); });
      if (failed) {
        EXPECT_EQ(z, nullptr);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else if (z) {
        int a = cs_getMax(x), b = cs_getMin(y);
        EXPECT_TRUE(cs_EQ(x, a) && cs_EQ(y, b));
        EXPECT_EQ(cs_getValue(z), c.subtract ? a - b : a + b);
      } else {
        ADD_FAILURE() << "null result without a failed allocation";
      }
      cs_restoreContext();
      return failed;
    });
  }
}

TEST_F(PairSumTest, BruteForce) {
  const std::vector<bruteforce::Values>& domains = bruteforce::smallCatalogue();
  for (int sign : {1, -1}) {
    const char* name = sign > 0 ? "cs_Add" : "cs_Sub";
    auto define = [sign](CSint** v) {
      return sign > 0 ? cs_Add(v[0], v[1]) : cs_Sub(v[0], v[1]);
    };
    auto relation = [sign](const bruteforce::Values& a) {
      return a[2] == a[0] + sign * a[1];
    };
    for (const bruteforce::Values& dx : domains) {
      for (const bruteforce::Values& dy : domains) {
        bruteforce::check({.name = name,
                           .domains = {dx, dy},
                           .args = {},
                           .post = nullptr,
                           .define = define,
                           .relation = relation,
                           .promise = [sign](CSint** v) { return boundsAgree(v, sign); }},
                          {.rounds = 6, .steps = 30});
        if (HasFailure()) return;
      }
      // One variable as both operands: sound, though its events are seen
      // in one role only.
      bruteforce::check({.name = std::string(name) + " of x and x",
                         .domains = {dx},
                         .args = {0, 0},
                         .post = nullptr,
                         .define = define,
                         .relation = relation,
                         .promise = nullptr});
      if (HasFailure()) return;
    }
  }
}

// An addend that can never change makes the constraint an offset relation
// with handlers of its own. Twin pairs, one with a constant addend and one
// with an addend fixed inside a context (which a restore can free, so the
// general rules stay), must go through the same domains and results under
// the same random narrowings, with the same handler calls as a profiler
// counts them.
TEST_F(PairSumTest, AConstantAddendBehavesAsAFixedOne) {
  std::uint32_t seed = 12345;
  auto next = [&](int bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(bound));
  };
  CSprofiler* profiler = cs_createProfiler(0);
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    int c = next(9) - 4;
    bool difference = next(2) == 1;
    CSint* x[2] = {cs_createCSint(-3, 6), cs_createCSint(-3, 6)};
    CSint* k = cs_createCSint(-4, 4);
    int outer = cs_saveContext();
    ASSERT_TRUE(cs_EQ(k, c));
    if (round % 2) cs_enableProfiler(profiler);
    CSint* z[2] = {difference ? cs_Sub(x[0], CSINT(c)) : cs_Add(CSINT(c), x[0]),
                   difference ? cs_Sub(x[1], k) : cs_Add(k, x[1])};
    ASSERT_TRUE(z[0] && z[1]);
    CSint* vars[2][2] = {{x[0], z[0]}, {x[1], z[1]}};
    // Failures restore the innermost context opened here, or undo and reopen
    // the first one: k stays fixed throughout.
    cs_saveContext();
    int depth = 0;
    for (int step = 0; step < 12; step++) {
      int which = next(2), op = next(4), value = next(14) - 6;
      if (next(3) == 0) {
        cs_saveContext();
        depth++;
      }
      bool result[2];
      for (int t = 0; t < 2; t++) {
        CSint* v = vars[t][which];
        result[t] = op == 0   ? cs_NEQ(v, value)
                    : op == 1 ? cs_GE(v, value)
                    : op == 2 ? cs_LE(v, value)
                              : cs_EQ(v, value);
      }
      ASSERT_EQ(result[0], result[1]) << "step " << step;
      ASSERT_EQ(domainText(x[0]), domainText(x[1])) << "step " << step;
      ASSERT_EQ(domainText(z[0]), domainText(z[1])) << "step " << step;
      if (!result[0] && depth > 0) {
        cs_restoreContext();
        depth--;
      } else if (!result[0]) {
        cs_restoreAndSaveContext();
      }
    }
    if (round % 2) {
      tarn::ProfileCounts counts[2];
      for (int t = 0; t < 2; t++) counts[t] = tarn::countsOf(profiler, x[t]->attachments->constraint->info);
      EXPECT_EQ(counts[0].calls, counts[1].calls);
      EXPECT_EQ(counts[0].failures, counts[1].failures);
      cs_disableProfiler(profiler);
    }
    cs_restoreContextUntil(outer);
  }
}

// In one propagation z's min rises to 1 while x's removal of 1 is still
// queued: the offset carries the min to x, which lands on 2, past the hole,
// and that bound must come back to z. The queued removal is stale by then.
TEST_F(PairSumTest, AnOffsetBoundLandingPastAHoleIsCarriedBack) {
  for (int form = 0; form < 2; form++) {
    SCOPED_TRACE(form == 0 ? "x + 0" : "x - 0");
    CSint* x = cs_createCSint(0, 3);
    CSint* z = form == 0 ? cs_Add(x, CSINT(0)) : cs_Sub(x, CSINT(0));
    CSint* t = cs_createCSint(0, 1);
    cs_saveContext();
    ASSERT_TRUE(cs_Neq(x, t));
    ASSERT_TRUE(cs_Le(t, z));  // runs first on t's event: newest attachment
    ASSERT_TRUE(cs_EQ(t, 1));
    EXPECT_EQ(domainText(x), domainText(z));
    EXPECT_EQ(cs_getMin(z), 2);
    cs_restoreContext();
  }
}
