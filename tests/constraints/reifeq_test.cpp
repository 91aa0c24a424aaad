// Reified equality and disequality: decisions at posting, both directions of
// propagation, labels, brute force and memory exhaustion.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/reified_oom.h"
#include "constraints/findall.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;

// Exercises the Boolean variable b that reified equality and disequality return, for two variables
// and for a variable with a constant. The forms stand in tables that pair each posting function
// with a plain predicate, so the same test body runs over each of them. Hand-written cases cover
// relations decided at posting, propagation from the operands to b and back, and labels. The brute
// force tests check solutions against the predicate and the domains against pairSettled or
// constSettled. The last tests cover failing allocations and relations posted in a context that is
// accepted while the enclosing one is restored.
class ReifEqTest : public SolverFixture {};

CSint* interval(int lo, int hi) { return cs_createCSint(lo, hi); }

// The pair forms by name, with the relation b stands for.
struct PairForm {
  // Must be the kind name stored in the posted constraints, because BothSidesCarryTheKindName
  // compares the two.
  const char* name;
  CSint* (*post)(CSint*, CSint*);
  // The plain predicate on values, against which b is checked: b must be 1 exactly where it holds.
  bool (*holds)(int, int);
};
const PairForm kPairForms[] = {
    {"cs_ReifEq", cs_ReifEq, [](int x, int y) { return x == y; }},
    {"cs_ReifNeq", cs_ReifNeq, [](int x, int y) { return x != y; }},
};

struct ConstForm {
  const char* name;
  CSint* (*post)(CSint*, int);
  bool (*holds)(int, int);
};
const ConstForm kConstForms[] = {
    {"cs_ReifEQ", cs_ReifEQ, [](int x, int k) { return x == k; }},
    {"cs_ReifNEQ", cs_ReifNEQ, [](int x, int k) { return x != k; }},
};

bool sameDomain(CSint* a, CSint* b) { return domainText(a) == domainText(b); }

// What the propagation of b = [x R y] reaches (arguments x, y, b): a free b
// leaves the relation open; a b meaning "equal" makes the domains equal; a
// b meaning "different" removes a fixed side's value from the other.
std::string pairSettled(CSint** v, bool negated) {
  CSint *x = v[0], *y = v[1], *b = v[2];
  // One variable on both sides decides the relation whatever its domain, so there is nothing to
  // compare between x and y.
  if (x == y) return "";
  if (cs_isFree(b)) {
    // Two fixed operands decide the relation either way. One fixed operand does not, as long as
    // its value is still in the other domain.
    bool open = !(cs_isInstantiated(x) && cs_isInstantiated(y));
    bool meet = false;
    // Looks for one common value. The loop ends by the break at the maximum, so no value after the
    // last one is asked for.
    for (int a = cs_getMin(x);; a = cs_getNextValue(x, a)) {
      meet = meet || cs_isIn(y, a);
      if (a == cs_getMax(x)) break;
    }
    return open && meet ? "" : "b is free although the relation is decided";
  }
  // For the negated form b = 0 means equal: (0 == 1) != true gives true. With b = 1 the same
  // expression gives false, meaning different.
  bool equal = (cs_getValue(b) == 1) != negated;
  if (equal) return sameDomain(x, y) ? "" : "b says equal but the domains differ";
  // While both sides are free, "different" removes nothing, even from overlapping domains. Once x
  // is fixed to 3, a y that still contains 3 is an error.
  for (CSint* side : {x, y}) {
    CSint* other = side == x ? y : x;
    if (cs_isInstantiated(side) && cs_isIn(other, cs_getValue(side)))
      return "b says different but a fixed value stays on the other side";
  }
  return "";
}

std::string constSettled(CSint** v, int k, bool negated) {
  CSint *x = v[0], *b = v[1];
  // b may stay free only while x can still be k and can still be something else. A fixed x decides
  // the relation, and so does the loss of k.
  if (cs_isFree(b))
    return cs_isFree(x) && cs_isIn(x, k) ? "" : "b is free although the relation is decided";
  bool equal = (cs_getValue(b) == 1) != negated;
  if (equal) return cs_isInstantiated(x) && cs_getValue(x) == k ? "" : "b says equal, x is not k";
  // Unlike the pair forms, the other side is a constant and thus fixed from the start, so k must
  // leave x as soon as b says different.
  return cs_isIn(x, k) ? "b says different, x keeps k" : "";
}

}  // namespace

