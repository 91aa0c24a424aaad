// Value selectors: the built-in ones driven by hand, host selectors, and the
// value-selector search with its counts, its notifications and what it
// leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"
#include "search/recorder.h"

namespace {

using Lines = std::vector<std::string>;

// Every alternative a selector gives on x, driven by hand.
std::vector<std::string> alternatives(CSvalueSelector* vs, CSint* x) {
  // One variable at index 0 with size 1 is the smallest valid call. The same 8-byte aligned
  // scratch goes to init, every next and end, because that buffer is where a selector can keep its
  // position between calls.
  CSint* vars[] = {x};
  alignas(8) unsigned char scratch[8];
  std::vector<std::string> out;
  EXPECT_TRUE(cs_initValueSelector(vs, 0, vars, 1, scratch));
  CSvalueSelection s;
  // The cap of 10 is tested before the call, so a selector that never runs out gives a wrong list
  // instead of hanging the test. No alternative is applied to x here, so each one is computed on
  // the full domain.
  while (out.size() < 10 && cs_selectNextValue(&s, vs, 0, vars, 1, scratch)) {
    out.push_back(Recorder::text(&s));
  }
  EXPECT_TRUE(cs_endValueSelector(vs, 0, vars, 1, scratch));
  return out;
}

using SelectorTest = SolverFixture;

// Each row lists the whole sequence, so a missing or extra alternative at the end fails too. The
// rows at INT_MAX and INT_MIN check that the enumeration stops at the last value instead of
// stepping past the int range.
TEST_F(SelectorTest, BuiltinAlternatives) {
  const struct {
    int code;
    // The marker takes effect only with exactly three entries: {-5, -2, -1} is the range -5..-2,
    // while {1, 3, 4} is three separate values. An explicit set of three values therefore cannot
    // end in -1.
    std::vector<int> domain;  // explicit values, or {lo, hi, -1} for lo..hi
    // The split point rounds down: -5..-2 has its middle at -3.5 and gives <=-4, and the full int
    // range gives <=-1. On 6..7 the upper half expects >=7, since >=6 would remove nothing. The
    // median of an even count is the lower middle value: 3 for {1, 3, 4, 8}, and 3 again for the
    // 14 values of -3..10. A fixed variable gets a single alternative, with no complement.
    std::vector<std::string> expected;
  } cases[] = {
      {VS_MIN_TO_MAX, {2, 5, 9}, {"=2", "=5", "=9"}},
      {VS_MAX_TO_MIN, {2, 5, 9}, {"=9", "=5", "=2"}},
      {VS_MIN_TO_MAX, {7}, {"=7"}},
      {VS_MIN_TO_MAX, {INT_MAX - 1, INT_MAX}, {"=2147483646", "=2147483647"}},
      {VS_MAX_TO_MIN, {INT_MIN, INT_MIN + 1}, {"=-2147483647", "=-2147483648"}},
      {VS_LOWER_HALF, {0, 9, -1}, {"<=4", ">4"}},
      {VS_LOWER_HALF, {-5, -2, -1}, {"<=-4", ">-4"}},
      {VS_LOWER_HALF, {INT_MIN, INT_MAX, -1}, {"<=-1", ">-1"}},
      {VS_LOWER_HALF, {7}, {"<=7"}},
      {VS_UPPER_HALF, {0, 9, -1}, {">=4", "<4"}},
      {VS_UPPER_HALF, {6, 7, -1}, {">=7", "<7"}},
      {VS_UPPER_HALF, {7}, {">=7"}},
      {VS_MEDIAN, {1, 3, 4, 8}, {"=3", "!=3"}},
      {VS_MEDIAN, {1, 3, 4}, {"=3", "!=3"}},
      {VS_MEDIAN, {5, 6}, {"=5", "!=5"}},
      {VS_MEDIAN, {-3, 10, -1}, {"=3", "!=3"}},
      {VS_MEDIAN, {7}, {"=7"}},
  };
  for (const auto& c : cases) {
    // c must stay a reference: its address minus the start of the array is the row number shown on
    // a failure.
    SCOPED_TRACE("code " + std::to_string(c.code) + ", case " +
                 std::to_string(&c - cases));
    CSint* x = c.domain.size() == 3 && c.domain[2] == -1
                   ? cs_createCSint(c.domain[0], c.domain[1])
                   : fromValues(c.domain);
    EXPECT_EQ(alternatives(cs_getValueSelector(c.code), x), c.expected);
  }
}

// The built-ins read the domain at every call: a domain narrowed between two
// calls moves the next alternative.
TEST_F(SelectorTest, BuiltinsReadTheDomainWhenAsked) {
  CSint* vars[] = {cs_createCSint(0, 9)};
  CSvalueSelector* vs = cs_getValueSelector(VS_MIN_TO_MAX);
  alignas(8) unsigned char scratch[8];
  CSvalueSelection s;
  ASSERT_TRUE(cs_initValueSelector(vs, 0, vars, 1, scratch));
  ASSERT_TRUE(cs_selectNextValue(&s, vs, 0, vars, 1, scratch));
  // The first alternative was =0 and was not applied. With 1 and 2 gone the domain is 0, 3..9, so
  // the next value above 0 is 3; a list copied at init would still give 1.
  ASSERT_TRUE(cs_NEQ(vars[0], 1) && cs_NEQ(vars[0], 2));
  ASSERT_TRUE(cs_selectNextValue(&s, vs, 0, vars, 1, scratch));
  EXPECT_EQ(Recorder::text(&s), "=3");
}

TEST_F(SelectorTest, CodesAndBadArguments) {
  EXPECT_EQ(cs_getValueSelector(5), nullptr);
  EXPECT_EQ(cs_getValueSelector(-1), nullptr);
  // Codes 0 to 4 are the valid ones, and 5 and -1 just above lie directly outside them. Freeing a
  // built-in must leave it usable, as selector 0 is fetched again below and put to work.
  for (int code = 0; code < 5; ++code) {
    EXPECT_NE(cs_getValueSelector(code), nullptr);
    cs_freeValueSelector(cs_getValueSelector(code));  // ignored
  }
  // A selector with no callbacks at all is refused. Leaving out just init and end is allowed, as
  // the selector with the unknown method in BadArgumentsCallNothing does.
  EXPECT_EQ(cs_createValueSelector(nullptr, nullptr, nullptr), nullptr);
  cs_freeValueSelector(nullptr);

  CSint* vars[] = {cs_createCSint(0, 3)};
  CSvalueSelector* vs = cs_getValueSelector(0);
  alignas(8) unsigned char scratch[8];
  // s starts as a valid selection, so the call with a null variable below can fail for no other
  // reason than that variable.
  CSvalueSelection s{VS_EQ, 0};
  EXPECT_FALSE(cs_initValueSelector(nullptr, 0, vars, 1, scratch));
  // With size 1 the only valid index is 0, so 1 and -1 are the nearest bad ones. Further down,
  // size 0 makes even index 0 invalid.
  EXPECT_FALSE(cs_initValueSelector(vs, 1, vars, 1, scratch));
  EXPECT_FALSE(cs_initValueSelector(vs, -1, vars, 1, scratch));
  EXPECT_FALSE(cs_initValueSelector(vs, 0, nullptr, 1, scratch));
  EXPECT_FALSE(cs_initValueSelector(vs, 0, vars, 1, nullptr));
  EXPECT_FALSE(cs_selectNextValue(nullptr, vs, 0, vars, 1, scratch));
  EXPECT_FALSE(cs_selectNextValue(&s, vs, 0, vars, 0, scratch));
  EXPECT_FALSE(cs_endValueSelector(vs, 2, vars, 1, scratch));
  EXPECT_FALSE(cs_selectValue(nullptr, &s));
  EXPECT_FALSE(cs_selectValue(vars[0], nullptr));
  for (int method : {-1, 6}) {
    // The value 1 lies inside 0..3, so applying any of the six relations with it by mistake would
    // change the domain and show up in the final check.
    CSvalueSelection bad{method, 1};
    EXPECT_FALSE(cs_selectValue(vars[0], &bad));
  }
  // None of the refused calls may have touched the variable.
  EXPECT_EQ(valuesOf(vars[0]), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(SelectorTest, SelectValueAppliesEachRelation) {
  const struct {
    int method;
    int value;
    std::vector<int> after;  // empty: the relation fails
  } cases[] = {
      {VS_EQ, 2, {2}},          {VS_EQ, 7, {}},
      {VS_NEQ, 2, {0, 1, 3, 4}}, {VS_LE, 2, {0, 1, 2}},
      {VS_LT, 2, {0, 1}},       {VS_LT, 0, {}},
      {VS_GE, 2, {2, 3, 4}},    {VS_GT, 2, {3, 4}},
      {VS_GT, 4, {}},
  };
  for (const auto& c : cases) {
    CSint* x = cs_createCSint(0, 4);
    // The relation is applied inside its own context, so that a failing row is undone by the
    // restore and the next row starts from a store that has not failed.
    cs_saveContext();
    CSvalueSelection s{c.method, c.value};
    EXPECT_EQ(cs_selectValue(x, &s), !c.after.empty());
    // After a failure only the return value is checked; the domain left behind is not part of what
    // this test demands.
    if (!c.after.empty()) {
      EXPECT_EQ(valuesOf(x), c.after);
    }
    cs_restoreContext();
  }
}

// --- the search -------------------------------------------------------------

class ValueSearchTest : public SolverFixture {
 protected:
  // a, b, c in {0, 1} with b <= a, c <= a and b != c: a = 0 fails in its own
  // propagation, a = 1 leaves the solution a = 1, b = 0, c = 1.
  std::vector<CSint*> firstValueFails() {
    std::vector<CSint*> v = {cs_createCSint(0, 1), cs_createCSint(0, 1),
                             cs_createCSint(0, 1)};
    // None of the three postings removes a value by itself, so a = 0 is still there for the search
    // to try. It then forces b = 0 and c = 0, which b != c refuses.
    EXPECT_TRUE(cs_Le(v[1], v[0]));
    EXPECT_TRUE(cs_Le(v[2], v[0]));
    EXPECT_TRUE(cs_Neq(v[1], v[2]));
    return v;
  }
  std::vector<CSvalueSelector*> builtin(int code, int n) {
    // All n entries are the same pointer, so several levels of one search share a selector, and
    // what a level remembers has to live in its scratch and not in the selector.
    return std::vector<CSvalueSelector*>(n, cs_getValueSelector(code));
  }
};

// Whole callback sequences of small searches.
TEST_F(ValueSearchTest, NotificationSequences) {
  struct Case {
    const char* name;
    int size;             // variables over {0, 1}, unconstrained
    // 0 means no limit: the third row goes through four failures with it. With 2 the search stops
    // at the second failure, without any leave line.
    int maxFails;
    // 1000 is far more than the four solutions of two variables, so it stands for rejecting all of
    // them. Each rejected solution counts as a failure.
    int rejects;          // found rejects its first that many calls
    int cancelAtBefore;   // cancels at that beforeValueSelection (-1: never)
    bool result;
    // In these lines start carries maxFails, and end carries the result, the number of failures
    // and maxFails. The first number after "after" tells whether the alternative held, the second
    // is the level. found gives the level of the last choice, or -1 when there was none.
    Lines expected;
  };
  const Case cases[] = {
      {"nothing to label", 0, 0, 0, -1, true,
       {"start 0", "found -1", "end 1 0 0"}},
      {"one level", 1, 0, 0, -1, true,
       {"start 0", "enter 0 x0", "before 0 x0=0", "after 1 0 x0=0", "found 0",
        "end 1 0 0"}},
      {"every solution rejected", 2, 0, 1000, -1, false,
       {"start 0", "enter 0 x0", "before 0 x0=0", "after 1 0 x0=0",
        "enter 1 x1", "before 1 x1=0", "after 1 1 x1=0", "found 1",
        "before 1 x1=1", "after 1 1 x1=1", "found 1", "leave 1 x1",
        "before 0 x0=1", "after 1 0 x0=1", "enter 1 x1", "before 1 x1=0",
        "after 1 1 x1=0", "found 1", "before 1 x1=1", "after 1 1 x1=1",
        "found 1", "leave 1 x1", "leave 0 x0", "end 0 4 0"}},
      {"limit reached by a rejected solution", 2, 2, 1000, -1, false,
       {"start 2", "enter 0 x0", "before 0 x0=0", "after 1 0 x0=0",
        "enter 1 x1", "before 1 x1=0", "after 1 1 x1=0", "found 1",
        "before 1 x1=1", "after 1 1 x1=1", "found 1", "end 0 2 2"}},
      {"second solution accepted", 2, 0, 1, -1, true,
       {"start 0", "enter 0 x0", "before 0 x0=0", "after 1 0 x0=0",
        "enter 1 x1", "before 1 x1=0", "after 1 1 x1=0", "found 1",
        "before 1 x1=1", "after 1 1 x1=1", "found 1", "end 1 1 0"}},
      // The cancelled level returns at once; the level above goes on to
      // its next alternative, counts it and stops there too.
      {"cancelled", 2, 0, 1000, 1, false,
       {"start 0", "enter 0 x0", "before 0 x0=0", "after 1 0 x0=0",
        "enter 1 x1", "before 1 x1=0", "before 0 x0=1", "end 0 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture has already set up a solver, so it is ended first; each row then starts with no
    // variables, contexts or counts from the row before.
    cs_end();
    cs_init();
    std::vector<CSint*> v;
    for (int i = 0; i < c.size; ++i) v.push_back(cs_createCSint(0, 1));
    auto selectors = builtin(VS_MIN_TO_MAX, c.size);
    Recorder r;
    r.rejects = c.rejects;
    r.cancelAtBefore = c.cancelAtBefore;
    // In the row of size 0 the vectors are empty and data() may be null. That has to succeed,
    // whereas a null array with size 1 is a bad argument in BadArgumentsCallNothing.
    EXPECT_EQ(cs_searchValueSelectorFail(v.data(), selectors.data(), c.size,
                                         firstFreeIndex, c.maxFails, r.notify),
              c.result);
    EXPECT_EQ(r.lines, c.expected);
  }
}

TEST_F(ValueSearchTest, FailedPropagationIsReportedAndCounted) {
  std::vector<CSint*> v = firstValueFails();
  // With size 1 only a is labelled. The search accepts a = 1 as a solution although b and c are
  // still open, because nothing within the first variable is left to choose.
  auto selectors = builtin(VS_MIN_TO_MAX, 1);
  Recorder r;
  EXPECT_TRUE(cs_searchValueSelectorFail(v.data(), selectors.data(), 1,
                                         firstFreeIndex, 0, r.notify));
  EXPECT_EQ(r.lines, (Lines{"start 0", "enter 0 x0", "before 0 x0=0",
                            "after 0 0 x0=0", "before 0 x0=1",
                            "after 1 0 x0=1", "found 0", "end 1 1 0"}));
  // One failure for a = 0, and two choice points for the two values tried. The context of a = 0
  // was restored, so the one still open belongs to a = 1.
  EXPECT_EQ(cs_getNbFails(), 1);
  EXPECT_EQ(cs_getNbChoicePoints(), 2);
  EXPECT_EQ(contextLevel(), 1);
}

// A record without callbacks and no record at all behave the same.
TEST_F(ValueSearchTest, EmptyRecordIsLikeNone) {
  std::vector<CSint*> v = firstValueFails();
  auto selectors = builtin(VS_MIN_TO_MAX, 3);
  CSsearchNotify* empty = cs_createSearchNotify(nullptr);
  // The cast is needed because the elements of a braced list in a range-for must have one type,
  // and a bare nullptr has its own.
  for (CSsearchNotify* n : {empty, static_cast<CSsearchNotify*>(nullptr)}) {
    EXPECT_TRUE(cs_searchValueSelectorFail(v.data(), selectors.data(), 3,
                                           firstFreeIndex, 0, n));
    EXPECT_EQ(valuesNow(v.data(), 3), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(cs_getNbFails(), 1);
    // The three choices are a = 0, a = 1 and b = 0; c = 1 then follows by propagation and costs
    // none.
    EXPECT_EQ(cs_getNbChoicePoints(), 3);
    // The successful search leaves its contexts open with the variables fixed. Without this the
    // second round would find nothing left to label.
    cs_restoreAll();
  }
  cs_freeSearchNotify(empty);
  cs_freeSearchNotify(nullptr);
}

// Ascending values on every variable try the same values in the same order
// as a scored search with a constant score: the same solution and counts,
// and, with every solution rejected, the same solutions as cs_findAll.
std::vector<std::vector<int>> seen;
// A found callback: returning 0 rejects the solution, which makes the search go on to the next
// one. It writes to the same vector as note, so the two lists must be collected one after the
// other.
CSbool rejectAndNote(int, CSint** vars, int size, void*) {
  seen.push_back(valuesNow(vars, size));
  return 0;
}
void note(CSint** vars, int size) { seen.push_back(valuesNow(vars, size)); }

TEST_F(ValueSearchTest, AscendingMatchesTheOtherSearches) {
  // n variables over lo..hi, pairwise different, each < the next when
  // ordered, and holes punched in the first.
  const struct {
    // The second model puts four different values into three, so it has no solution and covers the
    // failing side of both passes.
    int n, lo, hi;
    bool ordered;
  } models[] = {{3, 0, 2, false}, {4, 0, 2, false}, {3, -1, 3, true},
                {5, 0, 5, false}, {4, 1, 6, true}};
  for (const auto& m : models) {
    SCOPED_TRACE(std::to_string(&m - models));
    // Pass 0 compares the first solution and the counts with the scored search. Pass 1 rejects
    // everything and compares the full list of solutions with cs_findAll. Each pass builds the
    // model anew in a fresh solver.
    for (int pass = 0; pass < 2; ++pass) {
      cs_end();
      cs_init();
      std::vector<CSint*> v;
      for (int i = 0; i < m.n; ++i) v.push_back(cs_createCSint(m.lo, m.hi));
      // Leaves a gap inside the domain, for example {0, 2} from 0..2, so ascending order has to
      // skip a missing value.
      ASSERT_TRUE(cs_NEQ(v[0], m.lo + 1));
      for (int i = 0; i < m.n; ++i) {
        for (int j = i + 1; j < m.n; ++j) ASSERT_TRUE(cs_Neq(v[i], v[j]));
      }
      if (m.ordered) {
        // ordered adds a single relation, the first variable below the last.
        ASSERT_TRUE(cs_Lt(v[0], v[m.n - 1]));
      }
      auto selectors = builtin(VS_MIN_TO_MAX, m.n);
      CSsearchNotify* rejecting = cs_createSearchNotify(nullptr);
      cs_searchNotifySetFound(rejecting, rejectAndNote);
      seen.clear();
      if (pass == 0) {
        CSbool r = cs_searchValueSelectorFail(v.data(), selectors.data(), m.n,
                                              firstFreeIndex, 0, nullptr);
        auto solution = r ? valuesNow(v.data(), m.n) : std::vector<int>{};
        // The counts have to be read now, since the second search below replaces them.
        int fails = cs_getNbFails(), points = cs_getNbChoicePoints();
        // Gives the scored search the same starting domains. It also works after a failed search,
        // which has already come back to level 0.
        cs_restoreAll();
        EXPECT_EQ(cs_searchCriteria(v.data(), m.n, firstFreeIndex,
                                    [](int, int) { return 0; }),
                  r);
        if (r) {
          EXPECT_EQ(valuesNow(v.data(), m.n), solution);
        }
        EXPECT_EQ(cs_getNbFails(), fails);
        EXPECT_EQ(cs_getNbChoicePoints(), points);
      } else {
        EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), selectors.data(),
                                                m.n, firstFreeIndex, 0,
                                                rejecting));
        // An exhausted search restores everything itself, so cs_findAll can start from the
        // original domains with no restore in between.
        EXPECT_EQ(contextLevel(), 0);
        // Copied before seen is cleared and refilled by note. The comparison below covers the
        // order of the solutions as well as their values.
        auto rejected = seen;
        seen.clear();
        cs_findAll(v.data(), m.n, cs_findFreeVar, note);
        EXPECT_EQ(rejected, seen);
      }
      cs_freeSearchNotify(rejecting);
    }
  }
}

TEST_F(ValueSearchTest, LimitAndWhatIsLeftBehind) {
  // Three pigeons in two holes fail only once two are fixed.
  std::vector<CSint*> v;
  for (int i = 0; i < 3; ++i) v.push_back(cs_createCSint(0, 1));
  ASSERT_TRUE(cs_Neq(v[0], v[1]));
  ASSERT_TRUE(cs_Neq(v[1], v[2]));
  ASSERT_TRUE(cs_Neq(v[0], v[2]));
  auto selectors = builtin(VS_MAX_TO_MIN, 3);
  // Taken before any search, to show later that the variables come back exactly as they were.
  const auto entry = stateOf(v.data(), 3);
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), selectors.data(), 3,
                                          firstFreeIndex, 0, nullptr));
  // x0 = 1 leaves 0 for both others, which must differ, so propagation fails at once; x0 = 0 fails
  // the same way. Two values tried, two failures, and level 1 is never reached.
  EXPECT_EQ(cs_getNbFails(), 2);
  EXPECT_EQ(cs_getNbChoicePoints(), 2);
  EXPECT_EQ(contextLevel(), 0);
  EXPECT_EQ(stateOf(v.data(), 3), entry);
  // With a limit of 1 the search stops right after x0 = 1 fails. Unlike the exhausted search above
  // it does not clean up, so the caller has to restore before the domains are back.
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), selectors.data(), 3,
                                          firstFreeIndex, 1, nullptr));
  EXPECT_EQ(cs_getNbFails(), 1);
  EXPECT_EQ(contextLevel(), 1);  // the context of the failed attempt
  cs_restoreAll();
  EXPECT_EQ(stateOf(v.data(), 3), entry);
}

