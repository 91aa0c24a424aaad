// Relations between two variables.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "core/fixture.h"
#include "core/propagate.h"
#include "core/solver.h"

using tarn::g;

namespace {

// Exercises the six relations between two variables through one table, kOps, that pairs each
// posting function with a reference predicate and a check of the domains after propagation. The
// brute-force tests loop over that table, so a new row is covered by them at once, while the
// hand-written tests pin down exact domains and the bookkeeping of a posting. The fixture swaps in
// a locator that counts its calls in locatorCalls, which shows whether a constraint was really
// created.
int locatorCalls = 0;
const char* countingLocator(void*) {
  locatorCalls++;
  return "here";
}

class BinaryTest : public SolverFixture {
 protected:
  // The locator is replaced after the base set-up and put back before the base tear-down, so the
  // base class sees its own value at both ends. The counter is global and has to be reset for each
  // test.
  void SetUp() override {
    SolverFixture::SetUp();
    savedLocator = g.locator;
    g.locator = countingLocator;
    locatorCalls = 0;
  }
  void TearDown() override {
    g.locator = savedLocator;
    SolverFixture::TearDown();
  }
  tarn::Locator savedLocator = nullptr;
};

// The text lists holes as well as bounds, so equal text means equal members.
bool sameDomain(CSint* a, CSint* b) { return domainText(a) == domainText(b); }

// What each relation's propagation promises once it has run: equal domains
// for equality, the fixed side's value gone from the other for disequality,
// consistent bounds for the order relations.
std::string equalDomains(CSint** v) {
  return sameDomain(v[0], v[1]) ? "" : domainText(v[0]) + " differs from " + domainText(v[1]);
}

std::string fixedValueRemoved(CSint** v) {
  for (int i = 0; i < 2; i++) {
    // When one variable fills both places it would contain its own fixed value, hence the
    // comparison of the pointers.
    if (cs_isInstantiated(v[i]) && cs_isIn(v[1 - i], cs_getValue(v[i])) && v[0] != v[1])
      return "the fixed value " + domainText(v[i]) + " stays in " + domainText(v[1 - i]);
  }
  return "";
}

// Checks f + gap <= s on the bounds, with gap 0 for the weak and 1 for the strict relations. f =
// 3..4 and s = 4..5 pass with gap 1, since 3 + 1 <= 4 and 4 <= 5 - 1. The long long gap widens the
// sums, so a bound at the end of the int range does not overflow.
std::string boundsOrdered(CSint* f, CSint* s, long long gap) {
  if (f == s) return "";
  bool ok = cs_getMin(f) + gap <= cs_getMin(s) && cs_getMax(f) <= cs_getMax(s) - gap;
  return ok ? "" : "bounds of " + domainText(f) + " and " + domainText(s) + " are not consistent";
}

// One row of the table. name is also the kind name the posted constraint must carry, and promise
// returns an empty text when the domains are as they should be, or else a description of the
// fault.
struct BinaryOp {
  const char* name;
  CSbool (*post)(CSint*, CSint*);
  bool (*holds)(int, int);
  std::string (*promise)(CSint**);
  bool sameVariable;  // the result with one variable given twice
};

// The promises of cs_Ge and cs_Gt pass v[1] first, because x >= y is checked as y <= x.
const BinaryOp kOps[] = {
    {"cs_Eq", cs_Eq, [](int a, int b) { return a == b; }, equalDomains, true},
    {"cs_Neq", cs_Neq, [](int a, int b) { return a != b; }, fixedValueRemoved, false},
    {"cs_Le", cs_Le, [](int a, int b) { return a <= b; },
     [](CSint** v) { return boundsOrdered(v[0], v[1], 0); }, true},
    {"cs_Ge", cs_Ge, [](int a, int b) { return a >= b; },
     [](CSint** v) { return boundsOrdered(v[1], v[0], 0); }, true},
    {"cs_Lt", cs_Lt, [](int a, int b) { return a < b; },
     [](CSint** v) { return boundsOrdered(v[0], v[1], 1); }, false},
    {"cs_Gt", cs_Gt, [](int a, int b) { return a > b; },
     [](CSint** v) { return boundsOrdered(v[1], v[0], 1); }, false},
};

// Indices count from the bottom of the trail, so a count taken before a posting is the index of
// the first entry that posting adds.
tarn::TrailEntry* trailAt(int index) {
  return static_cast<tarn::TrailEntry*>(tarn::poolRecordAt(g.trail, index));
}

}  // namespace