TEST_F(ReifEqTest, RelationsDecidedAtPostingGiveAFixedVariableAndPostNothing) {
  struct Case {
    const char* what;
    // A function, so that the variables of a row are created only when the loop calls it, after
    // the trail count has been read. The rows with interleaved holes have overlapping bounds, 1..3
    // and 2..4, and only a look at the single values shows that nothing is shared.
    std::function<CSint*()> post;
    int expected;
  } cases[] = {
      {"Eq(x, x)", [] { CSint* x = interval(0, 5); return cs_ReifEq(x, x); }, 1},
      {"Neq(x, x)", [] { CSint* x = interval(0, 5); return cs_ReifNeq(x, x); }, 0},
      {"Eq disjoint bounds", [] { return cs_ReifEq(interval(0, 3), interval(5, 9)); }, 0},
      {"Neq disjoint bounds", [] { return cs_ReifNeq(interval(0, 3), interval(5, 9)); }, 1},
      {"Eq interleaved holes", [] { return cs_ReifEq(fromValues({1, 3}), fromValues({2, 4})); }, 0},
      {"Neq interleaved holes", [] { return cs_ReifNeq(fromValues({1, 3}), fromValues({2, 4})); }, 1},
      {"Eq both fixed to 4", [] { return cs_ReifEq(CSINT(4), CSINT(4)); }, 1},
      {"Neq both fixed to 4", [] { return cs_ReifNeq(CSINT(4), CSINT(4)); }, 0},
      {"Eq fixed apart", [] { return cs_ReifEq(CSINT(INT_MIN), CSINT(INT_MAX)); }, 0},
      {"EQ outside the bounds", [] { return cs_ReifEQ(interval(0, 9), 12); }, 0},
      {"NEQ outside the bounds", [] { return cs_ReifNEQ(interval(0, 9), 12); }, 1},
      {"EQ on a hole", [] { return cs_ReifEQ(fromValues({1, 3}), 2); }, 0},
      {"NEQ on a hole", [] { return cs_ReifNEQ(fromValues({1, 3}), 2); }, 1},
      {"NEQ fixed to k", [] { return cs_ReifNEQ(CSINT(5), 5); }, 0},
      {"EQ fixed to k", [] { return cs_ReifEQ(CSINT(5), 5); }, 1},
      {"EQ fixed elsewhere", [] { return cs_ReifEQ(CSINT(INT_MAX), INT_MIN); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int trail = tarn::g.trail.count;
    CSint* b = c.post();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(domainText(b), std::to_string(c.expected));
    // An unchanged trail count shows that the truth value came back without a constraint being
    // recorded, and that creating the variables adds nothing to it either.
    EXPECT_EQ(tarn::g.trail.count, trail) << "something was posted";
  }
}

TEST_F(ReifEqTest, BothSidesCarryTheKindName) {
  for (const PairForm& f : kPairForms) {
    CSint *x = interval(0, 5), *y = interval(3, 9);
    CSint* b = f.post(x, y);
    // 3..5 is common to both domains, so the relation is open and constraints have to be posted. A
    // decided relation would leave no attachments to inspect below.
    ASSERT_TRUE(cs_isFree(b));
    EXPECT_EQ(domainText(x), "{0..5}");
    for (CSint* v : {b, x, y}) EXPECT_STREQ(v->attachments->constraint->info->kindName, f.name);
    // The operands share one constraint object, and b carries a second one of the same kind.
    EXPECT_EQ(x->attachments->constraint, y->attachments->constraint);
    EXPECT_NE(b->attachments->constraint, x->attachments->constraint);
  }
  for (const ConstForm& f : kConstForms) {
    CSint* x = interval(0, 9);
    CSint* b = f.post(x, 5);
    ASSERT_TRUE(cs_isFree(b));
    for (CSint* v : {b, x}) EXPECT_STREQ(v->attachments->constraint->info->kindName, f.name);
  }
}

TEST_F(ReifEqTest, OperandsDecideTheBoolean) {
  CSint *x = interval(0, 5), *y = interval(0, 5);
  CSint* b = cs_ReifEq(x, y);
  // Both forms watch the same operands, so b and nb must take opposite values at each step below.
  CSint* nb = cs_ReifNeq(x, y);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(x, 2));
  // y can still be 2 or something else, so fixing x alone decides nothing.
  EXPECT_TRUE(cs_isFree(b));
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(y, 2));
  EXPECT_EQ(domainText(b), "1");
  EXPECT_EQ(domainText(nb), "0");
  // Undoes only y = 2; x stays fixed to 2 from the outer context, so y = 3 now decides the other
  // way.
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(y, 3));
  EXPECT_EQ(domainText(b), "0");
  EXPECT_EQ(domainText(nb), "1");
  cs_restoreContext();
  // Removals that leave no common value decide it as well.
  ASSERT_TRUE(cs_LE(x, 1) && cs_NEQ(y, 0) && cs_NEQ(y, 1));
  EXPECT_EQ(domainText(b), "0");
}

