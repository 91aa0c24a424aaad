// Reified order relations: decisions at posting, propagation from the
// operands and from the Boolean, the 32-bit ends, and brute force.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/reified_oom.h"
#include "core/fixture.h"
#include "core/propagate.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;

// Exercises the Boolean variable b that the reified relations <, <=, > and >= return, between two
// variables and against a constant. Tables pair each posting function with a predicate on plain
// numbers, which the label and brute force tests share. Since an order depends only on bounds,
// decidedBy and settled judge a propagated state from the minimum and maximum of each operand.
// Hand-written cases trace both directions of propagation and the ends of the int range. Brute
// force covers single relations and a sum of several, and one test lets each allocation of a
// posting fail.
class ReifOrderTest : public SolverFixture {};

CSint* interval(int lo, int hi) { return cs_createCSint(lo, hi); }

struct PairForm {
  // Doubles as the expected kind name of the constraints that the function posts.
  const char* name;
  CSint* (*post)(CSint*, CSint*);
  // Also serves decidedBy and settled, which call it on bounds instead of on assigned values.
  bool (*holds)(long long, long long);
};
const PairForm kPairForms[] = {
    {"cs_ReifLt", cs_ReifLt, [](long long x, long long y) { return x < y; }},
    {"cs_ReifLe", cs_ReifLe, [](long long x, long long y) { return x <= y; }},
    {"cs_ReifGt", cs_ReifGt, [](long long x, long long y) { return x > y; }},
    {"cs_ReifGe", cs_ReifGe, [](long long x, long long y) { return x >= y; }},
};

struct ConstForm {
  const char* name;
  CSint* (*post)(CSint*, int);
  bool (*holds)(long long, long long);
};
const ConstForm kConstForms[] = {
    {"cs_ReifLT", cs_ReifLT, [](long long x, long long k) { return x < k; }},
    {"cs_ReifLE", cs_ReifLE, [](long long x, long long k) { return x <= k; }},
    {"cs_ReifGT", cs_ReifGT, [](long long x, long long k) { return x > k; }},
    {"cs_ReifGE", cs_ReifGE, [](long long x, long long k) { return x >= k; }},
};

// Whether holds(x, y) is decided by the bounds alone: 1 or 0, else -1.
int decidedBy(bool (*holds)(long long, long long), long long xlo, long long xhi, long long ylo,
              long long yhi) {
  // Four pairs of bounds are enough because an order changes its truth only once as either side
  // grows. For < over 0..5 and 5..9 the pair (0, 5) holds and (5, 5) does not, giving -1; over
  // 0..4 and 5..9 all four hold, giving 1. Equality could not be judged this way: 0..2 contains 1
  // although neither bound equals it.
  bool all = true, none = true;
  for (long long x : {xlo, xhi})
    for (long long y : {ylo, yhi}) {
      all = all && holds(x, y);
      none = none && !holds(x, y);
    }
  return all ? 1 : none ? 0 : -1;
}

// At the fixpoint, a free b leaves the relation open on the bounds and a
// fixed one leaves bounds with a support of the relation or its negation.
std::string settled(bool (*holds)(long long, long long), CSint* x, CSint* y, CSint* b) {
  long long xlo = cs_getMin(x), xhi = cs_getMax(x), ylo = cs_getMin(y), yhi = cs_getMax(y);
  // The pairs of bounds below treat the operands as independent, which one variable on both sides
  // is not: x < x is false although its minimum is below its maximum.
  if (x == y) return "";
  if (cs_isFree(b))
    return decidedBy(holds, xlo, xhi, ylo, yhi) < 0 ? "" : "b is free on decided bounds";
  // The truth value the relation must have: b = 0 asks for its negation on the same bounds.
  bool want = cs_getValue(b) == 1;
  // Every bound of each operand meets a bound of the other in the wanted way.
  for (long long xb : {xlo, xhi}) {
    if (holds(xb, ylo) != want && holds(xb, yhi) != want)
      return "a bound of x has no support in y for b = " + std::to_string(want);
  }
  for (long long yb : {ylo, yhi}) {
    if (holds(xlo, yb) != want && holds(xhi, yb) != want)
      return "a bound of y has no support in x for b = " + std::to_string(want);
  }
  return "";
}

}  // namespace

