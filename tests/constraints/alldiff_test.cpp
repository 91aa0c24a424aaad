// All different: value elimination and the pigeonhole test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"
#include "core/solver.h"

using tarn::g;

namespace {

// Checks that cs_AllNeq removes a fixed variable's value from the others and fails when the bounds
// of n variables span fewer than n values. The hand-written tests fix or narrow variables step by
// step and look at the domains, the attachments and the trail. The brute-force tests go through
// checkAllNeq, which pairs the posting with allDifferent as the reference relation and
// eliminatedAndSpanned as the state expected after propagation.
class AllNeqTest : public SolverFixture {};

bool allDifferent(const bruteforce::Values& v) {
  for (size_t i = 0; i < v.size(); i++)
    for (size_t j = i + 1; j < v.size(); j++)
      if (v[i] == v[j]) return false;
  return true;
}

// After propagation: a fixed variable's value is gone from every other
// variable, and the bounds span at least n values.
std::string eliminatedAndSpanned(CSint** v, int n) {
  // Kept in long long because the width of the full int range, 2^32, does not fit an int.
  long long low = cs_getMin(v[0]), high = cs_getMax(v[0]);
  for (int i = 0; i < n; i++) {
    low = std::min<long long>(low, cs_getMin(v[i]));
    high = std::max<long long>(high, cs_getMax(v[i]));
    if (!cs_isInstantiated(v[i])) continue;
    for (int j = 0; j < n; j++) {
      // The comparison is between variables, not positions, so a variable listed twice is not
      // reported for holding its own value.
      if (v[j] != v[i] && cs_isIn(v[j], cs_getValue(v[i])))
        return "the value of fixed " + domainText(v[i]) + " stays in " + domainText(v[j]);
    }
  }
  // Three variables over 1..2 give 2 - 1 + 1 = 2, which is less than 3. Holes are not counted.
  if (high - low + 1 < n) return "the bounds span fewer than n values";
  return "";
}

void checkAllNeq(std::vector<bruteforce::Values> domains, std::vector<int> args = {},
                 bruteforce::Options options = {}) {
  // args lists variables by position in domains and may repeat them, so when given it sets the
  // length of the array. Both n and the name are taken before domains is moved from.
  int n = static_cast<int>(args.empty() ? domains.size() : args.size());
  std::string name = "cs_AllNeq";
  for (const bruteforce::Values& d : domains) name.append(" ").append(bruteforce::text(d));
  bruteforce::check({.name = name,
                     .domains = std::move(domains),
                     .args = std::move(args),
                     .post = [n](CSint** v) { return cs_AllNeq(v, n) != 0; },
                     .relation = allDifferent,
                     .promise = [n](CSint** v) { return eliminatedAndSpanned(v, n); }},
                    options);
}

}  // namespace

TEST_F(AllNeqTest, EmptyArrayHoldsWithoutPosting) {
  int height = g.trail.count;
  EXPECT_TRUE(cs_AllNeq(nullptr, 0));
  EXPECT_FALSE(cs_AllNeq(nullptr, -1)) << "a negative count is refused";
  // An unchanged trail shows that nothing was attached or narrowed.
  EXPECT_EQ(g.trail.count, height);
}

TEST_F(AllNeqTest, PigeonholeFailsBeforeAnyVariableIsFixed) {
  CSint** vars = cs_createCSintArray(3, 1, 2);
  EXPECT_FALSE(cs_AllNeq(vars, 3));
  // A failed posting is an inconsistency, not an error, so no code is set. Four variables over
  // 1..4 then pass, the span being exactly large enough.
  EXPECT_EQ(cs_getErr(), 0);
  CSint** four = cs_createCSintArray(4, 1, 4);
  EXPECT_TRUE(cs_AllNeq(four, 4));
}