// Host selectors: one that delegates to a built-in and counts its calls, one
// whose init refuses, one whose end turns a solution into a failure.
int inits, ends;
CSbool countingInit(int i, CSint** vars, int size, void* scratch) {
  ++inits;
  // The host's own scratch is handed on, so the built-in keeps its position there. delegatingNext
  // must use the same built-in with the same scratch, or it would read a position set up by
  // another.
  return cs_initValueSelector(cs_getValueSelector(VS_MAX_TO_MIN), i, vars,
                              size, scratch);
}
CSbool delegatingNext(CSvalueSelection* s, int i, CSint** vars, int size,
                      void* scratch) {
  return cs_selectNextValue(s, cs_getValueSelector(VS_MAX_TO_MIN), i, vars,
                            size, scratch);
}
// The comma counts the call and then returns 1, which accepts.
CSbool countingEnd(int, CSint**, int, void*) { return ++ends, 1; }
CSbool refuse(int, CSint**, int, void*) { return 0; }
// The old value of ends is compared, so the call made while ends is 0 refuses and later ones
// accept. It shares the counter with countingEnd, so ends must be reset before a search that
// relies on this.
CSbool rejectFirstEnd(int, CSint**, int, void*) { return ends++ > 0; }

TEST_F(ValueSearchTest, HostSelectors) {
  inits = ends = 0;
  CSvalueSelector* counting =
      cs_createValueSelector(countingInit, delegatingNext, countingEnd);
  CSvalueSelector* refusing = cs_createValueSelector(refuse, delegatingNext,
                                                     nullptr);
  CSvalueSelector* picky =
      cs_createValueSelector(countingInit, delegatingNext, rejectFirstEnd);
  std::vector<CSint*> v = {cs_createCSint(0, 2), cs_createCSint(0, 2)};
  ASSERT_TRUE(cs_Neq(v[0], v[1]));

  CSvalueSelector* both[] = {counting, counting};
  EXPECT_TRUE(cs_searchValueSelectorFail(v.data(), both, 2, firstFreeIndex, 0,
                                         nullptr));
  // Descending order takes 2 for the first variable, which removes 2 from the second and leaves 1
  // as its largest value.
  EXPECT_EQ(valuesNow(v.data(), 2), (std::vector<int>{2, 1}));
  EXPECT_EQ(inits, 2);
  // Success ends the selector of both levels, once each.
  EXPECT_EQ(ends, 2);
  cs_restoreAll();

  // A refusing init fails its level uncounted; the level above goes on.
  Recorder r;
  CSvalueSelector* second[] = {counting, refusing};
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), second, 2, firstFreeIndex,
                                          0, r.notify));
  // The root tries 2, 1 and 0, and each time the second level's init refuses. That makes three
  // choice points but no failure, and a level that never started gets no leave line.
  EXPECT_EQ(cs_getNbFails(), 0);
  EXPECT_EQ(cs_getNbChoicePoints(), 3);
  EXPECT_EQ(r.lines.back(), "end 0 0 0");
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), "leave 1 x1"), 0);
  EXPECT_EQ(contextLevel(), 0);

  // The first solution's end rejects it: its contexts are restored, and the
  // root goes on to its next value under its own context.
  ends = 0;
  CSvalueSelector* rootPicky[] = {counting, picky};
  EXPECT_TRUE(cs_searchValueSelectorFail(v.data(), rootPicky, 2,
                                         firstFreeIndex, 0, nullptr));
  // The first solution was 2, 1. After the refusal the second level does not offer its remaining
  // value 0; the root moves on to 1, and the second variable then takes 2.
  EXPECT_EQ(valuesNow(v.data(), 2), (std::vector<int>{1, 2}));
  // The deeper level is ended first: its refusal is call one, and the root is not ended then. The
  // accepted solution adds one call for each level. Were the root ended first, ends would already
  // be 1 and picky would accept the first solution.
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(contextLevel(), 2);
  cs_restoreAll();

  for (auto* vs : {counting, refusing, picky}) cs_freeValueSelector(vs);
}

