// Conditional equality: the two implications, their first filtering, what
// they leave alone, one variable in both roles, and brute force.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;

class IfEqTest : public SolverFixture {};

// The instantiation test comes first, so the value is read only from a fixed variable.
bool fixedTo(CSint* v, int value) { return cs_isInstantiated(v) && cs_getValue(v) == value; }

// What the implications promise once propagated, in both directions.
std::string ifEqSettled(CSint** v, int a, int b) {
  // Only fixed variables trigger a complaint. With a = 3 and b = 7, an x that merely lost 3
  // demands nothing of y. An empty string means the promise holds.
  if (fixedTo(v[0], a) && !fixedTo(v[1], b)) return "x = a but y is not fixed to b";
  if (fixedTo(v[1], b) && !fixedTo(v[0], a)) return "y = b but x is not fixed to a";
  return "";
}

// The weaker promise: the partner has to lose one value and need not become fixed. With a = 3 and
// b = 7, x = 3 beside a y that still contains 7 is reported.
std::string ifNeqSettled(CSint** v, int a, int b) {
  if (fixedTo(v[0], a) && cs_isIn(v[1], b)) return "x = a but y keeps b";
  if (fixedTo(v[1], b) && cs_isIn(v[0], a)) return "y = b but x keeps a";
  return "";
}

}  // namespace

TEST_F(IfEqTest, IfEqForcesThePartnerOnlyWhenInstantiated) {
  CSint* x = CSINT(3);
  CSint* y = cs_createCSint(0, 9);
  // x is already 3, so the posting itself has to narrow y, with no later event to wake it.
  ASSERT_TRUE(cs_IfEq(x, y, 3, 7));
  EXPECT_EQ(domainText(y), "7");
  EXPECT_STREQ(y->attachments->constraint->info->kindName, "cs_IfEq");

  // x = 3 demands y = 7, which {1, 2, 8} lacks, so the posting fails at once.
  EXPECT_FALSE(cs_IfEq(CSINT(3), fromValues({1, 2, 8}), 3, 7));

  CSint* p = cs_createCSint(0, 9);
  CSint* q = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_IfEq(p, q, 3, 7));
  // Two steps leave p with {2, 4..9}: 3 is gone, but p is not yet fixed.
  ASSERT_TRUE(cs_NEQ(p, 3) && cs_GE(p, 2));
  EXPECT_TRUE(cs_isIn(q, 7)) << "x losing a leaves y alone";
  ASSERT_TRUE(cs_EQ(p, 4));
  EXPECT_EQ(domainText(q), "{0..9}");
  // q = 7 would require p = 3, but p is fixed to 4. The contradiction surfaces only now because q
  // kept 7 until this point.
  EXPECT_FALSE(cs_EQ(q, 7));
}

TEST_F(IfEqTest, IfNeqRemovesTheForbiddenPartnerValue) {
  CSint* x = cs_createCSint(0, 9);
  // The second variable is the constant 7, so 3 leaves x during the posting.
  ASSERT_TRUE(cs_IfNeq(x, CSINT(7), 3, 7));
  EXPECT_EQ(domainText(x), "{0..2, 4..9}");
  EXPECT_FALSE(cs_EQ(x, 3));
  EXPECT_STREQ(x->attachments->constraint->info->kindName, "cs_IfNeq");

  CSint* p = cs_createCSint(0, 9);
  CSint* q = fromValues({1, 5, 9});
  ASSERT_TRUE(cs_IfNeq(p, q, 3, 7));
  ASSERT_TRUE(cs_EQ(p, 3));
  // q never contained 7, so fixing p to 3 has nothing to remove and must not fail.
  EXPECT_EQ(domainText(q), "{1, 5, 9}");
}

TEST_F(IfEqTest, OneVariableInBothRolesIsCheckedInBoth) {
  // x = 3 iff x = 7 holds only for the values other than 3 and 7.
  CSint* x = fromValues({3, 5, 7});
  ASSERT_TRUE(cs_IfEq(x, x, 3, 7));
  // x = 3 would need x = 7 and the reverse, so both fail, while 5 makes both sides false. Each
  // trial gets its own context so that a failure does not affect the next value.
  for (int value : {3, 5, 7}) {
    cs_saveContext();
    EXPECT_EQ(cs_EQ(x, value), value == 5) << value;
    cs_restoreContext();
  }
}

