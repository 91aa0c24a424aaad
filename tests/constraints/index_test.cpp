// Index: the positions holding a value as a new variable, both directions of
// propagation, bad arguments, and brute force, including the case where the
// removal of the value is reported only by a bound event.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

using bruteforce::Values;

class IndexTest : public SolverFixture {};

// array[I] = val over the arguments, then I.
bool indexHolds(const Values& a, int val) {
  int n = static_cast<int>(a.size()) - 1;
  int i = a.back();
  return i >= 0 && i < n && a[i] == val;
}

// I holds no position whose variable lost val. (An I left with one
// position at posting is fixed without an event, so its position is not
// instantiated to val then; it fails as soon as that variable loses val.)
std::string positionsAgree(CSint** v, int n, int val) {
  CSint* index = v[n];
  for (int i = 0; i < n; i++)
    if (cs_isIn(index, i) && !cs_isIn(v[i], val))
      return "I keeps " + std::to_string(i) + " whose variable lost " + std::to_string(val);
  return "";
}

}  // namespace

TEST_F(IndexTest, PositionsHoldingTheValue) {
  CSint* array[] = {fromValues({1, 2}), CSINT(3), fromValues({2, 5})};
  CSint* index = cs_Index(array, 3, 2);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(domainText(index), "{0, 2}");
  EXPECT_STREQ(index->attachments->constraint->info->kindName, "cs_Index");
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(array[i]->attachments->constraint->info->kindName, "cs_Index");
    EXPECT_EQ(array[i]->attachments->argument, i);
  }
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(array[2], 2));
  EXPECT_EQ(domainText(index), "0");
  EXPECT_EQ(domainText(array[0]), "2");
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(index, 2));
  EXPECT_EQ(domainText(array[2]), "2");
  EXPECT_EQ(domainText(array[0]), "{1, 2}");
}

TEST_F(IndexTest, BoundsPassingTheValueRemoveThePosition) {
  CSint* array[] = {cs_createCSint(0, 9), cs_createCSint(0, 9), CSINT(4)};
  CSint* index = cs_Index(array, 3, 4);
  ASSERT_EQ(domainText(index), "{0..2}");
  ASSERT_TRUE(cs_GE(array[0], 3));
  EXPECT_EQ(domainText(index), "{0..2}");
  ASSERT_TRUE(cs_GE(array[0], 5));
  EXPECT_EQ(domainText(index), "{1, 2}");
  ASSERT_TRUE(cs_LE(array[1], 3));
  EXPECT_EQ(domainText(index), "2") << "the fixed position stays like any other";
}

TEST_F(IndexTest, AVariableAtTwoPositionsDrivesBoth) {
  CSint* x = cs_createCSint(0, 5);
  CSint* array[] = {x, cs_createCSint(0, 5), x};
  CSint* index = cs_Index(array, 3, 3);
  ASSERT_TRUE(cs_NEQ(x, 3));
  EXPECT_EQ(domainText(index), "1");
  EXPECT_EQ(domainText(array[1]), "3");
}