TEST_F(ReifOrderTest, RelationsDecidedAtPostingGiveAFixedVariable) {
  // The touching rows share only the value 5: 5 <= 5 still holds, which decides Le, but 5 < 5 does
  // not while 0 < 5 does, so Lt stays open. The rows at INT_MIN and INT_MAX have no neighbour
  // beyond the constant, so k - 1 or k + 1 would overflow there.
  struct Case {
    const char* what;
    std::function<CSint*()> post;
    int expected;  // -1: a free b
  } cases[] = {
      {"Lt(x, x)", [] { CSint* x = interval(0, 5); return cs_ReifLt(x, x); }, 0},
      {"Gt(x, x)", [] { CSint* x = interval(0, 5); return cs_ReifGt(x, x); }, 0},
      {"Le(x, x)", [] { CSint* x = interval(0, 5); return cs_ReifLe(x, x); }, 1},
      {"Ge(x, x)", [] { CSint* x = interval(0, 5); return cs_ReifGe(x, x); }, 1},
      {"Lt apart", [] { return cs_ReifLt(interval(0, 4), interval(5, 9)); }, 1},
      {"Gt apart", [] { return cs_ReifGt(interval(0, 4), interval(5, 9)); }, 0},
      {"Ge apart", [] { return cs_ReifGe(interval(0, 4), interval(5, 9)); }, 0},
      {"Le touching", [] { return cs_ReifLe(interval(0, 5), interval(5, 9)); }, 1},
      {"Lt touching", [] { return cs_ReifLt(interval(0, 5), interval(5, 9)); }, -1},
      {"GE 0 on [0, 9]", [] { return cs_ReifGE(interval(0, 9), 0); }, 1},
      {"GT 9 on [0, 9]", [] { return cs_ReifGT(interval(0, 9), 9); }, 0},
      {"LT INT_MIN", [] { return cs_ReifLT(interval(INT_MIN, 0), INT_MIN); }, 0},
      {"LE INT_MAX", [] { return cs_ReifLE(interval(0, INT_MAX), INT_MAX); }, 1},
      {"GT INT_MAX", [] { return cs_ReifGT(interval(0, INT_MAX), INT_MAX); }, 0},
      {"GE INT_MIN", [] { return cs_ReifGE(interval(INT_MIN, 0), INT_MIN); }, 1},
      {"LT 5 on [0, 9]", [] { return cs_ReifLT(interval(0, 9), 5); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int trail = tarn::g.trail.count;
    CSint* b = c.post();
    ASSERT_NE(b, nullptr);
    if (c.expected < 0) {
      EXPECT_EQ(domainText(b), "{0, 1}");
      // The expected label comes from the row's text: "LT" stands for the constant form, anything
      // else for cs_ReifLt. This fits the two open rows of the table; an open row for another
      // relation needs another way to give its name.
      EXPECT_STREQ(b->attachments->constraint->info->kindName, c.what[0] == 'L' && c.what[1] == 'T'
                                                                    ? "cs_ReifLT"
                                                                    : "cs_ReifLt");
    } else {
      EXPECT_EQ(domainText(b), std::to_string(c.expected));
      // A relation decided at posting must return its truth value without recording a constraint.
      EXPECT_EQ(tarn::g.trail.count, trail) << "something was posted";
    }
  }
}

TEST_F(ReifOrderTest, EachFormIsLabelledWithItsOwnNameOnBothSides) {
  for (const PairForm& f : kPairForms) {
    CSint *x = interval(0, 9), *y = interval(0, 9);
    // Equal domains leave the four relations open, so each form has to post and attach something.
    CSint* b = f.post(x, y);
    for (CSint* v : {b, x, y}) EXPECT_STREQ(v->attachments->constraint->info->kindName, f.name);
    // Removing an inner value wakes nothing.
    EXPECT_EQ((*x->attachments->table)[tarn::EVENT_NEQ], &tarn::noopHandler);
  }
  for (const ConstForm& f : kConstForms) {
    CSint* x = interval(0, 9);
    CSint* b = f.post(x, 5);
    for (CSint* v : {b, x}) EXPECT_STREQ(v->attachments->constraint->info->kindName, f.name);
    EXPECT_EQ((*x->attachments->table)[tarn::EVENT_NEQ], &tarn::noopHandler);
  }
}

TEST_F(ReifOrderTest, AFixedBooleanKeepsTheBoundsConsistent) {
  CSint *x = interval(0, 9), *y = interval(0, 9);
  CSint* b = cs_ReifLt(x, y);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(b, 1));
  // x < y needs a larger y for each x and a smaller x for each y, so x loses 9 and y loses 0.
  EXPECT_EQ(domainText(x), "{0..8}");
  EXPECT_EQ(domainText(y), "{1..9}");
  ASSERT_TRUE(cs_GE(x, 4));
  // The smallest x is now 4, so y starts at 5.
  EXPECT_EQ(domainText(y), "{5..9}");
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(b, 0));
  // b = 0 means x >= y. With equal domains each bound still has a partner, so nothing is removed
  // until a bound moves.
  EXPECT_EQ(domainText(x), "{0..9}");
  EXPECT_EQ(domainText(y), "{0..9}");
  ASSERT_TRUE(cs_LE(x, 3));
  // y may not exceed the largest x, which is 3; in the next step x may not fall below the smallest
  // y, which is 2.
  EXPECT_EQ(domainText(y), "{0..3}");
  ASSERT_TRUE(cs_GE(y, 2));
  EXPECT_EQ(domainText(x), "{2, 3}");
}