TEST_F(ValueSearchTest, BadArgumentsCallNothing) {
  // The null variable matters only to the call with size 2; the calls with size 1 stop before it
  // and fail for their own reason.
  std::vector<CSint*> v = {cs_createCSint(0, 1), nullptr};
  CSvalueSelector* ok[] = {cs_getValueSelector(0), cs_getValueSelector(0)};
  CSvalueSelector* holed[] = {cs_getValueSelector(0), nullptr};
  Recorder r;
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), ok, -1, firstFreeIndex, 0,
                                          r.notify));
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), ok, 1, nullptr, 0,
                                          r.notify));
  EXPECT_FALSE(cs_searchValueSelectorFail(nullptr, ok, 1, firstFreeIndex, 0,
                                          r.notify));
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), nullptr, 1,
                                          firstFreeIndex, 0, r.notify));
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), ok, 2, firstFreeIndex, 0,
                                          r.notify));
  // Now both variables are valid, so the next refusal can only come from the null selector.
  v[1] = cs_createCSint(0, 1);
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), holed, 2, firstFreeIndex,
                                          0, r.notify));
  // Bad arguments are caught before the search begins, so not even start is reported.
  EXPECT_TRUE(r.lines.empty());
  // An index beyond the array fails its level without a count.
  EXPECT_FALSE(cs_searchValueSelectorFail(
      v.data(), ok, 2, [](CSint**, int size) { return size; }, 0, r.notify));
  // The index 2 is one past the last variable. The search has begun by then, so start and end
  // appear, but no level is entered and no failure is counted.
  EXPECT_EQ(r.lines, (Lines{"start 0", "end 0 0 0"}));
  // A host alternative with an unknown method fails to apply.
  CSvalueSelector* odd = cs_createValueSelector(
      nullptr,
      [](CSvalueSelection* s, int, CSint**, int, void*) -> CSbool {
        *s = CSvalueSelection{9, 0};
        // This selector never runs out of alternatives, so the search needs a limit to end.
        return 1;
      },
      nullptr);
  CSvalueSelector* odds[] = {odd, odd};
  // Every alternative fails to apply and counts as a failure, so the root is offered the same one
  // until the limit of 3 is reached. With 0 this call would not return.
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), odds, 2, firstFreeIndex, 3,
                                          nullptr));
  EXPECT_EQ(cs_getNbFails(), 3);
  cs_freeValueSelector(odd);
  // A posting that failed at level 0 leaves a failed store: no search starts.
  r.lines.clear();
  // The search stopped by its limit may have left a context open, and the posting below has to
  // fail at level 0. Clearing the lines above makes the final check speak for the last search
  // alone.
  cs_restoreAll();
  EXPECT_FALSE(cs_EQ(v[0], 5));
  EXPECT_FALSE(cs_searchValueSelectorFail(v.data(), ok, 2, firstFreeIndex, 0,
                                          r.notify));
  EXPECT_TRUE(r.lines.empty());
}

