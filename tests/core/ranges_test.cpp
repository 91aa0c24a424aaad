// Interval removal and the undo room of wide sets: removeRange against a
// value-by-value reference on dense and wide sets, one trail entry per
// interval, the removal events its watchers get, and undo room that follows
// what the trail can still undo.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

#include "core/domain.h"
#include "core/fixture.h"
#include "core/ranges.h"

namespace {

using RangesTest = SolverFixture;

// The values of a small domain.
std::set<int> valuesOf(CSint* v) {
  std::set<int> s;
  for (int a = cs_getMin(v);; a = cs_getNextValue(v, a)) {
    s.insert(a);
    if (a == cs_getMax(v)) return s;
  }
}

// The runs of a domain, by the library's own run walk.
std::vector<std::pair<int, int>> runsOf(const CSint* v) {
  std::vector<std::pair<int, int>> runs;
  tarn::eachRun(v, v->min, v->max, [&](int32_t a, int32_t b) {
    runs.emplace_back(a, b);
    return true;
  });
  return runs;
}

// A variable holding exactly the values of s (within 0..63): created over
// base..base + 63 when dense, over a range of 2^20 values when wide, so
// that its set takes the wide form.
CSint* windowVariable(const std::set<int>& s, bool wide) {
  CSint* v = cs_createCSint(0, wide ? (1 << 20) : 63);
  EXPECT_TRUE(cs_GE(v, *s.begin()) && cs_LE(v, *s.rbegin()));
  for (int a = *s.begin(); a <= *s.rbegin(); a++)
    if (!s.count(a)) {
      EXPECT_TRUE(cs_NEQ(v, a));
    }
  return v;
}

std::set<int> randomSet(std::mt19937& rng) {
  std::set<int> s;
  int density = static_cast<int>(rng() % 4) + 1;
  for (int a = 0; a < 64; a++)
    if (rng() % 5 < static_cast<unsigned>(density)) s.insert(a);
  if (s.empty()) s.insert(static_cast<int>(rng() % 64));
  return s;
}

}  // namespace

// Random removals under nested contexts, each compared with the reference;
// every restore gives back the domain exactly, and an inner interval costs
// one trail entry per run of values it holds.
TEST_F(RangesTest, RemovalsMatchTheReferenceAndRestoreExactly) {
  std::mt19937 rng(26);
  for (int round = 0; round < 300; round++) {
    bool wide = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (wide ? " wide" : " dense"));
    std::set<int> s = randomSet(rng);
    CSint* v = windowVariable(s, wide);
    ASSERT_EQ(valuesOf(v), s);
    ASSERT_EQ(v->bits && v->bits->runs != nullptr, wide && v->bits != nullptr);
    std::vector<std::set<int>> saved;
    for (int step = 0; step < 8; step++) {
      if (rng() % 3 == 0 && !saved.empty()) {
        cs_restoreContext();
        s = saved.back();
        saved.pop_back();
        ASSERT_EQ(valuesOf(v), s);
        ASSERT_EQ(v->nbElements, static_cast<int64_t>(s.size()));
        continue;
      }
      saved.push_back(s);
      cs_saveContext();
      int lo = static_cast<int>(rng() % 70) - 3, hi = lo + static_cast<int>(rng() % 20);
      std::set<int> left;
      for (int a : s)
        if (a < lo || a > hi) left.insert(a);
      bool inner = !left.empty() && lo > *s.begin() && hi < *s.rbegin();
      int pieces = 0;
      for (int a = lo; a <= hi; a++) pieces += s.count(a) && (a == lo || !s.count(a - 1));
      int height = tarn::g.trail.count;
      bool ok = tarn::removeRange(v, lo, hi);
      ASSERT_EQ(ok, !left.empty());
      if (!ok) {
        cs_restoreContext();
        s = saved.back();
        saved.pop_back();
        ASSERT_EQ(valuesOf(v), s);
        continue;
      }
      if (inner) {
        EXPECT_EQ(tarn::g.trail.count - height, pieces);
      }
      s = left;
      ASSERT_EQ(valuesOf(v), s);
      ASSERT_EQ(v->nbElements, static_cast<int64_t>(s.size()));
    }
    while (!saved.empty()) {
      cs_restoreContext();
      s = saved.back();
      saved.pop_back();
      ASSERT_EQ(valuesOf(v), s);
    }
    if (v->bits && v->bits->runs) {
      EXPECT_EQ(v->bits->pendingSets, 0);
    }
  }
}