TEST_F(ReifEqTest, AFixedBooleanEnforcesTheRelationOrItsNegation) {
  CSint *x = interval(0, 5), *y = interval(3, 9);
  CSint* b = cs_ReifEq(x, y);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(b, 1));
  // Equality leaves both sides the intersection of 0..5 and 3..9.
  EXPECT_EQ(domainText(x), "{3..5}");
  EXPECT_EQ(domainText(y), "{3..5}");
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(b, 0));
  // Different removes nothing while both operands are free; only x = 3 below takes a value from y.
  EXPECT_EQ(domainText(y), "{3..9}");
  ASSERT_TRUE(cs_EQ(x, 3));
  EXPECT_EQ(domainText(y), "{4..9}");

  // With holes, equality leaves both domains their intersection; the
  // negated form does the same for b = 0.
  CSint* p = fromValues({0, 2, 3, 5, 8});
  CSint* q = fromValues({1, 2, 5, 6, 8, 9});
  CSint* nb = cs_ReifNeq(p, q);
  ASSERT_TRUE(cs_EQ(nb, 0));
  EXPECT_EQ(domainText(p), "{2, 5, 8}");
  EXPECT_EQ(domainText(q), "{2, 5, 8}");
}

TEST_F(ReifEqTest, ConstantFormsFollowEveryKindOfEvent) {
  // Each step causes one kind of domain change on x in 0..9 with k = 5. The last one stops exactly
  // at 5: the value is still possible and so are others, so b must stay free.
  struct Step {
    const char* what;
    std::function<bool(CSint* x)> act;
    const char* b;  // b's domain afterwards
    const char* x;  // x's domain afterwards
  } steps[] = {
      {"removing 5", [](CSint* x) { return cs_NEQ(x, 5); }, "0", "{0..4, 6..9}"},
      {"raising min to 6", [](CSint* x) { return cs_GE(x, 6); }, "0", "{6..9}"},
      {"lowering max to 4", [](CSint* x) { return cs_LE(x, 4); }, "0", "{0..4}"},
      {"fixing x to 5", [](CSint* x) { return cs_EQ(x, 5); }, "1", "5"},
      {"fixing x to 7", [](CSint* x) { return cs_EQ(x, 7); }, "0", "7"},
      {"raising min to 5", [](CSint* x) { return cs_GE(x, 5); }, "{0, 1}", "{5..9}"},
  };
  for (const ConstForm& f : kConstForms) {
    // The expected texts are written for cs_ReifEQ; the flag tells whether they must be flipped.
    bool negated = f.post == cs_ReifNEQ;
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(f.name) + ": " + s.what);
      // The variables are created inside the context, so each step starts from a full 0..9 and
      // leaves no constraint to the next one.
      cs_saveContext();
      CSint* x = interval(0, 9);
      CSint* b = f.post(x, 5);
      ASSERT_TRUE(s.act(x));
      std::string expected = s.b;
      // Only a fixed b has a text of one character. The free "{0, 1}" reads the same for both
      // forms and stays as it is.
      if (negated && expected.size() == 1) expected = expected == "1" ? "0" : "1";
      EXPECT_EQ(domainText(b), expected);
      EXPECT_EQ(domainText(x), s.x);
      cs_restoreContext();
    }
  }
  CSint* x = interval(0, 9);
  CSint* b = cs_ReifEQ(x, 5);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(b, 1));
  EXPECT_EQ(domainText(x), "5");
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(b, 0));
  EXPECT_EQ(domainText(x), "{0..4, 6..9}");
  // With b = 0 the value 5 is gone from x, so fixing x to it must fail.
  EXPECT_FALSE(cs_EQ(x, 5));
}

