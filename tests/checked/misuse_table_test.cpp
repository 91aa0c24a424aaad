// The checked library against a table of misuse, argument kind by argument
// kind: each case must call the CS_ERR_MISUSE handler exactly once, with a
// message naming the function and the argument, give the failure result and
// leave the store as it was. Valid calls of the same functions raise
// nothing. Linked against libtarn-checked.so through the public header only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tarn.h"

namespace {

// The handler and the tests share this count and the message after it: onMisuse raises one and
// overwrites the other, and SetUp clears both. The table test clears them again for each row. The
// other tests let the count run on, so the totals they expect are cumulative over the whole test.
int misuseCalls = 0;
std::string lastMessage;

// No refused call may pass a variable to the handler, even when the argument at fault is one. The
// message is copied, so a test can compare it after the call has returned.
void onMisuse(CSint* variable, void*) {
  EXPECT_EQ(variable, nullptr);
  misuseCalls++;
  lastMessage = cs_getErrMessage();
}

// A valid callback, so that the array is the only bad argument of its row.
CSbool acceptAll(CSint**, int, void*) { return 1; }
// Gives the index of the first variable still free, or -1 when all are fixed.
int firstFree(CSint** vars, int size) {
  for (int i = 0; i < size; i++)
    if (cs_isFree(vars[i])) return i;
  return -1;
}
// Returns 0 at once and writes no selection; the tests only initialise the selector made from it
// and never search with it.
CSbool nextNone(CSvalueSelection*, int, CSint**, int, void*) { return 0; }

// Each test starts from a new solver holding x and y, both 0..3, with no constraint on either. A
// test that calls cs_end itself has to call cs_init again before it returns, because TearDown ends
// the solver once more.
class CheckedTest : public testing::Test {
 protected:
  void SetUp() override {
    cs_init();
    // This comes after cs_init; the tests that start a solver again or switch to a second one
    // install the handler there too.
    cs_setErrHandler(CS_ERR_MISUSE, onMisuse, nullptr);
    misuseCalls = 0;
    lastMessage.clear();
    // Only x gets a name, which shows in formatted output: x prints as "x: {0..3}" and y as
    // "{0..3}".
    x = cs_createNamedCSint(0, 3, "x");
    y = cs_createCSint(0, 3);
    vars[0] = x;
    vars[1] = y;
    // The second element stays NULL from the member initialiser, so the fault sits at index 1,
    // behind a valid variable.
    withNull[0] = x;
    wild[0] = x;
    // This address is readable memory that holds no variable, so finding out that it can be read
    // is not enough to refuse it.
    wild[1] = reinterpret_cast<CSint*>(&stackWord);
  }
  void TearDown() override { cs_end(); }

  // The domains and attachments a refused call must leave.
  std::string store() const {
    // Six ints of at most 11 characters and 7 separators need 73 characters and the terminator, so
    // the text is never cut.
    char text[128];
    // A new fixture gives "0..3 0..3 0 0". Bounds and attachment counts are compared; a hole
    // inside a domain would not show.
    std::snprintf(text, sizeof text, "%d..%d %d..%d %d %d", cs_getMin(x), cs_getMax(x),
                  cs_getMin(y), cs_getMax(y), cs_getNbConstraints(x), cs_getNbConstraints(y));
    return text;
  }

 public:  // read by the cases
  CSint* x = nullptr;
  CSint* y = nullptr;
  CSint* vars[2] = {};
  CSint* withNull[2] = {};
  CSint* wild[2] = {};
  // Its address serves as a false variable, value selector and no-good set; its value is never
  // used by the tests.
  long stackWord = 0;
  int values[2] = {1, 2};
};

// A pointer that is no variable: inside a variable's record, off its start.
CSint* inside(CSint* v) { return reinterpret_cast<CSint*>(reinterpret_cast<char*>(v) + 8); }
// Such a low address is normally unmapped on Linux, so a check that read through it would crash
// instead of reporting the misuse.
CSint* wildPointer() { return reinterpret_cast<CSint*>(std::uintptr_t{0x1234}); }

// Reduces a pointer result to 0 or 1, so that NULL compares equal to the default failure result.
long given(const void* p) { return p != nullptr; }

struct Misuse {
  const char* call;
  // The fixture comes in as a parameter because the lambdas capture nothing. Calls without a
  // result return 0L, so for them only the other checks of the loop say anything.
  std::function<long(CheckedTest&)> run;  // the result as an integer
  // Matched as a substring, so a row may stop before the end of the message.
  const char* message;                    // a part of the expected message
  // Left at 0 for false, NULL and void calls; cs_profilerWriteFile is the row that needs another
  // value, EOF.
  long failure = 0;                       // the failure result
};

}  // namespace