// Watchers of removals get one event per removed value, so that cs_Eq
// carries an interval across value by value; with no watcher nothing is
// queued.
TEST_F(RangesTest, WatchersGetEveryRemovedValue) {
  CSint* x = cs_createCSint(0, 1 << 20);
  CSint* y = cs_createCSint(0, 1 << 20);
  ASSERT_TRUE(cs_Eq(x, y));
  cs_saveContext();
  ASSERT_TRUE(cs_NotInInterval(x, 10, 20));
  EXPECT_EQ(runsOf(y), (std::vector<std::pair<int, int>>{{0, 9}, {21, 1 << 20}}));
  EXPECT_EQ(runsOf(x), runsOf(y));
  cs_restoreContext();
  EXPECT_EQ(runsOf(y), (std::vector<std::pair<int, int>>{{0, 1 << 20}}));
}

// 10^6 removals at level 0 widen one hole: nothing can undo them, and the
// set keeps room for its two runs only. Inside a context the room follows
// the entries, and an accept that cuts them gives it back.
TEST_F(RangesTest, UndoRoomFollowsWhatCanBeUndone) {
  CSint* x = cs_createCSint(0, 3000000);
  for (int a = 1000000; a < 2000000; a++) ASSERT_TRUE(cs_NEQ(x, a));
  EXPECT_EQ(runsOf(x), (std::vector<std::pair<int, int>>{{0, 999999}, {2000000, 3000000}}));
  EXPECT_LE(x->bits->runCapacity, 8);
  EXPECT_EQ(x->bits->pendingSets, 0);

  cs_saveContext();
  for (int a = 10; a < 1000; a += 2) ASSERT_TRUE(cs_NEQ(x, a));
  EXPECT_EQ(x->bits->pendingSets, 495);
  EXPECT_GE(x->bits->runCapacity, x->bits->runCount + x->bits->pendingSets);
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(x, 5000));
  EXPECT_EQ(x->bits->pendingSets, 496);
  cs_acceptContext();
  EXPECT_EQ(x->bits->pendingSets, 495) << "the cut entry can no longer be undone";
  cs_restoreContext();
  EXPECT_EQ(x->bits->pendingSets, 0);
  EXPECT_EQ(runsOf(x),
            (std::vector<std::pair<int, int>>{{0, 4999}, {5001, 999999}, {2000000, 3000000}}));
}

// Membership and interval exclusion over the whole 32-bit range keep or cut
// whole intervals, and a restore brings the range back.
TEST_F(RangesTest, MembershipOverTheWholeRange) {
  CSint* x = cs_createCSint(INT_MIN, INT_MAX);
  int values[] = {7, INT_MAX, -5, INT_MIN, 7};
  cs_saveContext();
  ASSERT_TRUE(cs_InArray(x, values, 5));
  EXPECT_EQ(runsOf(x), (std::vector<std::pair<int, int>>{
                           {INT_MIN, INT_MIN}, {-5, -5}, {7, 7}, {INT_MAX, INT_MAX}}));
  EXPECT_EQ(x->nbElements, 4);
  cs_restoreContext();
  EXPECT_EQ(runsOf(x), (std::vector<std::pair<int, int>>{{INT_MIN, INT_MAX}}));
  EXPECT_EQ(x->nbElements, int64_t{1} << 32);
  cs_saveContext();
  ASSERT_TRUE(cs_NotInInterval(x, INT_MIN + 1, INT_MAX - 1));
  EXPECT_EQ(runsOf(x), (std::vector<std::pair<int, int>>{{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}));
  EXPECT_FALSE(cs_NotInInterval(x, INT_MIN, INT_MAX));
  cs_restoreContext();
  EXPECT_EQ(x->nbElements, int64_t{1} << 32);
}

// The k-th value and the meeting test, run by run, against the reference.
TEST_F(RangesTest, NthValueAndMeetingMatchTheReference) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    std::set<int> s = randomSet(rng), t = randomSet(rng);
    CSint* v = windowVariable(s, round % 2 == 1);
    CSint* w = windowVariable(t, round % 3 == 1);
    std::vector<int> sorted(s.begin(), s.end());
    for (size_t k = 0; k < sorted.size(); k++) ASSERT_EQ(tarn::nthValue(v, k), sorted[k]);
    bool meet = false;
    for (int a : s) meet |= t.count(a) > 0;
    ASSERT_EQ(tarn::domainsMeet(v, w), meet);
  }
}