TEST_F(IndexTest, BadArgumentsGiveNullAndNoError) {
  CSint* array[] = {cs_createCSint(0, 3), nullptr, cs_createCSint(0, 3)};
  int trail = tarn::g.trail.count;
  EXPECT_EQ(cs_Index(array, 0, 1), nullptr);
  EXPECT_EQ(cs_Index(array, -2, 1), nullptr);
  EXPECT_EQ(cs_Index(array, 1, 7), nullptr) << "no position holds the value";
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  // A null array or position is misuse, told apart by its code.
  EXPECT_EQ(cs_Index(nullptr, 2, 1), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
  cs_initErr();
  EXPECT_EQ(cs_Index(array, 3, 1), nullptr) << "a null position";
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
  EXPECT_EQ(tarn::g.trail.count, trail);
  EXPECT_EQ(array[0]->attachments, nullptr);
  EXPECT_NE(cs_Index(array, 1, 2), nullptr) << "only the first size entries are read";
}

// w in {7, 9}, x in {-4, 7, 8}, I = index of 7 in [x], x < w, w != x:
// fixing w to 7 removes 7 from x (an inner value), then x < 7 fixes x to -4.
// By then 7 is outside x's bounds, so the removal event is dropped and only
// the bound event tells that position 0 lost 7.
TEST_F(IndexTest, ARemovalReportedOnlyByABoundEvent) {
  CSint* w = fromValues({7, 9});
  CSint* x = fromValues({-4, 7, 8});
  CSint* vars[] = {w, x};
  cs_saveContext();
  CSint* index = cs_Index(&vars[1], 1, 7);
  ASSERT_EQ(domainText(index), "0");
  ASSERT_TRUE(cs_Lt(x, w) && cs_AllNeq(vars, 2));
  EXPECT_FALSE(cs_EQ(w, 7));
  cs_restoreContext();

  bruteforce::check({.name = "cs_Index with cs_Lt and cs_AllNeq",
                     .domains = {{7, 9}, {-4, 7, 8}},
                     .define = [](CSint** v) -> CSint* {
                       CSint* i = cs_Index(&v[1], 1, 7);
                       return i && cs_Lt(v[1], v[0]) && cs_AllNeq(v, 2) ? i : nullptr;
                     },
                     .nullWhenFailed = true,
                     .relation = [](const Values& a) {
                       return a[1] < a[0] && a[0] != a[1] && a[2] == 0 && a[1] == 7;
                     }});
}

TEST_F(IndexTest, BruteForce) {
  const std::vector<Values>& all = bruteforce::catalogue();
  const std::vector<Values> some = {all[1], all[2], all[5], all[6], {-1, 2}};
  auto run = [&](std::vector<Values> domains, int val) {
    int n = static_cast<int>(domains.size());
    bruteforce::check({.name = "cs_Index of " + std::to_string(val),
                       .domains = std::move(domains),
                       .define = [n, val](CSint** v) { return cs_Index(v, n, val); },
                       .nullWhenFailed = true,
                       .relation = [val](const Values& a) { return indexHolds(a, val); },
                       .promise = [n, val](CSint** v) { return positionsAgree(v, n, val); }},
                      {.rounds = 8, .steps = 30});
  };
  for (const Values& a : all)
    for (int val : {a.front(), a.back(), 0}) run({a}, val);
  for (const Values& a : some)
    for (const Values& b : all)
      for (int val : {0, 2, a.back(), b.front()}) {
        run({a, b}, val);
        if (HasFailure()) return;
      }
  for (int val : {-1, 0, 2}) run({some[0], some[1], some[4]}, val);
  // One variable at two positions.
  for (const Values& a : some)
    bruteforce::check({.name = "cs_Index at two positions",
                       .domains = {a, {0, 2}},
                       .args = {0, 1, 0},
                       .define = [](CSint** v) { return cs_Index(v, 3, 2); },
                       .nullWhenFailed = true,
                       .relation = [](const Values& v) { return indexHolds(v, 2); }});
}

TEST_F(IndexTest, EveryAllocationOfAPostingCanFail) {
  forEachFailingAllocation([&](std::uint64_t n) {
    CSint* array[] = {fromValues({1, 2}), CSINT(3), fromValues({2, 5})};
    cs_saveContext();
    bool failed;
    CSint* index = failingAt(n, failed, [&] { return cs_Index(array, 3, 2); });
    if (failed) {
      EXPECT_EQ(index, nullptr);
      EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
    } else if (index) {
      EXPECT_EQ(domainText(index), "{0, 2}");
      EXPECT_TRUE(cs_NEQ(array[0], 2));
      EXPECT_EQ(domainText(array[2]), "2");
    } else {
      ADD_FAILURE() << "null result without a failed allocation";
    }
    cs_restoreContext();
    for (CSint* v : array) EXPECT_EQ(v->attachments, nullptr);
    return failed;
  });
}

// Posted in a context that is accepted, with I fixed there; the restore of
// the enclosing context, which had removed val from a position, gives it
// back, and I fixed to another position still makes its variable take val.
TEST_F(IndexTest, PostedInAnAcceptedContextUnderRestoredPositions) {
  static CSint* array[3];
  for (CSint*& x : array) x = cs_createCSint(0, 3);
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(array[0], 2));
  ASSERT_TRUE(cs_NEQ(array[1], 2));
  cs_saveContext();
  CSint* index = cs_Index(array, 3, 2);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(domainText(index), "2");
  EXPECT_EQ(domainText(array[2]), "2");
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(array[2]), "2");
  std::vector<findall::Values> found = findall::reported({array[0], array[1], array[2], index});
  EXPECT_EQ(found.size(), 16u);
  for (const findall::Values& t : found) EXPECT_EQ(t[2], 2);
}