TEST_F(BinaryTest, SameVariableTwiceIsDecidedWithoutPosting) {
  for (const BinaryOp& op : kOps) {
    SCOPED_TRACE(op.name);
    CSint* x = cs_createCSint(0, 9);
    int height = g.trail.count;
    // The answer depends on the relation alone: x <= x holds and x < x cannot, whatever the
    // domain. The checks below show that no constraint was built for it.
    EXPECT_EQ(op.post(x, x), op.sameVariable);
    EXPECT_EQ(g.trail.count, height);
    EXPECT_EQ(x->attachments, nullptr);
    EXPECT_EQ(locatorCalls, 0);
  }
}

TEST_F(BinaryTest, EachPostingIsLabelledWithItsOwnName) {
  for (const BinaryOp& op : kOps) {
    SCOPED_TRACE(op.name);
    CSint* x = cs_createCSint(0, 9);
    CSint* y = cs_createCSint(0, 9);
    locatorCalls = 0;
    // The variables are created before the context is saved, so they outlive the restore and can
    // be inspected after it.
    cs_saveContext();
    int height = g.trail.count;
    ASSERT_TRUE(op.post(x, y));
    // One call per posting, although two variables are attached.
    EXPECT_EQ(locatorCalls, 1);
    ASSERT_NE(x->attachments, nullptr);
    ASSERT_NE(y->attachments, nullptr);
    tarn::Constraint* c = x->attachments->constraint;
    EXPECT_EQ(y->attachments->constraint, c);
    EXPECT_STREQ(c->info->kindName, op.name);
    EXPECT_STREQ(c->info->locator, "here");
    EXPECT_EQ(c->refcount, 2);
    // These constraints attach with -1 instead of a position in an array.
    EXPECT_EQ(x->attachments->argument, -1);
    // cs_Ge and cs_Gt are posted with their sides exchanged, so y counts as the first side.
    bool swapped = op.post == cs_Ge || op.post == cs_Gt;
    EXPECT_EQ(trailAt(height)->subject, swapped ? y : x) << "first side attached first";
    EXPECT_EQ(trailAt(height + 1)->subject, swapped ? x : y);
    cs_restoreContext();
    EXPECT_EQ(x->attachments, nullptr);
    EXPECT_EQ(y->attachments, nullptr);
    // The number of constraints stays at 1 after the restore, unlike the attachments, which are
    // undone.
    EXPECT_EQ(cs_getNbConstraints(x), 1);
    EXPECT_EQ(cs_getNbConstraints(y), 1);
  }
}

TEST_F(BinaryTest, OrderRelationsNarrowBothBounds) {
  CSint* x = cs_createCSint(3, 9);
  CSint* y = cs_createCSint(0, 5);
  cs_saveContext();
  // x <= y caps x at 5, the maximum of y, and lifts y to 3, the minimum of x. The strict form
  // below moves both by one: x <= 4 and y >= 4.
  ASSERT_TRUE(cs_Le(x, y));
  EXPECT_EQ(domainText(x), "{3..5}");
  EXPECT_EQ(domainText(y), "{3..5}");
  cs_restoreContext();
  cs_saveContext();
  ASSERT_TRUE(cs_Lt(x, y));
  EXPECT_EQ(domainText(x), "{3, 4}");
  EXPECT_EQ(domainText(y), "{4, 5}");
  cs_restoreContext();
  cs_saveContext();
  ASSERT_TRUE(cs_Ge(y, x));
  EXPECT_EQ(domainText(x), "{3..5}");
  EXPECT_EQ(domainText(y), "{3..5}");
  cs_restoreContext();
  // No context is saved here, so the narrowing stays: y is at least 4 and x at most 4, and y < x
  // has no solution left.
  ASSERT_TRUE(cs_Gt(y, x));
  EXPECT_EQ(domainText(x), "{3, 4}");
  EXPECT_EQ(domainText(y), "{4, 5}");
  EXPECT_FALSE(cs_Lt(y, x));
}