TEST_F(AllNeqTest, PigeonholeIgnoresHoles) {
  CSint* vars[] = {fromValues({1, 5}), fromValues({1, 5}), fromValues({1, 5})};
  // The span 1..5 counts as five values although two exist, so posting succeeds. The conflict
  // shows up after one variable is fixed: both others become 5 and exclude each other.
  ASSERT_TRUE(cs_AllNeq(vars, 3));
  EXPECT_FALSE(cs_EQ(vars[0], 1)) << "both others become 5";
}

TEST_F(AllNeqTest, FixedValuesAreRemovedFromTheOthers) {
  CSint* vars[] = {CSINT(1), cs_createCSint(1, 3), cs_createCSint(1, 3)};
  ASSERT_TRUE(cs_AllNeq(vars, 3));
  EXPECT_EQ(domainText(vars[1]), "{2, 3}");
  EXPECT_EQ(domainText(vars[2]), "{2, 3}");
  ASSERT_TRUE(cs_EQ(vars[1], 3));
  EXPECT_EQ(domainText(vars[2]), "2");
}

TEST_F(AllNeqTest, EachVariableIsAttachedWithItsIndex) {
  CSint** vars = cs_createCSintArray(3, 0, 5);
  cs_saveContext();
  ASSERT_TRUE(cs_AllNeq(vars, 3));
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(vars[i]->attachments, nullptr);
    EXPECT_EQ(vars[i]->attachments->argument, i);
    EXPECT_STREQ(vars[i]->attachments->constraint->info->kindName, "cs_AllNeq");
  }
  // One reference per attached variable; restoring the context detaches them again.
  EXPECT_EQ(vars[0]->attachments->constraint->refcount, 3);
  cs_restoreContext();
  for (int i = 0; i < 3; i++) EXPECT_EQ(vars[i]->attachments, nullptr);
}

TEST_F(AllNeqTest, OneVariableTwiceFailsOnceFixed) {
  CSint* x = CSINT(2);
  CSint* y = cs_createCSint(0, 5);
  CSint* fixedTwice[] = {x, y, x};
  // x is already fixed, so its value would have to leave x itself. With z still free the same
  // shape can be posted and fails when z is fixed.
  EXPECT_FALSE(cs_AllNeq(fixedTwice, 3));
  CSint* z = cs_createCSint(0, 5);
  CSint* freeTwice[] = {z, y, z};
  ASSERT_TRUE(cs_AllNeq(freeTwice, 3));
  EXPECT_FALSE(cs_EQ(z, 1));
}

TEST_F(AllNeqTest, WitnessesFoundDeeperStillProveTheSpanAfterRestore) {
  // Narrowing moves the witnesses; after the restore the constraint must
  // still fail exactly when the span becomes too small.
  CSint** vars = cs_createCSintArray(4, 0, 9);
  ASSERT_TRUE(cs_AllNeq(vars, 4));
  cs_saveContext();
  ASSERT_TRUE(cs_GE(vars[0], 5));
  ASSERT_TRUE(cs_GE(vars[3], 5));
  ASSERT_TRUE(cs_LE(vars[3], 7));
  ASSERT_TRUE(cs_LE(vars[1], 8));
  ASSERT_TRUE(cs_GE(vars[2], 6));
  cs_restoreContext();
  for (int i = 0; i < 4; i++) EXPECT_EQ(domainText(vars[i]), "{0..9}");
  cs_saveContext();
  // Three variables in 0..2 are still fine while vars[3] reaches 9; capping it too leaves span 3
  // for four variables.
  for (int i = 0; i < 3; i++) ASSERT_TRUE(cs_LE(vars[i], 2));
  EXPECT_FALSE(cs_LE(vars[3], 2)) << "0..2 holds three values for four variables";
  cs_restoreContext();
  // The same test from the upper end, where 7..9 holds three values. The order is reversed so that
  // the last variable narrowed is vars[0] instead of vars[3].
  for (int i = 3; i > 0; i--) ASSERT_TRUE(cs_GE(vars[i], 7));
  EXPECT_FALSE(cs_GE(vars[0], 7));
}

