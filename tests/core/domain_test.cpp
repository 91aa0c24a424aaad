// Variables, their queries, and the domain operations without trail.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "core/domain.h"
#include "core/fixture.h"
#include "core/solver.h"

namespace {

// Checks how variables are created and queried, and how their domains shrink, against expected
// values worked out apart from the library. Several tests use expectDomain, which compares a
// variable's queries with a std::set of the values it should hold. The random tests build or
// narrow a variable and such a set side by side, from fixed seeds so that a failure repeats. The
// domain operations are called directly, with no context saved and only with arguments that leave
// at least one value.
class DomainTest : public SolverFixture {};

// The array from cs_getDomain holds cs_getNbElements values and belongs to the caller, so it is
// copied before it is freed.
std::vector<int> domainOf(CSint* v) {
  int* values = cs_getDomain(v);
  std::vector<int> result(values, values + cs_getNbElements(v));
  cs_freeDomain(values);
  return result;
}

// Compares every query of v with the set of values it should hold, probing
// the values of [lo, hi] (widened by two where the int range allows).
void expectDomain(CSint* v, const std::set<int>& model, int lo, int hi) {
  // The next line dereferences begin and rbegin, which an empty set does not allow.
  ASSERT_FALSE(model.empty());
  int min = *model.begin(), max = *model.rbegin();
  ASSERT_EQ(cs_getMin(v), min);
  ASSERT_EQ(cs_getMax(v), max);
  ASSERT_EQ(cs_getNbElements(v), static_cast<int>(model.size()));
  ASSERT_EQ(cs_isInstantiated(v), model.size() == 1);
  ASSERT_EQ(cs_isFree(v), model.size() > 1);
  ASSERT_EQ(domainOf(v), std::vector<int>(model.begin(), model.end()));
  // Widened in 64 bits, because lo - 2 would overflow an int when lo is INT_MIN.
  std::int64_t from = std::max<std::int64_t>(INT_MIN, std::int64_t{lo} - 2);
  std::int64_t to = std::min<std::int64_t>(INT_MAX, std::int64_t{hi} + 2);
  // An int counter could not pass INT_MAX, so the loop would have no valid end for ranges that
  // reach it.
  for (std::int64_t wide = from; wide <= to; wide++) {
    int a = static_cast<int>(wide);
    ASSERT_EQ(cs_isIn(v, a), model.count(a) == 1) << a;
    // The smallest value above a, or INT_MAX if there is none. For {1, 3, 5}, -10 gives 1, 1 gives
    // 3 and 5 gives INT_MAX. The first two cases also keep upper_bound from reaching the end of
    // the set.
    int next = a >= max ? INT_MAX : a < min ? min : *model.upper_bound(a);
    ASSERT_EQ(cs_getNextValue(v, a), next) << a;
    // The mirror image: a <= min is handled first, so std::prev is never applied to begin.
    int previous = a <= min ? INT_MIN : a > max ? max : *std::prev(model.lower_bound(a));
    ASSERT_EQ(cs_getPreviousValue(v, a), previous) << a;
  }
}

}  // namespace