TEST_F(ReifEqTest, BruteForceOverPairsOfTinyDomains) {
  const std::vector<Values>& all = bruteforce::catalogue();
  for (const PairForm& f : kPairForms) {
    bool negated = f.post == cs_ReifNeq;
    // The returned b is checked together with the operands: in the relation below, a[0] and a[1]
    // are the operands and a[2] is b.
    auto define = [&f](CSint** v) { return f.post(v[0], v[1]); };
    auto relation = [&f](const Values& a) { return a[2] == (f.holds(a[0], a[1]) ? 1 : 0); };
    auto promise = [negated](CSint** v) { return pairSettled(v, negated); };
    for (const Values& dx : all) {
      for (const Values& dy : all) {
        bruteforce::check({.name = f.name, .domains = {dx, dy}, .define = define,
                           .relation = relation, .promise = promise},
                          {.rounds = 8, .steps = 30});
        // Stops at the first failing pair, so that one error is not repeated over the remaining
        // domains.
        if (HasFailure()) return;
      }
      // args {0, 0} uses the single domain's variable for both operands. No promise is given, as
      // pairSettled has nothing to check when x and y are the same variable.
      bruteforce::check({.name = std::string(f.name) + " of x and x", .domains = {dx},
                         .args = {0, 0}, .define = define, .relation = relation});
    }
    // Wider domains with holes, where equality works value by value.
    const Values wide[] = {{-4, -3, -1, 0, 2, 3, 5}, {-2, 1, 2, 3, 4, 6}, {0, 1, 2, 3, 4, 5, 6}};
    for (const Values& dx : wide)
      for (const Values& dy : wide)
        bruteforce::check({.name = f.name, .domains = {dx, dy}, .define = define,
                           .relation = relation, .promise = promise},
                          {.rounds = 12, .steps = 60});
  }
}

TEST_F(ReifEqTest, BruteForceWithConstants) {
  for (const ConstForm& f : kConstForms) {
    bool negated = f.post == cs_ReifNEQ;
    for (const Values& dx : bruteforce::catalogue()) {
      // The ends of the domain, values that may lie inside, in a hole or outside, and the ends of
      // int. A k that occurs twice merely runs twice.
      std::vector<int> ks = {dx.front(), dx.back(), 0, 2, INT_MIN, INT_MAX};
      // With more than two values, dx[1] is an inner one, whose removal leaves both bounds in
      // place.
      if (dx.size() > 2) ks.push_back(dx[1]);
      for (int k : ks) {
        bruteforce::check(
            {.name = std::string(f.name) + " k=" + std::to_string(k), .domains = {dx},
             .define = [&f, k](CSint** v) { return f.post(v[0], k); },
             .relation = [&f, k](const Values& a) { return a[1] == (f.holds(a[0], k) ? 1 : 0); },
             .promise = [k, negated](CSint** v) { return constSettled(v, k, negated); }},
            {.rounds = 6});
        if (HasFailure()) return;
      }
    }
  }
}

// Each posting with its n-th allocation failing: null with CS_ERR_NO_MEM and
// nothing leaked; otherwise a working b.
TEST_F(ReifEqTest, EveryAllocationOfAPostingCanFail) {
  // Each row gives b the value that means equal, which narrows x visibly: to the common 3..5 or to
  // 4. For the pair forms the opposite value would remove nothing from two free operands and would
  // not show that b works.
  checkEveryAllocationCanFail({
      {"cs_ReifEq", [](CSint* x, CSint* y) { return cs_ReifEq(x, y); }, 1, "{3..5}"},
      {"cs_ReifNeq", [](CSint* x, CSint* y) { return cs_ReifNeq(x, y); }, 0, "{3..5}"},
      {"cs_ReifEQ", [](CSint* x, CSint*) { return cs_ReifEQ(x, 4); }, 1, "4"},
      {"cs_ReifNEQ", [](CSint* x, CSint*) { return cs_ReifNEQ(x, 4); }, 0, "4"},
  });
}