// An accept cuts the undo entries of the indices handled in the accepted
// context; the restore of the enclosing context then gives values back that
// the handled values were never removed from.
TEST_F(AllNeqTest, RestoreAfterAnAcceptedFixingRemovesTheFixedValueAgain) {
  CSint* v0 = CSINT(3);
  CSint* v1 = fromValues({-3, -2});
  CSint* v2 = fromValues({-3, -1, 0});
  CSint* v3 = CSINT(6);
  CSint* vars[] = {v1, v2, v3, v0};
  ASSERT_TRUE(cs_AllNeq(vars, 4));
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v2, -3));
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v1, -3));
  cs_acceptContext();
  EXPECT_FALSE(cs_NEQ(v1, -3)) << "v1 = -3 was accepted";
  cs_restoreContext();
  EXPECT_EQ(domainText(v2), "{-1, 0}");
  std::vector<findall::Values> expected = {{3, -3, -1, 6}, {3, -3, 0, 6}};
  EXPECT_EQ(findall::reported({v0, v1, v2, v3}), expected);
}

TEST_F(AllNeqTest, RestoreAndSaveAfterAnAcceptedFixingKeepsTheValuesApart) {
  CSint* v0 = fromValues({1, 5});
  CSint* v1 = CSINT(6);
  CSint* v2 = cs_createCSint(-1, 1);
  CSint* v3 = CSINT(3);
  CSint* vars[] = {v2, v1, v0, v3};
  ASSERT_TRUE(cs_AllNeq(vars, 4));
  cs_saveContext();
  ASSERT_TRUE(cs_LT(v2, 1));
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v0, 1));
  cs_acceptContext();
  cs_restoreAndSaveContext();
  std::vector<findall::Values> expected = {{1, 6, -1, 3}, {1, 6, 0, 3}};
  EXPECT_EQ(findall::reported({v0, v1, v2, v3}), expected);
}

TEST_F(AllNeqTest, RestoreAfterAnAcceptedFixingNearTheTopOfTheRange) {
  CSint* v0 = cs_createCSint(INT_MAX - 5, INT_MAX - 1);
  CSint* v2 = CSINT(INT_MIN + 2);
  CSint* v3 = cs_createCSint(INT_MAX - 1, INT_MAX);
  CSint* vars[] = {v0, v2, v3};
  ASSERT_TRUE(cs_AllNeq(vars, 3));
  cs_saveContext();
  ASSERT_TRUE(cs_LT(v0, INT_MAX - 3));
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v3, INT_MAX));
  cs_acceptContext();
  cs_restoreAndSaveContext();
  EXPECT_EQ(domainText(v0), "{2147483642..2147483645}");
  std::vector<findall::Values> expected;
  for (int a = INT_MAX - 5; a <= INT_MAX - 2; a++) expected.push_back({a, INT_MIN + 2, INT_MAX - 1});
  EXPECT_EQ(findall::reported({v0, v2, v3}), expected);
}

// Posted in an accepted context after the enclosing one narrowed x: the
// restore gives x back the value y took in the accepted context.
TEST_F(AllNeqTest, PostedInAnAcceptedContextAfterAnOuterNarrowing) {
  CSint* x = cs_createCSint(0, 2);
  CSint* y = cs_createCSint(1, 2);
  CSint* z = cs_createCSint(5, 6);
  CSint* vars[] = {x, y, z};
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(x, 2));
  cs_saveContext();
  ASSERT_TRUE(cs_AllNeq(vars, 3));
  ASSERT_TRUE(cs_EQ(y, 2));
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(x), "{0, 1}");
  std::vector<findall::Values> expected = {{0, 2, 5}, {0, 2, 6}, {1, 2, 5}, {1, 2, 6}};
  EXPECT_EQ(findall::reported({x, y, z}), expected);
}