TEST_F(ReifOrderTest, OperandBoundsDecideTheBoolean) {
  CSint *x = interval(3, 9), *y = interval(0, 9);
  CSint* b = cs_ReifLt(x, y);
  // The largest y now equals the smallest x, and 3 < 3 is false, so no pair is left for which x <
  // y holds.
  ASSERT_TRUE(cs_LE(y, 3));
  EXPECT_EQ(domainText(b), "0");

  CSint *p = interval(0, 3), *q = interval(0, 9);
  CSint* c = cs_ReifLt(p, q);
  // The smallest q is now 4, above the largest p, so p < q holds for each pair left.
  ASSERT_TRUE(cs_GE(q, 4));
  EXPECT_EQ(domainText(c), "1");

  CSint* r = interval(0, 9);
  CSint* lt = cs_ReifLT(r, 5);
  // Each direction runs in its own context, so the same constraint is tried from b = 1, from b = 0
  // and from a change of r.
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(lt, 1));
  EXPECT_EQ(domainText(r), "{0..4}");
  cs_restoreContext();
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(lt, 0));
  EXPECT_EQ(domainText(r), "{5..9}");
  cs_restoreContext();
  cs_saveContext();
  // 5 is the first value for which r < 5 is false. Its neighbour 4, used as the maximum below,
  // decides the other way.
  ASSERT_TRUE(cs_GE(r, 5));
  EXPECT_EQ(domainText(lt), "0");
  cs_restoreContext();
  ASSERT_TRUE(cs_LE(r, 4));
  EXPECT_EQ(domainText(lt), "1");
}

TEST_F(ReifOrderTest, BoundsAtTheIntegerEnds) {
  CSint *x = interval(INT_MAX - 1, INT_MAX), *y = interval(INT_MAX - 1, INT_MAX);
  CSint* b = cs_ReifLt(x, y);
  ASSERT_TRUE(cs_EQ(b, 1));
  // With x < y over the two largest ints only x = INT_MAX - 1 and y = INT_MAX remain, so x cannot
  // take INT_MAX.
  EXPECT_FALSE(cs_EQ(x, INT_MAX));
  cs_restoreAll();
  CSint *p = interval(INT_MIN, INT_MIN + 1), *q = interval(INT_MIN, INT_MIN + 1);
  CSint* c = cs_ReifGt(p, q);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(c, 0));
  // c = 0 means p <= q, so p at the upper of its two values leaves q only that value too.
  ASSERT_TRUE(cs_EQ(p, INT_MIN + 1));
  EXPECT_EQ(domainText(q), "-2147483647");
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(c, 1));
  // c = 1 means p > q: p must take INT_MIN + 1 and q INT_MIN. Propagation alone fixes both.
  EXPECT_EQ(domainText(p), "-2147483647");
  EXPECT_EQ(domainText(q), "-2147483648");
}

TEST_F(ReifOrderTest, BruteForceBetweenVariables) {
  const std::vector<Values>& all = bruteforce::catalogue();
  for (const PairForm& f : kPairForms) {
    auto define = [&f](CSint** v) { return f.post(v[0], v[1]); };
    auto relation = [&f](const Values& a) { return a[2] == (f.holds(a[0], a[1]) ? 1 : 0); };
    // Only the bounds are promised, in contrast to equality: an inner value of an operand may stay
    // without being examined.
    auto promise = [&f](CSint** v) { return settled(f.holds, v[0], v[1], v[2]); };
    for (const Values& dx : all) {
      for (const Values& dy : all) {
        bruteforce::check({.name = f.name, .domains = {dx, dy}, .define = define,
                           .relation = relation, .promise = promise},
                          {.rounds = 8, .steps = 30});
        if (HasFailure()) return;
      }
      // Both operands are the same variable here. No promise is passed, since settled returns at
      // once in that case.
      bruteforce::check({.name = std::string(f.name) + " of x and x", .domains = {dx},
                         .args = {0, 0}, .define = define, .relation = relation});
    }
  }
}