// A million levels deep: the levels are not kept on the C stack.
int cursor;
// cursor moves only forward, so the whole search costs one pass over the variables; starting from
// index 0 at every level would take about n * n / 2 checks. This holds only while nothing is
// undone: a variable freed again behind the cursor would be skipped. Set cursor to 0 before each
// search.
int nextUnfixed(CSint** vars, int size) {
  while (cursor < size && !cs_isFree(vars[cursor])) ++cursor;
  // -1 tells the search that no variable is left to label.
  return cursor < size ? cursor : -1;
}

TEST_F(ValueSearchTest, MillionLevels) {
  const int n = 1000000;
  std::vector<CSint*> v;
  for (int i = 0; i < n; ++i) v.push_back(cs_createCSint(0, 1));
  // There are no constraints, so the first value of each variable holds and the search goes
  // straight down, as nextUnfixed requires.
  auto selectors = builtin(VS_MAX_TO_MIN, n);
  cursor = 0;
  EXPECT_TRUE(cs_searchValueSelectorFail(v.data(), selectors.data(), n,
                                         nextUnfixed, 0, nullptr));
  EXPECT_EQ(contextLevel(), n);
  // The minimum was 0 at the start, so 1 shows that the deepest level really applied its choice.
  EXPECT_EQ(v[n - 1]->min, 1);
  cs_restoreAll();
}

}  // namespace