TEST_F(AllNeqTest, BruteForceOverThreeVariables) {
  const std::vector<bruteforce::Values>& domains = bruteforce::catalogue();
  for (size_t a = 0; a < domains.size(); a++)
    for (size_t b = a; b < domains.size(); b++)
      for (size_t c = b; c < domains.size(); c++) {
        checkAllNeq({domains[a], domains[b], domains[c]}, {}, {.rounds = 6});
        if (HasFailure()) return;
      }
}

TEST_F(AllNeqTest, BruteForceOverFourVariables) {
  const bruteforce::Values pool[] = {{0}, {0, 1}, {1, 2}, {0, 1, 2}, {-1, 1, 3},
                                     {0, 2, 3}, {1, 2, 3, 4}, {2}, {-1, 0, 3, 4}};
  // The fixed seed gives the same domains on each run, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 60; round++) {
    std::vector<bruteforce::Values> domains;
    for (int i = 0; i < 4; i++) domains.push_back(pool[random() % std::size(pool)]);
    checkAllNeq(domains, {}, {.rounds = 8, .steps = 50});
    if (HasFailure()) return;
  }
}

TEST_F(AllNeqTest, BruteForceWithAVariableRepeated) {
  // A repeated variable can never differ from itself, so the relation rejects all tuples and no
  // solution may be found. In the third call the repeated variable is fixed from the start.
  checkAllNeq({{0, 1, 2}, {1, 2}}, {0, 1, 0});
  checkAllNeq({{0, 1, 2, 3}, {1, 2}, {2}}, {1, 0, 2, 1});
  checkAllNeq({{5}, {4, 5, 6}}, {0, 1, 0});
}

// The diagonals of a queens model: offset copies x + c and x - c of the
// arguments, made with cs_Add and cs_Sub on constants, under one
// all-different with the arguments themselves; a copy's domain must stay
// its base's shifted by the offset. The arrays outlive the solver's use of
// them.
// profiler: enabled after each posting when given, so that constraints
// posted to filter through the bases then run through the variables.
static void checkOffsetCopies(CSprofiler* profiler) {
  const bruteforce::Values pool[] = {{0, 1, 2}, {-1, 1, 3}, {0, 2, 3}, {1, 2, 3, 4},
                                     {2}, {-1, 0, 3, 4}, {0, 1}};
  static std::vector<std::vector<CSint*>> kept;
  const int offsets[] = {0, 1, -1, 2};
  auto relation = [&offsets](const bruteforce::Values& v) {
    std::vector<int> shifted;
    for (size_t i = 0; i < v.size(); i++) shifted.push_back(v[i] + offsets[i]);
    shifted.push_back(v[0] - 2);
    return allDifferent(shifted);
  };
  auto post = [&offsets, profiler](CSint** v) {
    std::vector<CSint*>& a = kept.emplace_back();
    for (int i = 0; i < 3; i++) {
      if (offsets[i] == 0) a.push_back(v[i]);
      else if (i == 2) a.push_back(cs_Sub(v[i], CSINT(-offsets[i])));
      else a.push_back(cs_Add(v[i], CSINT(offsets[i])));
    }
    a.push_back(cs_Sub(v[0], CSINT(2)));
    for (CSint* x : a)
      if (!x) return false;
    const bool posted = cs_AllNeq(a.data(), 4) != 0;
    cs_enableProfiler(profiler);
    return posted;
  };
  auto copiesExact = [&offsets](CSint** v) -> std::string {
    const std::vector<CSint*>& a = kept.back();
    for (int i = 0; i < 4; i++) {
      CSint* base = v[i == 3 ? 0 : i];
      const int c = i == 3 ? -2 : offsets[i];
      for (int64_t x = cs_getMin(base) - 3; x <= cs_getMax(base) + 3; x++)
        if (cs_isIn(base, static_cast<int>(x)) != cs_isIn(a[i], static_cast<int>(x + c)))
          return "the copy " + domainText(a[i]) + " of " + domainText(base) + " is not exact";
    }
    return "";
  };
  std::mt19937 random(11);
  for (int round = 0; round < 40 && !::testing::Test::HasFailure(); round++) {
    std::vector<bruteforce::Values> domains;
    for (int i = 0; i < 3; i++) domains.push_back(pool[random() % std::size(pool)]);
    bruteforce::check({.name = "cs_AllNeq over offset copies",
                       .domains = domains,
                       .post = post,
                       .relation = relation,
                       .promise = copiesExact},
                      // A copy made inside a narrowed context keeps the
                      // domain its creation gave it when a restore widens
                      // its base, so accepted postings are left to the
                      // random context walks, which know that.
                      {.rounds = 8, .steps = 50, .accepts = false});
  }
}