TEST_F(ReifOrderTest, BruteForceWithConstants) {
  for (const ConstForm& f : kConstForms) {
    for (const Values& dx : bruteforce::catalogue()) {
      // The neighbours of INT_MIN and INT_MAX are included because a strict and a non-strict
      // relation differ by one step there, which is where an off-by-one or an overflow would show.
      std::vector<int> ks = {dx.front(), dx.back(), 0, INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1};
      if (dx.size() > 2) ks.push_back(dx[1]);
      for (int k : ks) {
        bruteforce::check(
            {.name = std::string(f.name) + " k=" + std::to_string(k), .domains = {dx},
             .define = [&f, k](CSint** v) { return f.post(v[0], k); },
             .relation = [&f, k](const Values& a) { return a[1] == (f.holds(a[0], k) ? 1 : 0); },
             .promise =
                 [&f, k](CSint** v) {
                   // Wraps k in a fixed variable, so that settled can treat the constant as a y
                   // whose two bounds are both k. v[1] is b here, since the posting has a single
                   // operand.
                   CSint* constant = CSINT(k);
                   return settled(f.holds, v[0], constant, v[1]);
                 }},
            {.rounds = 6});
        if (HasFailure()) return;
      }
    }
  }
}

// Each posting with its n-th allocation failing: null with CS_ERR_NO_MEM and
// nothing leaked; otherwise a working b.
TEST_F(ReifOrderTest, EveryAllocationOfAPostingCanFail) {
  // The value of b in each row is one that narrows x, over x in 0..5 and y in 3..9 or against 4.
  // For cs_ReifLt, b = 0 means x >= y and cuts x to 3..5, while b = 1 would leave x whole, as y
  // reaches 9.
  checkEveryAllocationCanFail({
      {"cs_ReifLt", [](CSint* x, CSint* y) { return cs_ReifLt(x, y); }, 0, "{3..5}"},
      {"cs_ReifLe", [](CSint* x, CSint* y) { return cs_ReifLe(x, y); }, 0, "{4, 5}"},
      {"cs_ReifGt", [](CSint* x, CSint* y) { return cs_ReifGt(x, y); }, 1, "{4, 5}"},
      {"cs_ReifGe", [](CSint* x, CSint* y) { return cs_ReifGe(x, y); }, 1, "{3..5}"},
      {"cs_ReifLT", [](CSint* x, CSint*) { return cs_ReifLT(x, 4); }, 1, "{0..3}"},
      {"cs_ReifLE", [](CSint* x, CSint*) { return cs_ReifLE(x, 4); }, 1, "{0..4}"},
      {"cs_ReifGT", [](CSint* x, CSint*) { return cs_ReifGT(x, 4); }, 1, "5"},
      {"cs_ReifGE", [](CSint* x, CSint*) { return cs_ReifGE(x, 4); }, 0, "{0..3}"},
  });
}

// Booleans that other constraints fix: a count of relations that hold,
// narrowed from the count's side as well as from the operands.
TEST_F(ReifOrderTest, BruteForceOverACountOfReifiedRelations) {
  // The rows mix open and decided relations. In the second, z is 0 and x at least 1, so x < z is
  // never true and z >= 0 always is: the count is 1, or 2 where x equals y. The third keeps the
  // operands close to INT_MAX.
  const Values domains[][3] = {{{-1, 0, 1}, {0, 2}, {-2, 0, 3}},
                               {{1, 2, 3, 4}, {2, 5, 6}, {0}},
                               {{INT_MAX - 2, INT_MAX}, {INT_MAX}, {INT_MAX - 1, INT_MAX}}};
  for (const auto& d : domains) {
    bruteforce::check(
        {.name = "cs_ReifEq(x, y) + cs_ReifLt(x, z) + cs_ReifGE(z, 0)",
         .domains = {d[0], d[1], d[2]},
         .define = [](CSint** v) -> CSint* {
           CSint* eq = cs_ReifEq(v[0], v[1]);
           CSint* lt = cs_ReifLt(v[0], v[2]);
           CSint* ge = cs_ReifGE(v[2], 0);
           // A null from one of the postings must not reach cs_Add; it is passed on as a null
           // result instead.
           CSint* sum = eq && lt && ge ? cs_Add(eq, lt) : nullptr;
           return sum ? cs_Add(sum, ge) : nullptr;
         },
         .relation = [](const Values& a) {
           // Each comparison counts as 0 or 1, so a[3], the returned sum, lies in 0..3. The
           // Booleans themselves do not appear in the checked word.
           return a[3] == (a[0] == a[1]) + (a[0] < a[2]) + (a[2] >= 0);
         }},
        // No accepted rounds: the Booleans and the partial sum between them
        // are narrowed inside the accepted context from narrowings of the
        // enclosing one, and an accept keeps such narrowings of variables
        // the checker does not see when the restore undoes their causes.
        {.rounds = 16, .steps = 60, .accepts = false});
  }
}