TEST_F(DomainTest, CreationOfIntervalsAndConstants) {
  // Reversed bounds give null and set no error code.
  EXPECT_EQ(cs_createCSint(5, 4), nullptr);
  EXPECT_EQ(cs_getErr(), 0);
  CSint* three = cs_createCSint(3, 3);
  ASSERT_NE(three, nullptr);
  EXPECT_TRUE(cs_isInstantiated(three));
  EXPECT_EQ(cs_getValue(three), 3);
  CSint* k = CSINT(-7);
  EXPECT_EQ(cs_getMin(k), -7);
  EXPECT_EQ(cs_getMax(k), -7);
  CSint* x = cs_createCSint(-5, 9);
  EXPECT_EQ(x->initialMin, -5);
  EXPECT_EQ(x->initialMax, 9);
  EXPECT_EQ(x->lastPropagatedMin, -5);
  EXPECT_EQ(x->lastPropagatedMax, 9);
  EXPECT_EQ(x->bits, nullptr);
  EXPECT_EQ(x->attachments, nullptr);
  EXPECT_EQ(cs_getNbConstraints(x), 0);
  EXPECT_EQ(cs_getName(x), nullptr);
  expectDomain(x, {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -5, 9);
  // The ranges at both ends of int catch overflow in the queries.
  CSint* top = cs_createCSint(INT_MAX - 3, INT_MAX);
  expectDomain(top, {INT_MAX - 3, INT_MAX - 2, INT_MAX - 1, INT_MAX}, INT_MAX - 3, INT_MAX);
  CSint* bottom = cs_createCSint(INT_MIN, INT_MIN + 1);
  expectDomain(bottom, {INT_MIN, INT_MIN + 1}, INT_MIN, INT_MIN + 1);
}

TEST_F(DomainTest, CreationFromValues) {
  // Neither sorted nor free of duplicates; the domain must still be {1, 3, 5}.
  CSint* v = fromValues({5, 1, 5, 3});
  ASSERT_NE(v, nullptr);
  expectDomain(v, {1, 3, 5}, -10, 10);
  EXPECT_EQ(cs_getNextValue(v, 1), 3);
  EXPECT_EQ(cs_getPreviousValue(v, 5), 3);
  EXPECT_EQ(cs_getNextValue(v, 5), INT_MAX);
  EXPECT_EQ(cs_getPreviousValue(v, 1), INT_MIN);
  EXPECT_EQ(cs_getNextValue(v, -10), 1);
  EXPECT_EQ(fromValues({}), nullptr);
  EXPECT_EQ(cs_getErr(), 0);

  expectDomain(fromValues({INT_MAX, INT_MAX - 9, INT_MAX - 4}),
               {INT_MAX - 9, INT_MAX - 4, INT_MAX}, INT_MAX - 9, INT_MAX);
  expectDomain(fromValues({INT_MIN + 8, INT_MIN}), {INT_MIN, INT_MIN + 8},
               INT_MIN, INT_MIN + 8);
  // A single value and an unbroken run are domains without holes, made through the same call.
  expectDomain(fromValues({4}), {4}, 0, 8);
  expectDomain(fromValues({2, 3, 4}), {2, 3, 4}, 0, 8);
}

TEST_F(DomainTest, RandomValueSetsMatchTheirQueries) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; round++) {
    // The 61 candidates run from -30 to 30, end exactly at INT_MAX or start at INT_MIN, so base
    // plus the offset cannot overflow.
    int base = round % 3 == 0 ? -30 : round % 3 == 1 ? INT_MAX - 60 : INT_MIN;
    std::vector<int> values;
    std::set<int> model;
    int n = 1 + static_cast<int>(random() % 20);
    for (int i = 0; i < n; i++) {
      int value = base + static_cast<int>(random() % 61);
      values.push_back(value);
      model.insert(value);
    }
    CSint* v = fromValues(values);
    ASSERT_NE(v, nullptr);
    expectDomain(v, model, *model.begin(), *model.rbegin());
  }
}

TEST_F(DomainTest, GetDomainOfIntervalsAndFixedValues) {
  EXPECT_EQ(domainOf(cs_createCSint(-2, 2)), (std::vector<int>{-2, -1, 0, 1, 2}));
  EXPECT_EQ(domainOf(CSINT(INT_MIN)), std::vector<int>{INT_MIN});
  cs_freeDomain(nullptr);
}

TEST_F(DomainTest, SetNameReusesABufferThatIsLongEnough) {
  CSint* x = cs_createNamedCSint(0, 3, "alpha");
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(cs_getName(x), "alpha");
  // "beta" is shorter than "alpha", so the same address must come back. For the longer name only
  // the text is compared, since the buffer may move.
  char* buffer = cs_getName(x);
  cs_setName(x, "beta");
  EXPECT_EQ(cs_getName(x), buffer);
  EXPECT_STREQ(cs_getName(x), "beta");
  cs_setName(x, "beta");
  EXPECT_EQ(cs_getName(x), buffer);
  cs_setName(x, "a much longer name");
  EXPECT_STREQ(cs_getName(x), "a much longer name");
  cs_setName(x, "");
  EXPECT_STREQ(cs_getName(x), "");
  CSint* y = cs_createCSint(0, 1);
  char text[] = "temporary";
  cs_setName(y, text);
  text[0] = 'X';
  EXPECT_STREQ(cs_getName(y), "temporary") << "the name is copied";
  EXPECT_EQ(cs_createNamedCSint(2, 1, "empty"), nullptr);
}

TEST_F(DomainTest, CreateDomainBitsCoversTheRangeWithEveryValuePresent) {
  for (auto [base, top] : {std::pair{0, 0}, {0, 7}, {0, 8}, {-3, 12}, {INT_MAX - 20, INT_MAX}}) {
    tarn::DomainBits* bits = tarn::createDomainBits(base, top);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->base, base);
    EXPECT_EQ(bits->top, top);
    // The number of values divided by 8 and rounded up: 0..7 gives 15 / 8 = 1 byte and 0..8 gives
    // 16 / 8 = 2.
    EXPECT_EQ(bits->byteCount, (static_cast<std::int64_t>(top) - base + 8) / 8);
    // Spare bits past top are set too: the range 0..0 holds one value but fills its byte.
    for (int i = 0; i < bits->byteCount; i++) EXPECT_EQ(bits->bits[i], 255);
    tarn::freeDomainBits(bits);
  }
}