TEST_F(IfEqTest, BruteForce) {
  const std::vector<Values>& all = bruteforce::catalogue();
  for (bool negated : {false, true}) {
    const char* name = negated ? "cs_IfNeq" : "cs_IfEq";
    for (const Values& dx : all) {
      for (const Values& dy : all) {
        // Values inside, at the ends of, and outside the domains.
        std::vector<std::pair<int, int>> conditions = {
            {dx.front(), dy.back()}, {dx.back(), dy.front()}, {dx[dx.size() / 2], 0}};
        // Adds a value just below the domain of x. The guard avoids computing INT_MIN - 1, which
        // would overflow.
        if (dx.front() > INT_MIN) conditions.push_back({dx.front() - 1, dy.front()});
        for (auto [a, b] : conditions) {
          auto holds = [negated, a, b](const Values& v) {
            // The negated form excludes the single pair (a, b). The plain form needs both
            // equalities to have the same truth value, so (a, not b) and (not a, b) are both
            // rejected.
            return negated ? !(v[0] == a && v[1] == b) : (v[0] == a) == (v[1] == b);
          };
          bruteforce::check(
              {.name = std::string(name) + " a=" + std::to_string(a) + " b=" + std::to_string(b),
               .domains = {dx, dy},
               .post = [negated, a, b](CSint** v) {
                 return (negated ? cs_IfNeq : cs_IfEq)(v[0], v[1], a, b) != 0;
               },
               .relation = holds,
               .promise = [negated, a, b](CSint** v) {
                 return negated ? ifNeqSettled(v, a, b) : ifEqSettled(v, a, b);
               }},
              {.rounds = 4, .steps = 30});
          // Stops at the first failing case instead of repeating the failure over the remaining
          // domain pairs.
          if (HasFailure()) return;
        }
      }
      // Covers one variable in both roles, with the two ends of its domain and with a equal to b.
      // In the equal case cs_IfEq excludes nothing, whereas cs_IfNeq excludes that value.
      for (auto [a, b] : {std::pair{dx.front(), dx.back()}, std::pair{dx.back(), dx.back()}}) {
        bruteforce::check(
            {.name = std::string(name) + " of x and x",
             .domains = {dx},
             .args = {0, 0},
             .post = [negated, a, b](CSint** v) {
               return (negated ? cs_IfNeq : cs_IfEq)(v[0], v[1], a, b) != 0;
             },
             .relation = [negated, a, b](const Values& v) {
               return negated ? !(v[0] == a && v[1] == b) : (v[0] == a) == (v[1] == b);
             }});
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(IfEqTest, EveryAllocationOfAPostingCanFail) {
  for (bool negated : {false, true}) {
    SCOPED_TRACE(negated ? "cs_IfNeq" : "cs_IfEq");
    forEachFailingAllocation([&](std::uint64_t n) {
      // Created before the context is saved, so both variables outlive the restore and their
      // attachments can be inspected afterwards.
      CSint *x = cs_createCSint(0, 9), *y = cs_createCSint(0, 9);
      cs_saveContext();
      bool failed;
      CSbool ok = failingAt(n, failed, [&] { return (negated ? cs_IfNeq : cs_IfEq)(x, y, 3, 7); });
      if (failed) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else if (ok) {
        // A posting that got all its memory has to work as well: x = 3 fixes y to 7, or removes 7
        // from it in the negated form.
        EXPECT_TRUE(cs_EQ(x, 3));
        EXPECT_EQ(domainText(y), negated ? "{0..6, 8, 9}" : "7");
      } else {
        ADD_FAILURE() << "failure without a failed allocation";
      }
      cs_restoreContext();
      // Holds after success and after failure alike: the restore must also detach a constraint
      // that was only partly posted.
      EXPECT_EQ(x->attachments, nullptr);
      return failed;
    });
  }
}

TEST_F(IfEqTest, AFailureAtLevelZeroMarksTheStore) {
  CSint* y = fromValues({1, 2, 8});
  // No context is open here, so there is nothing to restore that could undo the failure.
  EXPECT_FALSE(cs_IfEq(CSINT(3), y, 3, 7));
  EXPECT_EQ(tarn::g.storeFailed, 1);
  // y still has the candidates 1, 2 and 8, yet the search must fail because the store is marked.
  EXPECT_FALSE(cs_search(&y, 1, cs_findFreeVar));
}