TEST_F(BinaryTest, LeReactsOnlyToTheInformativeBound) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Le(x, y));
  // A higher minimum of y says nothing about x; a lower maximum does, and so does a higher minimum
  // of x for y.
  ASSERT_TRUE(cs_GE(y, 3));
  EXPECT_EQ(domainText(x), "{0..9}");
  ASSERT_TRUE(cs_LE(y, 4));
  EXPECT_EQ(domainText(x), "{0..4}");
  ASSERT_TRUE(cs_GE(x, 4));
  EXPECT_EQ(domainText(y), "4");
  // Both variables are 4 by now, so the strict relation fails.
  EXPECT_FALSE(cs_Lt(x, y));
}

TEST_F(BinaryTest, NeqWaitsForOneSideToBeFixed) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(3, 4);
  ASSERT_TRUE(cs_Neq(x, y));
  EXPECT_EQ(domainText(x), "{0..9}");
  EXPECT_EQ(domainText(y), "{3, 4}");
  ASSERT_TRUE(cs_EQ(x, 3));
  EXPECT_EQ(domainText(y), "4") << "removing 3 fixes y";

  CSint* fixed = CSINT(5);
  CSint* z = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Neq(fixed, z));
  EXPECT_FALSE(cs_isIn(z, 5));
  // The value is no longer in z, so there is nothing to remove and the posting still succeeds.
  ASSERT_TRUE(cs_Neq(z, CSINT(5))) << "already a hole";
  EXPECT_FALSE(cs_Neq(CSINT(2), CSINT(2)));
  EXPECT_TRUE(cs_Neq(CSINT(2), CSINT(3)));
}

TEST_F(BinaryTest, EqKeepsDomainsIdenticalValueByValue) {
  CSint* x = fromValues({1, 3, 5, 7});
  CSint* y = cs_createCSint(2, 6);
  ASSERT_TRUE(cs_Eq(x, y));
  // 1 and 7 lie outside 2..6, while 2 and 4 and 6 are missing from x, so 3 and 5 remain on both
  // sides.
  EXPECT_EQ(domainText(x), "{3, 5}");
  EXPECT_EQ(domainText(y), "{3, 5}");
  ASSERT_TRUE(cs_NEQ(x, 3));
  EXPECT_EQ(domainText(x), "5");
  EXPECT_EQ(domainText(y), "5");

  CSint* holes = cs_createCSint(0, 9);
  // The hole at 4 lies inside the bounds 0..9, so comparing bounds would not reveal that equality
  // with 4 is impossible.
  ASSERT_TRUE(cs_NEQ(holes, 4));
  cs_saveContext();
  EXPECT_FALSE(cs_Eq(CSINT(4), holes));
  // Undoes the failed posting and opens a fresh context, so the second argument order starts from
  // the same state as the first.
  cs_restoreAndSaveContext();
  EXPECT_FALSE(cs_Eq(holes, CSINT(4)));
  cs_restoreContext();
  EXPECT_TRUE(cs_Eq(holes, CSINT(5)));
  EXPECT_EQ(domainText(holes), "5");
}

TEST_F(BinaryTest, EqCarriesRemovalsBothWays) {
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Eq(x, y));
  ASSERT_TRUE(cs_NEQ(x, 4));
  ASSERT_TRUE(cs_NEQ(y, 6));
  ASSERT_TRUE(cs_GE(y, 2));
  ASSERT_TRUE(cs_LE(x, 8));
  // 4 was removed through x and 6 through y, and the two bounds were also set from different
  // sides; 0..9 loses 0, 1, 4, 6 and 9 in both.
  EXPECT_EQ(domainText(x), "{2, 3, 5, 7, 8}");
  EXPECT_EQ(domainText(y), "{2, 3, 5, 7, 8}");
  ASSERT_TRUE(cs_EQ(y, 5));
  EXPECT_EQ(domainText(x), "5");
}