TEST_F(DomainTest, CountPresentAgreesWithACountOfTheBits) {
  tarn::DomainBits* bits = tarn::createDomainBits(-20, 100);
  ASSERT_NE(bits, nullptr);
  std::mt19937 random(3);
  std::set<int> present;
  for (int a = -20; a <= 100; a++) {
    if (random() % 3 == 0) tarn::bitClear(bits, a);
    else present.insert(a);
  }
  // Starts below the bitmap and ends above it. With hi from lo - 2, reversed ranges are covered
  // too and must count 0.
  for (int lo = -25; lo <= 105; lo++) {
    for (int hi = lo - 2; hi <= 105; hi++) {
      int expected = 0;
      for (int a = lo; a <= hi; a++) expected += static_cast<int>(present.count(a));
      ASSERT_EQ(tarn::countPresent(bits, lo, hi), expected) << lo << ".." << hi;
    }
  }
  // Without a bitmap each value of the range counts as present, so 3..9 gives 7.
  EXPECT_EQ(tarn::countPresent(nullptr, 3, 9), 7);
  EXPECT_EQ(tarn::countPresent(nullptr, 3, 2), 0);
  EXPECT_EQ(tarn::countPresent(bits, 101, 500), 0);
  EXPECT_EQ(tarn::countPresent(bits, -500, -21), 0);
  tarn::freeDomainBits(bits);
}

TEST_F(DomainTest, UpdateBoundsSkipHoles) {
  CSint* v = fromValues({1, 3, 5, 7});
  // 4 is a hole, so the minimum moves on to 5; in the same way the maximum 6 below falls to 5.
  tarn::updateMin(v, 4);
  expectDomain(v, {5, 7}, 0, 8);
  CSint* w = fromValues({1, 3, 5, 7});
  tarn::updateMax(w, 6);
  expectDomain(w, {1, 3, 5}, 0, 8);
  CSint* interval = cs_createCSint(0, 9);
  tarn::updateMin(interval, 9);
  expectDomain(interval, {9}, 0, 9);
  CSint* other = cs_createCSint(0, 9);
  tarn::updateMax(other, 0);
  expectDomain(other, {0}, 0, 9);
}

TEST_F(DomainTest, DeleteValueMakesABitmapOnlyForInnerValues) {
  CSint* v = cs_createCSint(1, 3);
  // Removing a bound only moves that bound, so no bitmap is needed.
  EXPECT_TRUE(tarn::deleteValue(v, 1));
  EXPECT_EQ(v->bits, nullptr);
  expectDomain(v, {2, 3}, 0, 4);
  EXPECT_TRUE(tarn::deleteValue(v, 3));
  EXPECT_EQ(v->bits, nullptr);
  expectDomain(v, {2}, 0, 4);

  CSint* w = cs_createCSint(0, 9);
  // Narrowed first so that the current bounds 1..3 differ from the initial 0..9, which shows which
  // of them the bitmap takes.
  tarn::updateMin(w, 1);
  tarn::updateMax(w, 3);
  EXPECT_TRUE(tarn::deleteValue(w, 2));
  ASSERT_NE(w->bits, nullptr);
  EXPECT_EQ(w->bits->base, 0) << "the bitmap covers the initial bounds";
  EXPECT_EQ(w->bits->top, 9);
  expectDomain(w, {1, 3}, 0, 9);
  EXPECT_TRUE(tarn::deleteValue(w, 2)) << "a hole";
  EXPECT_TRUE(tarn::deleteValue(w, 8)) << "outside the bounds";
  expectDomain(w, {1, 3}, 0, 9);
}

TEST_F(DomainTest, RandomDomainOperationsMatchASetOfValues) {
  std::mt19937 random(11);
  const std::pair<int, int> ranges[] = {
      {-20, 20}, {0, 300}, {INT_MAX - 40, INT_MAX}, {INT_MIN, INT_MIN + 40}};
  for (auto [lo, hi] : ranges) {
    for (int round = 0; round < 10; round++) {
      CSint* v = cs_createCSint(lo, hi);
      std::set<int> model;
      // A 64-bit counter, since one range ends at INT_MAX.
      for (std::int64_t a = lo; a <= hi; a++) model.insert(static_cast<int>(a));
      // Stops at one value, so no step can empty the domain.
      while (model.size() > 1) {
        std::vector<int> values(model.begin(), model.end());
        int pick = values[random() % values.size()];
        switch (random() % 5) {
          case 0: {
            if (pick == values.front()) break;
            // May step down by one to aim at a hole: in {1, 5, 9} a pick of 5 can give 4, and 5
            // must become the minimum. If the step lands on the current minimum, pick is used, so
            // the call always raises the bound.
            int a = pick - static_cast<int>(random() % 2);
            if (a <= values.front()) a = pick;
            tarn::updateMin(v, a);
            model.erase(model.begin(), model.lower_bound(a));
            break;
          }
          case 1: {
            if (pick == values.back()) break;
            int a = pick + static_cast<int>(random() % 2);
            if (a >= values.back()) a = pick;
            tarn::updateMax(v, a);
            model.erase(model.upper_bound(a), model.end());
            break;
          }
          default:
            ASSERT_TRUE(tarn::deleteValue(v, pick));
            model.erase(pick);
        }
        // A failed ASSERT leaves only expectDomain, so this wrapper is needed to end the test
        // before the variable and the set drift further apart.
        ASSERT_NO_FATAL_FAILURE(expectDomain(v, model, lo, hi));
      }
    }
  }
}