// A relation decided by domains that an enclosing context narrowed is
// posted, not returned as a bare truth value: after the accept and the
// restore of that context, the Boolean (fixed in the accepted context)
// still ties the operands to the relation.
TEST_F(ReifEqTest, DecidedInsideAnAcceptedContextTheRelationStays) {
  struct Case {
    const char* what;
    CSint* (*post)(CSint* x, CSint* y);
    bool (*relation)(int x, int y);
  } cases[] = {
      {"ReifEq", cs_ReifEq, [](int x, int y) { return x == y; }},
      {"ReifNeq", cs_ReifNeq, [](int x, int y) { return x != y; }},
      {"ReifLt", cs_ReifLt, [](int x, int y) { return x < y; }},
      {"ReifLe", cs_ReifLe, [](int x, int y) { return x <= y; }},
      {"ReifGt", cs_ReifGt, [](int x, int y) { return x > y; }},
      {"ReifGe", cs_ReifGe, [](int x, int y) { return x >= y; }},
      {"ReifEQ 1", [](CSint* x, CSint*) { return cs_ReifEQ(x, 1); }, [](int x, int) { return x == 1; }},
      {"ReifNEQ 1", [](CSint* x, CSint*) { return cs_ReifNEQ(x, 1); }, [](int x, int) { return x != 1; }},
      {"ReifLT 1", [](CSint* x, CSint*) { return cs_ReifLT(x, 1); }, [](int x, int) { return x < 1; }},
      {"ReifLE 1", [](CSint* x, CSint*) { return cs_ReifLE(x, 1); }, [](int x, int) { return x <= 1; }},
      {"ReifGT 1", [](CSint* x, CSint*) { return cs_ReifGT(x, 1); }, [](int x, int) { return x > 1; }},
      {"ReifGE 1", [](CSint* x, CSint*) { return cs_ReifGE(x, 1); }, [](int x, int) { return x >= 1; }},
  };
  // One pair with x equal to y, one with x below y and one with x above y, so each relation
  // between the operands is met both when it holds and when it does not.
  const int fixings[][2] = {{1, 1}, {-1, 2}, {2, 0}};
  for (const Case& c : cases) {
    for (const auto& f : fixings) {
      SCOPED_TRACE(std::string(c.what) + " with x = " + std::to_string(f[0]) +
                   " and y = " + std::to_string(f[1]) + " in the enclosing context");
      // Created before the first saveContext, so both variables are still there after the restore,
      // with their full domains.
      CSint* x = fromValues({-1, 1, 2});
      CSint* y = interval(0, 2);
      cs_saveContext();
      ASSERT_TRUE(cs_EQ(x, f[0]) && cs_EQ(y, f[1]));
      cs_saveContext();
      // Both operands are fixed by the enclosing context, so b is fixed at once. A bare constant
      // would be correct here but would no longer bind x and y after the restore.
      CSint* b = c.post(x, y);
      ASSERT_NE(b, nullptr);
      int truth = c.relation(f[0], f[1]);
      EXPECT_EQ(domainText(b), std::to_string(truth));
      cs_acceptContext();
      // Gives x and y back the values cut by the enclosing context, while b must keep the truth
      // value it was given in the accepted one.
      cs_restoreContext();
      // The pairs of the full domains whose relation has the same truth value as the fixed pair.
      // For ReifLt with x = -1 and y = 2 these are (-1, 0), (-1, 1), (-1, 2) and (1, 2), each with
      // b = 1.
      std::vector<findall::Values> expected;
      for (int a : {-1, 1, 2})
        for (int e = 0; e <= 2; e++)
          if (c.relation(a, e) == truth) expected.push_back({a, e, truth});
      EXPECT_EQ(findall::reported({x, y, b}), expected);
    }
  }
}