TEST_F(CheckedTest, EachMisuseIsReportedOnceAndRefused) {
  // Static storage lets the lambda in the table use this pointer without a capture.
  static CSprofiler* profilerWild = reinterpret_cast<CSprofiler*>(wildPointer());
  // Arguments are numbered from 1 and variadic ones continue the count: in cs_VAdd(2, x, 3) the
  // count is argument 1, x is 2 and the plain 3 is argument 3. Indices inside arrays start at 0. A
  // new row should have a single fault, since the loop demands exactly one report.
  const Misuse cases[] = {
      // single variables
      {"cs_getMin(NULL)", [](CheckedTest&) { return long{cs_getMin(nullptr)}; },
       "cs_getMin: argument 1 is NULL where a variable is expected"},
      {"cs_getMin(wild)", [](CheckedTest&) { return long{cs_getMin(wildPointer())}; },
       "cs_getMin: argument 1 is not a variable"},
      {"cs_isFree(inside x)", [](CheckedTest& t) { return long{cs_isFree(inside(t.x))}; },
       "cs_isFree: argument 1 is not a variable"},
      {"cs_EQ(stack)",
       [](CheckedTest& t) { return long{cs_EQ(reinterpret_cast<CSint*>(&t.stackWord), 1)}; },
       "cs_EQ: argument 1 is not a variable"},
      {"cs_Neq(x, wild)", [](CheckedTest& t) { return long{cs_Neq(t.x, wildPointer())}; },
       "cs_Neq: argument 2 is not a variable"},
      {"cs_Add(x, NULL)", [](CheckedTest& t) { return given(cs_Add(t.x, nullptr)); },
       "cs_Add: argument 2 is NULL"},
      {"cs_ReifEQ(wild, 1)", [](CheckedTest&) { return given(cs_ReifEQ(wildPointer(), 1)); },
       "cs_ReifEQ: argument 1 is not a variable"},
      {"cs_IfEq(x, NULL, 1, 1)",
       [](CheckedTest& t) { return long{cs_IfEq(t.x, nullptr, 1, 1)}; },
       "cs_IfEq: argument 2 is NULL"},
      {"cs_getDomain(wild)", [](CheckedTest&) { return given(cs_getDomain(wildPointer())); },
       "cs_getDomain: argument 1 is not a variable"},
      {"cs_setName(wild, n)",
       [](CheckedTest&) { cs_setName(wildPointer(), "n"); return 0L; },
       "cs_setName: argument 1 is not a variable"},
      // arrays of variables and their counts
      {"cs_AllNeq(NULL, 2)", [](CheckedTest&) { return long{cs_AllNeq(nullptr, 2)}; },
       "cs_AllNeq: argument 1 is NULL with 2 elements"},
      {"cs_AllNeq(vars, -1)", [](CheckedTest& t) { return long{cs_AllNeq(t.vars, -1)}; },
       "cs_AllNeq: argument 2 is a negative count"},
      {"cs_AllNeq({x, wild}, 2)", [](CheckedTest& t) { return long{cs_AllNeq(t.wild, 2)}; },
       "cs_AllNeq: argument 1 holds a pointer that is not a variable at index 1"},
      {"cs_Sigma({x, NULL}, 2)", [](CheckedTest& t) { return given(cs_Sigma(t.withNull, 2)); },
       "cs_Sigma: argument 1 holds NULL at index 1"},
      {"cs_Cumulative(vars, vars, {x, wild}, 2, x)",
       [](CheckedTest& t) { return long{cs_Cumulative(t.vars, t.vars, t.wild, 2, t.x)}; },
       "cs_Cumulative: argument 3 holds a pointer"},
      {"cs_findFreeVar({x, wild}, 2)",
       [](CheckedTest& t) { return given(cs_findFreeVar(t.wild, 2)); },
       "cs_findFreeVar: argument 1 holds a pointer"},
      {"cs_search({x, wild}, 2, f)",
       [](CheckedTest& t) { return long{cs_search(t.wild, 2, cs_findFreeVar)}; },
       "cs_search: argument 1 holds a pointer"},
      {"cs_search(vars, 2, NULL)",
       [](CheckedTest& t) { return long{cs_search(t.vars, 2, nullptr)}; },
       "cs_search: argument 3 is NULL"},
      {"cs_eventAllKnown({x, wild}, 2, cb, NULL)",
       [](CheckedTest& t) { return long{cs_eventAllKnown(t.wild, 2, acceptAll, nullptr)}; },
       "cs_eventAllKnown: argument 1 holds a pointer"},
      // int arrays
      {"cs_InArray(x, NULL, 2)", [](CheckedTest& t) { return long{cs_InArray(t.x, nullptr, 2)}; },
       "cs_InArray: argument 2 is NULL with 2 elements"},
      {"cs_Element(x, NULL, 2)", [](CheckedTest& t) { return given(cs_Element(t.x, nullptr, 2)); },
       "cs_Element: argument 2 is NULL with 2 elements"},
      // variadic arguments
      {"cs_VAdd(2, x, 3)", [](CheckedTest& t) { return given(cs_VAdd(2, t.x, 3)); },
       "cs_VAdd: argument 3 is not a variable"},
      {"cs_VSub(2, NULL, x)",
       [](CheckedTest& t) { return given(cs_VSub(2, static_cast<CSint*>(nullptr), t.x)); },
       "cs_VSub: argument 2 is NULL"},
      {"cs_VScalProd(2, x, 7, 1, 2)",
       [](CheckedTest& t) { return given(cs_VScalProd(2, t.x, 7, 1, 2)); },
       "cs_VScalProd: argument 3 is not a variable"},
      {"cs_VMul(2, wild, x)",
       [](CheckedTest& t) { return given(cs_VMul(2, wildPointer(), t.x)); },
       "cs_VMul: argument 2 is not a variable"},
      {"cs_VMax(1, 5)", [](CheckedTest&) { return given(cs_VMax(1, 5)); },
       "cs_VMax: argument 2 is not a variable"},
      {"cs_Vsearch(2, x, 4, f)",
       [](CheckedTest& t) { return long{cs_Vsearch(2, t.x, 4, cs_findFreeVar)}; },
       "cs_Vsearch: argument 3 is not a variable"},
      {"cs_Vsearch(1, x, NULL)",
       [](CheckedTest& t) { return long{cs_Vsearch(1, t.x, static_cast<CSfindFreeVar>(nullptr))}; },
       "cs_Vsearch: argument 3 is NULL"},
      {"cs_VAdd(-1)", [](CheckedTest&) { return given(cs_VAdd(-1)); },
       "cs_VAdd: argument 1 is a negative count"},
      // formatted output
      {"cs_printf(\"%d %T\", 1, 5)", [](CheckedTest&) { cs_printf("%d %T", 1, 5); return 0L; },
       "cs_printf: argument 3 is not a variable"},
      {"cs_printf(\"%s %D\", s, NULL)",
       [](CheckedTest&) { cs_printf("%s %D", "s", static_cast<CSint*>(nullptr)); return 0L; },
       "cs_printf: argument 3 is NULL where a variable is expected"},
      {"cs_printf(\"%A\", {x, wild}, 2)",
       [](CheckedTest& t) { cs_printf("%A", t.wild, 2); return 0L; },
       "cs_printf: argument 2 holds a pointer"},
      {"cs_printf(\"%f%A\", 1.5, vars, -1)",
       [](CheckedTest& t) { cs_printf("%f%A", 1.5, t.vars, -1); return 0L; },
       "cs_printf: argument 4 is a negative count"},
      {"cs_fprintf(NULL, \"\")", [](CheckedTest&) { cs_fprintf(nullptr, ""); return 0L; },
       "cs_fprintf: argument 1 is NULL"},
      // profilers
      {"cs_enableProfiler(wild)", [](CheckedTest&) { cs_enableProfiler(profilerWild); return 0L; },
       "cs_enableProfiler: argument 1 is not a live profiler"},
      {"cs_profilerWriteFile(NULL, path)",
       [](CheckedTest&) { return long{cs_profilerWriteFile(nullptr, "/dev/null")}; },
       "cs_profilerWriteFile: argument 1 is NULL where a profiler is expected", EOF},
      // value selectors
      {"cs_initValueSelector(wild, ...)",
       [](CheckedTest& t) {
         // Present only to give the last parameter a usable address; the refusal concerns the
         // first one.
         double scratch;
         auto* s = reinterpret_cast<CSvalueSelector*>(&t.stackWord);
         return long{cs_initValueSelector(s, 0, t.vars, 2, &scratch)};
       },
       "cs_initValueSelector: argument 1 is not a live value selector"},
      {"cs_searchValueSelectorFail(vars, {sel, wild}, 2, ...)",
       [](CheckedTest& t) {
         // The first entry is a live built-in selector, so the check has to go past it to find the
         // wild one.
         CSvalueSelector* selectors[] = {cs_getValueSelector(VS_MIN_TO_MAX),
                                         reinterpret_cast<CSvalueSelector*>(wildPointer())};
         return long{cs_searchValueSelectorFail(t.vars, selectors, 2, firstFree, 0, nullptr)};
       },
       "cs_searchValueSelectorFail: argument 2 holds a pointer that is not a value selector"},
      // notification records and no-good sets
      {"cs_searchNotifySetFound(wild, NULL)",
       [](CheckedTest&) {
         cs_searchNotifySetFound(reinterpret_cast<CSsearchNotify*>(wildPointer()), nullptr);
         return 0L;
       },
       "cs_searchNotifySetFound: argument 1 is not a live search notification record"},
      {"cs_getNbNoGoods(wild)",
       [](CheckedTest& t) {
         return long{cs_getNbNoGoods(reinterpret_cast<CSnoGoodSet*>(&t.stackWord))};
       },
       "cs_getNbNoGoods: argument 1 is not a live no-good set"},
      {"cs_searchLearning(vars, 2, NULL)",
       [](CheckedTest& t) { return long{cs_searchLearning(t.vars, 2, nullptr)}; },
       "cs_searchLearning: argument 3 is NULL"},
      {"cs_searchLearning(vars, 2, {noGoods = wild})",
       [](CheckedTest& t) {
         // The bad pointer sits in a field of the options, yet the report counts it under argument
         // 3, the options themselves.
         CSlearningOptions o{CS_SELECT_DOM_WDEG, CS_RESTART_NONE, 1, 2.0, 0,
                             reinterpret_cast<CSnoGoodSet*>(wildPointer()), nullptr};
         return long{cs_searchLearning(t.vars, 2, &o)};
       },
       "cs_searchLearning: argument 3 is not a live no-good set"},
      {"cs_minimizeLearning(vars, 2, x, f, {restarts = 9})",
       [](CheckedTest& t) {
         // The 9 goes into the restarts field. Here the message names the field, because the
         // argument number alone would not tell which option is wrong.
         CSlearningOptions o{CS_SELECT_ACTIVITY, 9, 1, 2.0, 0, nullptr, nullptr};
         return long{cs_minimizeLearning(t.vars, 2, t.x, [](CSint**, int, CSint*) {}, &o)};
       },
       "cs_minimizeLearning: argument 5 has its restarts out of range"},
  };
  for (const Misuse& m : cases) {
    // Adds the row's call to each failure below, which would otherwise all point at the same
    // lines.
    SCOPED_TRACE(m.call);
    // Taken anew for each row, so a call that does change the store fails its own row and not all
    // the later ones.
    const std::string before = store();
    // Cleared after the snapshot, so only the call under test is counted.
    misuseCalls = 0;
    lastMessage.clear();
    EXPECT_EQ(m.run(*this), m.failure);
    EXPECT_EQ(misuseCalls, 1);
    // The error code must be set even though a handler of the test's own took the report.
    EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
    EXPECT_NE(lastMessage.find(m.message), std::string::npos) << lastMessage;
    EXPECT_EQ(store(), before);
    // Without this the code left by one row would satisfy the cs_getErr check of the next row.
    cs_initErr();
  }
  // The store still works.
  misuseCalls = 0;
  // With x and y unconstrained a solution exists, so a failure here would mean that a refused call
  // left something behind.
  EXPECT_TRUE(cs_search(vars, 2, cs_findFreeVar));
  EXPECT_EQ(misuseCalls, 0);
}