TEST_F(BinaryTest, BruteForceOverPairsOfTinyDomains) {
  for (const BinaryOp& op : kOps) {
    for (const bruteforce::Values& a : bruteforce::catalogue()) {
      // Both orders of a pair are visited, since the order relations are not symmetric.
      for (const bruteforce::Values& b : bruteforce::catalogue()) {
        bruteforce::check({.name = op.name,
                           .domains = {a, b},
                           .post = [&](CSint** v) { return op.post(v[0], v[1]) != 0; },
                           .relation = [&](const bruteforce::Values& v) { return op.holds(v[0], v[1]); },
                           .promise = op.promise});
        if (HasFailure()) return;
      }
      // The single domain is passed as both arguments, so v[0] and v[1] are the same variable and
      // the relation sees equal values.
      bruteforce::check({.name = std::string(op.name) + " on one variable twice",
                         .domains = {a},
                         .args = {0, 0},
                         .post = [&](CSint** v) { return op.post(v[0], v[1]) != 0; },
                         .relation = [&](const bruteforce::Values& v) { return op.holds(v[0], v[1]); }});
    }
  }
}

TEST_F(BinaryTest, BruteForceOverLargerDomainsWithHoles) {
  // Inner holes and partly overlapping ranges, with up to seven members, so that both bounds and
  // inner values can differ between the sides.
  const bruteforce::Values domains[] = {
      {-4, -3, -1, 0, 2, 3, 5}, {-2, 1, 2, 3, 4, 6}, {0, 1, 2, 3, 4, 5, 6}, {-1, 3, 6}};
  for (const BinaryOp& op : kOps) {
    for (const bruteforce::Values& a : domains) {
      for (const bruteforce::Values& b : domains) {
        bruteforce::check({.name = op.name,
                           .domains = {a, b},
                           .post = [&](CSint** v) { return op.post(v[0], v[1]) != 0; },
                           .relation = [&](const bruteforce::Values& v) { return op.holds(v[0], v[1]); },
                           .promise = op.promise},
                          {.rounds = 16, .steps = 60});
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(BinaryTest, ChainsOfRelationsAgreeWithBruteForce) {
  // Two relations sharing a variable, through the same checker.
  for (const BinaryOp& first : kOps) {
    // v[1] belongs to both constraints, so narrowing by the second has to reach v[0] through the
    // first. With cs_Lt twice, v[1] < v[2] takes 2 from v[1], and what remains is {-1, 0}, {0, 1}
    // and {1, 2}.
    for (const BinaryOp& second : kOps) {
      // No promise is given, since those functions look at v[0] and v[1] alone and know nothing of
      // the second relation.
      bruteforce::check(
          {.name = std::string(first.name) + " then " + second.name,
           .domains = {{-1, 0, 2}, {0, 1, 2}, {-1, 1, 2}},
           .post = [&](CSint** v) { return first.post(v[0], v[1]) && second.post(v[1], v[2]); },
           .relation = [&](const bruteforce::Values& v) {
             return first.holds(v[0], v[1]) && second.holds(v[1], v[2]);
           }},
          {.rounds = 6});
      if (HasFailure()) return;
    }
  }
}

TEST_F(BinaryTest, BruteForceAtTheEndsOfTheRange) {
  // The reference predicates compare ints without arithmetic, so they stay exact at the ends of
  // the range, where adding or subtracting one could overflow.
  for (const BinaryOp& op : kOps) {
    for (const bruteforce::Values& a : bruteforce::endsCatalogue()) {
      for (const bruteforce::Values& b : bruteforce::endsCatalogue()) {
        bruteforce::check({.name = op.name,
                           .domains = {a, b},
                           .post = [&](CSint** v) { return op.post(v[0], v[1]) != 0; },
                           .relation = [&](const bruteforce::Values& v) { return op.holds(v[0], v[1]); },
                           .promise = op.promise},
                          {.rounds = 4});
        if (HasFailure()) return;
      }
    }
  }
}