// The copies are filtered through their bases while nothing can tell the
// order of the calls apart, and through themselves while a profiler counts
// the calls.
TEST_F(AllNeqTest, BruteForceOverOffsetCopies) { checkOffsetCopies(nullptr); }

TEST_F(AllNeqTest, BruteForceOverOffsetCopiesWhileProfiled) {
  checkOffsetCopies(cs_createProfiler(0));
}

namespace {

// What a queens model of size n shows after each step of a walk: the
// domains of the queens and of the diagonals after every narrowing that
// holds and every restore (a failed narrowing leaves a store to restore,
// narrowed as far as the propagation got), then the solutions and counts
// of a search for all of them.
std::vector<std::string> queensObservations(int n, bool ordered) {
  static std::vector<std::vector<CSint*>> kept;
  std::vector<CSint*>& all = kept.emplace_back();
  for (int i = 0; i < n; i++) all.push_back(cs_createCSint(0, n - 1));
  for (int i = 0; i < n; i++) all.push_back(cs_Add(all[i], CSINT(i)));
  for (int i = 0; i < n; i++) all.push_back(cs_Sub(all[i], CSINT(i)));
  for (int k = 0; k < 3; k++) EXPECT_TRUE(cs_AllNeq(all.data() + k * n, n));
  // A relation that is not order-free, on variables of its own, makes the
  // loop keep the documented order from then on.
  if (ordered) {
    EXPECT_TRUE(cs_Le(cs_createCSint(0, 1), cs_createCSint(0, 1)));
  }
  std::vector<std::string> seen;
  auto look = [&](const char* step) {
    std::string line = step;
    for (CSint* v : all) line.append(" ").append(domainText(v));
    seen.push_back(line);
  };
  std::mt19937 random(3);
  int level = 0;
  for (int step = 0; step < 80; step++) {
    if (level > 0 && random() % 3 == 0) {
      cs_restoreContext();
      level--;
      look("restore");
      continue;
    }
    CSint* x = all[random() % (3 * n)];
    const int value = static_cast<int>(random() % n);
    cs_saveContext();
    level++;
    const bool ok = random() % 2 ? cs_NEQ(x, value) : cs_LE(x, value);
    if (ok) look("narrowed");
    if (!ok) {
      seen.push_back("failed");
      cs_restoreContext();
      level--;
    }
  }
  cs_restoreAll();
  std::vector<findall::Values> found = findall::reported({all.begin(), all.begin() + n});
  std::string counts = "solutions ";
  counts.append(std::to_string(found.size())).append(" nodes ");
  counts.append(std::to_string(cs_getNbChoicePoints())).append(" fails ");
  counts.append(std::to_string(cs_getNbFails()));
  seen.push_back(counts);
  look("after the search");
  return seen;
}

}  // namespace

TEST_F(AllNeqTest, OffsetCopiesShowTheSameInEitherOrder) {
  std::vector<std::string> unordered = queensObservations(7, false);
  cs_end();
  cs_init();
  std::vector<std::string> ordered = queensObservations(7, true);
  ASSERT_EQ(unordered.size(), ordered.size());
  for (size_t i = 0; i < ordered.size(); i++) EXPECT_EQ(unordered[i], ordered[i]) << "step " << i;
}