// The documented uses of the same functions raise nothing: NULL handles that
// are accepted, empty arrays, lenient counts, NULL elements that the
// selections skip, output of every directive.
TEST_F(CheckedTest, DocumentedUsesRaiseNothing) {
  // The stream is told of 127 bytes, so the last zero byte stays and the buffer is a terminated
  // string whatever is written.
  char buffer[128] = {};
  FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
  // %5.2f pads 2.50 to five characters, hence the two spaces after "s". %A takes two arguments,
  // the array and its count.
  cs_fprintf(out, "%d %s %5.2f %c %ld %T %D [%A] %%", 1, "s", 2.5, 'c', 3L, x, y, vars, 2);
  // Closing flushes the stream; before that the text need not be in the buffer.
  std::fclose(out);
  EXPECT_STREQ(buffer, "1 s  2.50 c 3 x: {0..3} {0..3} [x: {0..3}, {0..3}] %");
  cs_enableProfiler(nullptr);
  cs_freeValueSelector(nullptr);
  // A built-in selector may be handed to the free function without a report.
  cs_freeValueSelector(cs_getValueSelector(VS_MEDIAN));
  cs_freeSearchNotify(nullptr);
  EXPECT_EQ(cs_getNbNoGoods(nullptr), 0);
  EXPECT_EQ(cs_getWeightedDegree(nullptr), 0);
  EXPECT_TRUE(cs_AllNeq(nullptr, 0));
  // cs_Min accepts a negative count and still gives a variable, whereas cs_AllNeq refuses one in
  // the table above.
  EXPECT_NE(cs_Min(nullptr, -1), nullptr);
  EXPECT_TRUE(cs_Cumulative(nullptr, nullptr, nullptr, -1, x));
  CSint* skipped[] = {nullptr, x};
  // The NULL at index 0 is skipped and x returned, while cs_Sigma reports a NULL element as
  // misuse.
  EXPECT_EQ(cs_findFreeVar(skipped, 2), x);
  // The variables come first and the coefficients after them: 2 * 10 + 3 * 100 = 320.
  EXPECT_EQ(cs_getValue(cs_VScalProd(2, CSINT(2), CSINT(3), 10, 100)), 320);
  // The minimum of x, y and the constant 2 cannot exceed 2, although x and y reach 3.
  EXPECT_EQ(cs_getMax(cs_VMin(3, x, y, CSINT(2))), 2);
  EXPECT_TRUE(cs_Vsearch(2, x, y, cs_findFreeVar));
  // Nothing has cleared the count since SetUp, so this covers every call of the test.
  EXPECT_EQ(misuseCalls, 0);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

// Handles that were alive and are no more.
TEST_F(CheckedTest, FreedAndDestroyedHandlesAreRefused) {
  CSvalueSelector* selector = cs_createValueSelector(nullptr, nextNone, nullptr);
  ASSERT_NE(selector, nullptr);
  double scratch;
  // The accepted call comes first; the same call is refused below, so only the free in between can
  // be the cause.
  EXPECT_TRUE(cs_initValueSelector(selector, 0, vars, 2, &scratch));
  cs_freeValueSelector(selector);
  EXPECT_FALSE(cs_initValueSelector(selector, 0, vars, 2, &scratch));
  EXPECT_EQ(lastMessage, "cs_initValueSelector: argument 1 is not a live value selector");

  CSsearchNotify* notify = cs_createSearchNotify(nullptr);
  cs_freeSearchNotify(notify);
  // The selector array is NULL with a count of 0 and raises nothing, which leaves the freed record
  // as the one thing to refuse.
  EXPECT_FALSE(cs_searchValueSelectorFail(vars, nullptr, 0, firstFree, 0, notify));
  EXPECT_EQ(lastMessage,
            "cs_searchValueSelectorFail: argument 6 is not a live search notification record");

  // A no-good set lives until the context it was made in is restored.
  cs_saveContext();
  CSnoGoodSet* set = cs_createNoGoodSet(vars, 2, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(cs_getNbNoGoods(set), 0);
  // This ends the set's life without any call that names the set.
  cs_restoreContext();
  const int index = 0;
  const CSvalueSelection selection{VS_EQ, 1};
  // The index and the selection describe a well-formed no-good, vars[0] = 1, so the dead set is
  // the only fault.
  cs_addNoGood(set, &index, &selection, 1);
  EXPECT_EQ(lastMessage, "cs_addNoGood: argument 1 is not a live no-good set");

  // A profiler lives until cs_end; so do variables.
  CSprofiler* profiler = cs_createProfiler(0);
  cs_enableProfiler(profiler);
  // One report each for the selector, the notification record and the no-good set.
  EXPECT_EQ(misuseCalls, 3);
  cs_end();
  // No solver exists here, but the handler installed before cs_end is still called, as the new
  // message shows.
  cs_disableProfiler(profiler);
  EXPECT_EQ(lastMessage, "cs_disableProfiler: called before cs_init or after cs_end");
  // The missing solver is reported rather than the argument, although x no longer points to a live
  // variable either.
  EXPECT_EQ(cs_getMin(x), 0);
  EXPECT_EQ(lastMessage, "cs_getMin: called before cs_init or after cs_end");
  EXPECT_EQ(cs_saveContext(), 0);
  // Three more reports, from cs_disableProfiler, cs_getMin and cs_saveContext.
  EXPECT_EQ(misuseCalls, 6);
  cs_init();
  cs_setErrHandler(CS_ERR_MISUSE, onMisuse, nullptr);
  // A new solver does not take over the profiler of the ended one, even though the pointer is
  // unchanged.
  cs_enableProfiler(profiler);
  EXPECT_EQ(lastMessage, "cs_enableProfiler: argument 1 is not a live profiler");
}

// A kept array is checked at every search start while its constraint can
// wake: until its context is restored, for good once accepted.
TEST_F(CheckedTest, KeptArraysAreComparedAtEverySearchStart) {
  // Kept apart from vars, so that changing it does not change the array the search is given.
  CSint* kept[2] = {x, y};
  cs_saveContext();
  ASSERT_TRUE(cs_AllNeq(kept, 2));
  // The new element is itself a valid variable. What is caught is the difference from the posted
  // contents, not a bad pointer.
  kept[1] = CSINT(1);
  EXPECT_FALSE(cs_search(vars, 2, cs_findFreeVar));
  EXPECT_EQ(misuseCalls, 1);
  EXPECT_EQ(lastMessage,
            "cs_search: the array given to cs_AllNeq as argument 1 changed after the "
            "posting (keep it alive and unchanged while the constraint can wake)");
  // kept[1] still differs from what was posted, but the posting is undone, so the next search has
  // nothing to compare.
  cs_restoreContext();
  EXPECT_TRUE(cs_search(vars, 2, cs_findFreeVar)) << "the constraint is gone";
  cs_restoreAll();

  int coefficients[2] = {1, 1};
  kept[1] = y;
  cs_saveContext();
  ASSERT_NE(cs_ScalProd(kept, coefficients, 2), nullptr);
  // After the accept the constraint belongs to the enclosing context, so its arrays remain under
  // comparison.
  cs_acceptContext();
  coefficients[1] = 2;
  EXPECT_FALSE(cs_minimize(vars, 2, cs_findFreeVar, x, [](CSint**, int, CSint*) {}));
  // rfind with position 0 tests for a prefix. The message starts with the function that noticed
  // the change, then names the one that was given the array.
  EXPECT_EQ(lastMessage.rfind("cs_minimize: the array given to cs_ScalProd as argument 2", 0), 0u)
      << lastMessage;
  EXPECT_EQ(misuseCalls, 2);
}

// Handles belong to the solver that made them: while another solver is
// current its variables, profilers and no-good sets are refused and its kept
// arrays are not compared; they are its own again once it is current. A
// deleted solver is refused, and what the checks kept of it is freed.
TEST_F(CheckedTest, HandlesOfAnotherSolverAreRefused) {
  CSsolver* first = cs_getSolver();
  CSprofiler* profiler = cs_createProfiler(0);
  CSnoGoodSet* set = cs_createNoGoodSet(vars, 2, nullptr, 0, nullptr, nullptr);
  CSint* kept[2] = {x, y};
  ASSERT_TRUE(cs_AllNeq(kept, 2));
  // Creating a solver and making it current are separate steps; own[] is made after the switch and
  // so belongs to the second solver.
  CSsolver* other = cs_newSolver();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(cs_useSolver(other));
  // Installed for this solver as well, so that its reports reach the same counter.
  cs_setErrHandler(CS_ERR_MISUSE, onMisuse, nullptr);
  CSint* own[2] = {cs_createCSint(0, 1), cs_createCSint(0, 1)};
  ASSERT_TRUE(cs_Neq(own[0], own[1]));
  // Left unchanged throughout, so the search on this solver has a kept array to compare and finds
  // it equal.
  CSint* ownKept[2] = {own[0], own[1]};
  ASSERT_TRUE(cs_AllNeq(ownKept, 2));
  // Must go unnoticed in the search on the second solver and be reported by the first solver's
  // next search.
  kept[1] = own[0];  // the first solver's kept array changes
  // The 0 is the failure result and not a bound of x, whose maximum is read as 3 once its solver
  // is current again.
  EXPECT_EQ(cs_getMax(x), 0);
  EXPECT_EQ(lastMessage, "cs_getMax: argument 1 is not a variable");
  cs_enableProfiler(profiler);
  EXPECT_EQ(lastMessage, "cs_enableProfiler: argument 1 is not a live profiler");
  EXPECT_EQ(cs_getNbNoGoods(set), 0);
  EXPECT_EQ(lastMessage, "cs_getNbNoGoods: argument 1 is not a live no-good set");
  EXPECT_TRUE(cs_search(own, 2, cs_findFreeVar)) << "only this solver's arrays are compared";
  EXPECT_EQ(misuseCalls, 3);

  ASSERT_TRUE(cs_useSolver(first));
  EXPECT_FALSE(cs_search(vars, 2, cs_findFreeVar));
  EXPECT_EQ(lastMessage.rfind("cs_search: the array given to cs_AllNeq as argument 1", 0), 0u)
      << lastMessage;
  // Putting the same pointer back makes the contents equal to the posted ones again.
  kept[1] = y;
  cs_enableProfiler(profiler);
  EXPECT_EQ(cs_getNbNoGoods(set), 0);
  EXPECT_EQ(cs_getMax(x), 3);
  // Only the search on the changed array was added to the three earlier reports; the handles
  // refused before are accepted now.
  EXPECT_EQ(misuseCalls, 4);

  EXPECT_TRUE(cs_deleteSolver(other));
  EXPECT_FALSE(cs_useSolver(other));
  EXPECT_EQ(lastMessage, "cs_useSolver: argument 1 is not a live solver");
  EXPECT_FALSE(cs_deleteSolver(nullptr));
  EXPECT_EQ(lastMessage, "cs_deleteSolver: argument 1 is NULL where a solver is expected");
  EXPECT_EQ(misuseCalls, 6);
  // Neither the refused switch nor the refused deletion moved the current solver.
  EXPECT_EQ(cs_getSolver(), first);
}

// Without a handler of its own the checked library writes the message.
TEST_F(CheckedTest, TheDefaultHandlerWritesTheMessage) {
  // A null handler brings back the library's default one for this error.
  cs_setErrHandler(CS_ERR_MISUSE, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cs_getMax(wildPointer()), 0);
  // The default output wraps the message: "tarn: " before it, the name of the error code in
  // parentheses and a newline after it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarn: cs_getMax: argument 1 is not a variable (CS_ERR_MISUSE)\n");
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
}
