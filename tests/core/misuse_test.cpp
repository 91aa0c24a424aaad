// Misuse fails cleanly: null arrays, null callbacks, null elements and
// negative counts give each function's documented failure result, raise
// CS_ERR_MISUSE, post nothing, call no callback and leave every counter of
// the store as it was.
// Also: what a failure at level 0 leaves behind, nested searches in a
// cs_findAll callback, and the default out-of-memory handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/solver.h"

using tarn::g;

namespace {

// Shared by the stub callbacks below and set to 0 in SetUp. Tests that expect a call to be refused
// check that it is still 0, which shows that the refusal came before any callback ran.
int callbackCalls = 0;

// Counts the call and leaves the choice to the library's own selection, so a search that did run
// would behave normally and be noticed by the counter alone.
CSint* selectFirst(CSint** vars, int size) {
  callbackCalls++;
  return cs_findFreeVar(vars, size);
}
// Searches by criteria select by index instead of by pointer, with -1 when no variable is free.
int selectIndex(CSint** vars, int size) {
  callbackCalls++;
  for (int i = 0; i < size; i++)
    if (cs_isFree(vars[i])) return i;
  return -1;
}
int score(int, int value) {
  callbackCalls++;
  return value;
}
void foundAll(CSint**, int) { callbackCalls++; }
void foundCost(CSint**, int, CSint*) { callbackCalls++; }
// The matrix stubs are passed only to searches that must refuse to start, so the -1 is never meant
// to steer anything.
int findRow(CSint***, int, int) {
  callbackCalls++;
  return -1;
}
int findCol(int, CSint**, int) {
  callbackCalls++;
  return -1;
}
int matrixScore(int, int, int value) {
  callbackCalls++;
  return value;
}

// Everything a misused call must leave as it was.
struct Snapshot {
  // The level is the number of marks, that is, of open contexts. The error code is part of the
  // comparison, so it has to be cleared before the second snapshot is taken.
  int32_t trail, level, variables, errorCode;
  std::int64_t blocks;
  std::string domains;
  int constraints;
  // Being defaulted, the comparison takes in a newly added field without further work.
  bool operator==(const Snapshot&) const = default;
};

class MisuseTest : public SolverFixture {
 protected:
  // The base class must run first, because variables can only be created on an initialised
  // library. withNull[1] and nullRow[1] are not assigned: they keep the null of their member
  // initialisers, which is what the misuse cases need.
  void SetUp() override {
    SolverFixture::SetUp();
    callbackCalls = 0;
    x = cs_createNamedCSint(0, 3, "x");
    y = cs_createCSint(0, 3);
    vars[0] = withNull[0] = x;
    vars[1] = y;
    rows[0] = vars;
    rows[1] = withNull;
    nullRow[0] = vars;
  }

  Snapshot snapshot() const;

 public:  // read by the cases of the misuse table
  CSint* x = nullptr;
  CSint* y = nullptr;
  CSint* vars[2] = {};
  CSint* withNull[2] = {};  // {x, null}
  CSint** rows[2] = {};     // {vars, withNull}
  CSint** nullRow[2] = {};  // {vars, null}
  const int coefficients[2] = {1, 2};
  const int values[2] = {1, 2};
};

// The values are matched to the fields of Snapshot by position. The first four share a type, so a
// swap would compile and only mislabel them; keep both orders in step.
Snapshot MisuseTest::snapshot() const {
  return {g.trail.count, g.marks.count, g.variables.count, cs_getErr(),
          tarn::liveBlocks(), domainText(x) + " " + domainText(y),
          cs_getNbConstraints(x) + cs_getNbConstraints(y)};
}

// One misused call: what it is, the call, giving its result as an integer
// (a pointer as 0 for null, 1 otherwise; a function without result gives
// 0), and the error code it leaves: CS_ERR_MISUSE for a refused argument,
// none for the calls that only have nothing to do.
struct Misuse {
  // The default code fits the refused calls, so only a case that merely has nothing to do names
  // CS_ERR_NONE. The lambda receives the fixture because it is built outside the class and needs
  // the test's own variables.
  const char* call;
  std::function<long(MisuseTest&)> run;
  int code = CS_ERR_MISUSE;
};

// Reduces pointer results to 0 or 1, so that functions returning a pointer and functions returning
// a truth value fit in one table and are checked by the same comparison with 0.
long given(const void* p) { return p != nullptr; }

}  // namespace

// Every case returns its failure result (0 or null), or has no effect.
TEST_F(MisuseTest, EachMisuseGivesItsFailureResultAndChangesNothing) {
  // To add a case, give a call that must return 0 or null. Functions without a result return 0L
  // explicitly, so for them the weight lies on the error code and the snapshot. The cases run in
  // order on one store, which is possible only because each must leave it untouched.
  const Misuse cases[] = {
      // variables and domains
      {"cs_createCSint(5, 1)", [](MisuseTest&) { return given(cs_createCSint(5, 1)); }, CS_ERR_NONE},
      {"cs_createCSintArray(-1, 0, 1)",
       [](MisuseTest&) { return given(cs_createCSintArray(-1, 0, 1)); }},
      {"cs_createCSintFromDomain(NULL, 2)",
       [](MisuseTest&) { return given(cs_createCSintFromDomain(nullptr, 2)); }},
      {"cs_createCSintFromDomain(values, -1)",
       [](MisuseTest& t) { return given(cs_createCSintFromDomain(t.values, -1)); }},
      {"cs_setName(x, NULL)", [](MisuseTest& t) { cs_setName(t.x, nullptr); return 0L; }, CS_ERR_NONE},
      // contexts at level 0
      {"cs_restoreContext()", [](MisuseTest&) { cs_restoreContext(); return 0L; }, CS_ERR_NONE},
      {"cs_acceptContext()", [](MisuseTest&) { cs_acceptContext(); return 0L; }, CS_ERR_NONE},
      {"cs_forgetSaveContext()", [](MisuseTest&) { cs_forgetSaveContext(); return 0L; }, CS_ERR_NONE},
      {"cs_restoreAndSaveContext()",
       [](MisuseTest&) { return long{cs_restoreAndSaveContext()}; }, CS_ERR_NONE},
      {"cs_restoreContextUntil(0)", [](MisuseTest&) { cs_restoreContextUntil(0); return 0L; }, CS_ERR_NONE},
      {"cs_acceptContextUntil(-1)", [](MisuseTest&) { cs_acceptContextUntil(-1); return 0L; }, CS_ERR_NONE},
      {"cs_forgetSaveContextUntil(1)",
       [](MisuseTest&) { cs_forgetSaveContextUntil(1); return 0L; }, CS_ERR_NONE},
      {"cs_restoreAll()", [](MisuseTest&) { cs_restoreAll(); return 0L; }, CS_ERR_NONE},
      {"cs_acceptAll()", [](MisuseTest&) { cs_acceptAll(); return 0L; }, CS_ERR_NONE},
      {"cs_backtrack(x, 1, NULL)", [](MisuseTest& t) { cs_backtrack(t.x, 1, nullptr); return 0L; }, CS_ERR_NONE},
      {"cs_backtrackExt(x, x, NULL)",
       [](MisuseTest& t) { cs_backtrackExt(t.x, t.x, nullptr); return 0L; }, CS_ERR_NONE},
      // output
      {"cs_printf(NULL)", [](MisuseTest&) { cs_printf(nullptr); return 0L; }},
      {"cs_fprintf(NULL, \"%D\", x)",
       [](MisuseTest& t) { cs_fprintf(nullptr, "%D", t.x); return 0L; }},
      // constraints
      {"cs_AllNeq(NULL, 2)", [](MisuseTest&) { return long{cs_AllNeq(nullptr, 2)}; }},
      {"cs_AllNeq(vars, -1)", [](MisuseTest& t) { return long{cs_AllNeq(t.vars, -1)}; }},
      {"cs_AllNeq({x, NULL}, 2)", [](MisuseTest& t) { return long{cs_AllNeq(t.withNull, 2)}; }},
      {"cs_Sigma(NULL, 2)", [](MisuseTest&) { return given(cs_Sigma(nullptr, 2)); }},
      {"cs_Sigma(vars, -1)", [](MisuseTest& t) { return given(cs_Sigma(t.vars, -1)); }},
      {"cs_Sigma({x, NULL}, 2)", [](MisuseTest& t) { return given(cs_Sigma(t.withNull, 2)); }},
      {"cs_ScalProd(NULL, c, 2)",
       [](MisuseTest& t) { return given(cs_ScalProd(nullptr, t.coefficients, 2)); }},
      {"cs_ScalProd(vars, NULL, 2)",
       [](MisuseTest& t) { return given(cs_ScalProd(t.vars, nullptr, 2)); }},
      {"cs_ScalProd(vars, c, -1)",
       [](MisuseTest& t) { return given(cs_ScalProd(t.vars, t.coefficients, -1)); }},
      {"cs_ScalProd({x, NULL}, c, 2)",
       [](MisuseTest& t) { return given(cs_ScalProd(t.withNull, t.coefficients, 2)); }},
      {"cs_VAdd(-1)", [](MisuseTest&) { return given(cs_VAdd(-1)); }},
      {"cs_VAdd(2, x, NULL)",
       [](MisuseTest& t) { return given(cs_VAdd(2, t.x, static_cast<CSint*>(nullptr))); }},
      {"cs_VSub(-1)", [](MisuseTest&) { return given(cs_VSub(-1)); }},
      {"cs_VSub(2, NULL, x)",
       [](MisuseTest& t) { return given(cs_VSub(2, static_cast<CSint*>(nullptr), t.x)); }},
      {"cs_VSub(2, x, NULL)",
       [](MisuseTest& t) { return given(cs_VSub(2, t.x, static_cast<CSint*>(nullptr))); }},
      {"cs_VScalProd(-1)", [](MisuseTest&) { return given(cs_VScalProd(-1)); }},
      {"cs_VScalProd(2, x, NULL, 1, 2)",
       [](MisuseTest& t) {
         // The first 2 counts the variables and also the coefficients that follow them, so the
         // null stands in the place of the second variable. The cast gives it the type of the
         // other variables in the list.
         return given(cs_VScalProd(2, t.x, static_cast<CSint*>(nullptr), 1, 2));
       }},
      // searches
      {"cs_search(NULL, 2, f)", [](MisuseTest&) { return long{cs_search(nullptr, 2, selectFirst)}; }},
      {"cs_search(vars, -1, f)", [](MisuseTest& t) { return long{cs_search(t.vars, -1, selectFirst)}; }},
      {"cs_search({x, NULL}, 2, f)",
       [](MisuseTest& t) { return long{cs_search(t.withNull, 2, selectFirst)}; }},
      {"cs_search(vars, 2, NULL)", [](MisuseTest& t) { return long{cs_search(t.vars, 2, nullptr)}; }},
      {"cs_searchFail(vars, 2, NULL, 1)",
       [](MisuseTest& t) { return long{cs_searchFail(t.vars, 2, nullptr, 1)}; }},
      {"cs_searchFail({x, NULL}, 2, f, 1)",
       [](MisuseTest& t) { return long{cs_searchFail(t.withNull, 2, selectFirst, 1)}; }},
      {"cs_Vsearch(-1)", [](MisuseTest&) { return long{cs_Vsearch(-1)}; }},
      {"cs_Vsearch(2, x, NULL, f)",
       [](MisuseTest& t) {
         // The null is the second variable and the callback after it is valid, so the refusal must
         // come from looking at the variables.
         return long{cs_Vsearch(2, t.x, static_cast<CSint*>(nullptr), selectFirst)};
       }},
      {"cs_Vsearch(2, x, y, NULL)",
       [](MisuseTest& t) {
         // With a count of 2, the callback is whatever follows the second variable. Casting the
         // null to the callback type puts a null of the right kind in that place.
         return long{cs_Vsearch(2, t.x, t.y, static_cast<CSfindFreeVar>(nullptr))};
       }},
      {"cs_findAll(vars, 2, f, NULL)",
       [](MisuseTest& t) { return long{cs_findAll(t.vars, 2, selectFirst, nullptr)}; }},
      {"cs_findAll(vars, 2, NULL, found)",
       [](MisuseTest& t) { return long{cs_findAll(t.vars, 2, nullptr, foundAll)}; }},
      {"cs_findAll(NULL, 2, f, found)",
       [](MisuseTest&) { return long{cs_findAll(nullptr, 2, selectFirst, foundAll)}; }},
      {"cs_findAll({x, NULL}, 2, f, found)",
       [](MisuseTest& t) { return long{cs_findAll(t.withNull, 2, selectFirst, foundAll)}; }},
      {"cs_searchCriteria(vars, 2, NULL, score)",
       [](MisuseTest& t) { return long{cs_searchCriteria(t.vars, 2, nullptr, score)}; }},
      {"cs_searchCriteria(vars, 2, index, NULL)",
       [](MisuseTest& t) { return long{cs_searchCriteria(t.vars, 2, selectIndex, nullptr)}; }},
      {"cs_searchCriteriaFail(vars, -1, index, score, 0)",
       [](MisuseTest& t) {
         // Array and callbacks are valid here, which leaves the count as the only ground for
         // refusal.
         return long{cs_searchCriteriaFail(t.vars, -1, selectIndex, score, 0)};
       }},
      {"cs_searchCriteriaFail({x, NULL}, 2, index, score, 0)",
       [](MisuseTest& t) {
         // The first element is a usable free variable, so the null at index 1 is found only if
         // the whole array is checked before the search starts.
         return long{cs_searchCriteriaFail(t.withNull, 2, selectIndex, score, 0)};
       }},
      {"cs_searchMatrix(NULL, 2, 2, ...)",
       [](MisuseTest&) {
         return long{cs_searchMatrix(nullptr, 2, 2, findRow, findCol, matrixScore)};
       }},
      {"cs_searchMatrix(rows, -1, 2, ...)",
       [](MisuseTest& t) {
         // The two dimensions are tried separately: a negative number of rows here, a negative
         // number of columns in the next case.
         return long{cs_searchMatrix(t.rows, -1, 2, findRow, findCol, matrixScore)};
       }},
      {"cs_searchMatrix(rows, 2, -1, ...)",
       [](MisuseTest& t) {
         return long{cs_searchMatrix(t.rows, 2, -1, findRow, findCol, matrixScore)};
       }},
      {"cs_searchMatrix({vars, NULL}, 2, 2, ...)",
       [](MisuseTest& t) {
         // Here a whole row pointer is null, as opposed to an element within a row. It must be
         // noticed before the row is read.
         return long{cs_searchMatrix(t.nullRow, 2, 2, findRow, findCol, matrixScore)};
       }},
      {"cs_searchMatrix(rows, 2, 2, NULL, col, score)",
       [](MisuseTest& t) {
         return long{cs_searchMatrix(t.rows, 2, 2, nullptr, findCol, matrixScore)};
       }},
      {"cs_searchMatrixFail(rows, 2, 2, row, NULL, score, 1)",
       [](MisuseTest& t) {
         return long{cs_searchMatrixFail(t.rows, 2, 2, findRow, nullptr, matrixScore, 1)};
       }},
      {"cs_searchMatrixFail(rows, 2, 2, row, col, NULL, 1)",
       [](MisuseTest& t) {
         return long{cs_searchMatrixFail(t.rows, 2, 2, findRow, findCol, nullptr, 1)};
       }},
      {"cs_minimize(vars, 2, f, NULL, found)",
       [](MisuseTest& t) { return long{cs_minimize(t.vars, 2, selectFirst, nullptr, foundCost)}; }},
      {"cs_minimize(vars, 2, f, x, NULL)",
       [](MisuseTest& t) { return long{cs_minimize(t.vars, 2, selectFirst, t.x, nullptr)}; }},
      {"cs_minimize(vars, 2, NULL, x, found)",
       [](MisuseTest& t) { return long{cs_minimize(t.vars, 2, nullptr, t.x, foundCost)}; }},
      {"cs_minimize({x, NULL}, 2, f, x, found)",
       [](MisuseTest& t) { return long{cs_minimize(t.withNull, 2, selectFirst, t.x, foundCost)}; }},
      {"cs_minimize(vars, -1, f, x, found)",
       [](MisuseTest& t) { return long{cs_minimize(t.vars, -1, selectFirst, t.x, foundCost)}; }},
      // variable selections
      {"cs_findFreeVar(NULL, 2)", [](MisuseTest&) { return given(cs_findFreeVar(nullptr, 2)); }},
      {"cs_findFreeVarNbElements(NULL, 2)",
       [](MisuseTest&) { return given(cs_findFreeVarNbElements(nullptr, 2)); }},
      {"cs_findFreeVarNbElementsMin(NULL, 2)",
       [](MisuseTest&) { return given(cs_findFreeVarNbElementsMin(nullptr, 2)); }},
      {"cs_findFreeVarNbConstraints(NULL, 2)",
       [](MisuseTest&) { return given(cs_findFreeVarNbConstraints(nullptr, 2)); }},
      {"cs_findFreeVarMinValue(NULL, 2)",
       [](MisuseTest&) { return given(cs_findFreeVarMinValue(nullptr, 2)); }},
  };
  // One snapshot is taken per case and not once for the table, so a case that changes the store is
  // reported under its own name and does not make the later ones fail too.
  for (const Misuse& misuse : cases) {
    SCOPED_TRACE(misuse.call);
    const Snapshot before = snapshot();
    EXPECT_EQ(misuse.run(*this), 0);
    // Read straight after the call, before cs_initErr clears it.
    EXPECT_EQ(cs_getErr(), misuse.code);
    if (misuse.code == CS_ERR_MISUSE) {
      EXPECT_STRNE(cs_getErrMessage(), "");
    }
    // The snapshot taken before the call holds a cleared error code. Without this reset each
    // refused call would seem to have changed the store.
    cs_initErr();
    EXPECT_TRUE(snapshot() == before) << "the store changed";
    EXPECT_EQ(callbackCalls, 0) << "a callback was called";
    // Snapshot has no field for the name, so it is checked apart. This is what gives the
    // cs_setName(x, NULL) case its meaning: the old name must stay.
    EXPECT_STREQ(cs_getName(x), "x");
  }
  // The store still works.
  EXPECT_TRUE(cs_search(vars, 2, cs_findFreeVar));
}

namespace {

// Kept apart from callbackCalls: this one counts error reports, the other counts search callbacks.
int misuseCalls = 0;
std::string misuseSeen;  // cs_getErrMessage() as the handler read it

// The message is copied while the handler runs, which shows that it is complete before the handler
// is called. A misuse concerns an argument and no particular variable, hence the null.
void onMisuse(CSint* variable, void*) {
  EXPECT_EQ(variable, nullptr);
  misuseCalls++;
  misuseSeen = cs_getErrMessage();
}

}  // namespace

// A refusal goes through the CS_ERR_MISUSE handler as other errors do, with
// a message; the default handler of this library is silent, and cs_init
// installs it again.
TEST_F(MisuseTest, ARefusalCallsTheMisuseHandlerWithAMessage) {
  cs_setErrHandler(CS_ERR_MISUSE, onMisuse, nullptr);
  misuseCalls = 0;
  // withNull is {x, null}: its first element is fine, so the message has to name index 1, counted
  // from 0.
  EXPECT_FALSE(cs_AllNeq(withNull, 2));
  EXPECT_EQ(misuseSeen, "an array of 2 variables holds NULL at index 1");
  EXPECT_EQ(cs_createCSintArray(-1, 0, 1), nullptr);
  // Arguments, unlike array elements, are numbered from 1: the size is the first argument of
  // cs_createCSintArray.
  EXPECT_EQ(misuseSeen, "cs_createCSintArray: argument 1 is negative");
  EXPECT_EQ(misuseCalls, 2);
  // The bounds 5 and 1 leave no value, which is an ordinary failure: the result is null but the
  // handler stays at two calls.
  EXPECT_EQ(cs_createCSint(5, 1), nullptr) << "an empty domain is no misuse";
  EXPECT_EQ(misuseCalls, 2);
  // The library is already initialised, so this call keeps the store and resets only the error
  // state. That takes onMisuse out again, and the count of 2 further down confirms it.
  cs_init();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cs_search(nullptr, 1, cs_findFreeVar));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE);
  EXPECT_EQ(misuseCalls, 2);
  EXPECT_STREQ(cs_getErrMessage(), "an array of variables is NULL with a positive count");
}

// Output directives given a misused array write nothing for that directive.
TEST_F(MisuseTest, PrintingAMisusedArrayWritesNothingForIt) {
  struct Case {
    const char* what;
    CSint** array;
    int count;
  };
  // Each case has one thing wrong with the array or its count, and none of them may be read beyond
  // the point where that shows.
  const Case cases[] = {{"null array", nullptr, 2},
                        {"negative count", vars, -1},
                        {"null element", withNull, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is zeroed and the stream is given one byte less than its size, so the text is
    // terminated whatever is written.
    char buffer[64] = {};
    FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    // The brackets around the directive show that only the directive is skipped: the literal text
    // before and after it still comes out.
    cs_fprintf(out, "[%A]", c.array, c.count);
    std::fclose(out);
    EXPECT_STREQ(buffer, "[]");
  }
  char buffer[64] = {};
  FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
  // A null format must write nothing and leave the stream usable, so the text of the following
  // call is all that the buffer holds.
  cs_fprintf(out, nullptr);
  cs_fprintf(out, "[%A]", vars, 2);
  std::fclose(out);
  // x has a name and is printed with it, while y has none and shows only its domain.
  EXPECT_STREQ(buffer, "[x: {0..3}, {0..3}]");
}

// Called directly, a selection skips null elements; the searches refuse an
// array holding one before they start.
TEST_F(MisuseTest, SelectionsSkipNullElements) {
  CSint* fixed = CSINT(7);
  // The null comes first and the fixed variable second, so a selection has to pass over both to
  // reach y, the only free variable.
  CSint* array[] = {nullptr, fixed, y};
  for (CSfindFreeVar select : {cs_findFreeVar, cs_findFreeVarNbElements,
                               cs_findFreeVarNbElementsMin,
                               cs_findFreeVarNbConstraints, cs_findFreeVarMinValue}) {
    EXPECT_EQ(select(array, 3), y);
    // With a count of 2, y lies outside the array. Only the null and the fixed 7 remain, and the
    // answer is null because nothing is free.
    EXPECT_EQ(select(array, 2), nullptr);
  }
}

// A null array is refused only with a count other than 0. With a count of 0 there is nothing to
// read, and each function gives its natural result for no variables.
TEST_F(MisuseTest, EmptyArraysAreNoMisuse) {
  EXPECT_TRUE(cs_AllNeq(nullptr, 0));
  // A sum over no terms is a variable fixed to 0, not a null result, so callers can go on using
  // it.
  EXPECT_EQ(domainText(cs_Sigma(nullptr, 0)), "0");
  EXPECT_EQ(domainText(cs_ScalProd(nullptr, nullptr, 0)), "0");
  EXPECT_TRUE(cs_search(nullptr, 0, cs_findFreeVar));
  EXPECT_TRUE(cs_findAll(nullptr, 0, cs_findFreeVar, foundAll));
  // No variables have exactly one assignment, the empty one, so cs_findAll reports a single
  // solution. cs_search succeeds for the same reason.
  EXPECT_EQ(callbackCalls, 1);
  // An empty array still gives a pointer that is not null, which keeps it distinct from a failed
  // creation.
  EXPECT_NE(cs_createCSintArray(0, 0, 1), nullptr);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

// --- a failure with no saved context ---------------------------------------

namespace {

struct LevelZeroFailure {
  const char* posting;
  // Returns the result of the posting. Entries are written for the domains named here, so a test
  // using the table must create its variables with them.
  std::function<bool(CSint* x, CSint* y)> post;  // fails on x 5..9, y 1..3
};

// The postings fail for different reasons. With x in 5..9 and y in 1..3, x < y fails since the
// least x, 5, exceeds the greatest y, 3; x == 2 lies outside the domain of x; and x != x cannot
// hold for any value.
const LevelZeroFailure kFailures[] = {
    {"cs_Lt(x, y)", [](CSint* x, CSint* y) { return cs_Lt(x, y); }},
    {"cs_Le(x, y)", [](CSint* x, CSint* y) { return cs_Le(x, y); }},
    {"cs_Eq(x, y)", [](CSint* x, CSint* y) { return cs_Eq(x, y); }},
    {"cs_Neq(x, x)", [](CSint* x, CSint*) { return cs_Neq(x, x); }},
    {"cs_EQ(x, 2)", [](CSint* x, CSint*) { return cs_EQ(x, 2); }},
    {"cs_GT(y, 3)", [](CSint*, CSint* y) { return cs_GT(y, 3); }},
    {"cs_AllNeq({y, y, y, y})",
     [](CSint*, CSint* y) {
       // Static storage keeps the array in existence after the lambda has returned. It is refilled
       // on each call because every round may bring a different y.
       static CSint* four[4];
       for (CSint*& v : four) v = y;
       return cs_AllNeq(four, 4);
     }},
};

}  // namespace

// The store is inconsistent for good: no search may report a solution, and
// every search says so by returning 0, until cs_end.
TEST_F(MisuseTest, AFailureAtLevelZeroMakesEverySearchReturnZero) {
  for (const LevelZeroFailure& failure : kFailures) {
    SCOPED_TRACE(failure.posting);
    // No restore can undo a failure at level 0, so each posting gets a new library. Otherwise
    // every round after the first would pass merely because of the first failure.
    cs_end();
    cs_init();
    CSint* a = cs_createCSint(5, 9);
    CSint* b = cs_createCSint(1, 3);
    CSint* both[] = {a, b};
    EXPECT_FALSE(failure.post(a, b));
    EXPECT_FALSE(cs_search(both, 2, cs_findFreeVar));
    EXPECT_FALSE(cs_searchFail(both, 2, cs_findFreeVar, 0));
    EXPECT_FALSE(cs_Vsearch(2, a, b, cs_findFreeVar));
    // A search over no variables succeeds on a sound store, so the 0 here can only come from the
    // mark left on the store and not from any domain.
    EXPECT_FALSE(cs_Vsearch(0, cs_findFreeVar));
    EXPECT_FALSE(cs_findAll(both, 2, cs_findFreeVar, foundAll));
    EXPECT_FALSE(cs_searchCriteria(both, 2, selectIndex, score));
    // The same two variables as a matrix of one row and two columns.
    CSint** matrix[] = {both};
    EXPECT_FALSE(cs_searchMatrix(matrix, 1, 2, findRow, findCol, matrixScore));
    EXPECT_FALSE(cs_minimize(both, 2, cs_findFreeVar, a, foundCost));
    EXPECT_EQ(callbackCalls, 0);
    EXPECT_EQ(g.marks.count, 0);
    // An unsatisfiable posting is an answer and not an error, so neither it nor the refused
    // searches set a code.
    EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
  }
  // A new solver starts sound.
  cs_end();
  // Shows that the mark belongs to the store and goes with it: after a new cs_init the same domain
  // 5..9 is searched successfully.
  cs_init();
  CSint* a = cs_createCSint(5, 9);
  EXPECT_TRUE(cs_search(&a, 1, cs_findFreeVar));
}

// A posting that defines a new variable reports failure as null, not 0:
// when its propagation fails at level 0 the store is marked all the same.
TEST_F(MisuseTest, ADefiningPostingThatFailsAtLevelZeroMarksTheStore) {
  // Half of the domain lies below 0 and so outside the indices of the array used further down.
  // This makes sure that the posting has to raise the minimum.
  CSint* index = cs_createCSint(-5, 5);
  CSint* vars[] = {index};
  // The handler answers 0 to any new minimum, which makes the propagation fail. The two-element
  // array allows only indices 0 and 1, so the minimum of index goes from -5 to 0 and the handler
  // is called.
  cs_eventNewMin(vars, 1, [](CSint*, int, int, CSint**, int, void*) -> CSbool { return 0; }, nullptr);
  CSint* array[] = {cs_createCSint(0, 1), cs_createCSint(0, 1)};
  EXPECT_EQ(cs_VarElement(index, array, 2), nullptr);
  // Without the mark this search could go ahead, since cs_VarElement gave its failure as a null
  // pointer and not as a false result.
  EXPECT_FALSE(cs_search(vars, 1, cs_findFreeVar));
}

// Inside a context the failure is undone by restoring it, and the store
// stays usable.
TEST_F(MisuseTest, AFailureInsideAContextLeavesTheStoreUsable) {
  // Both variables are created once and shared by all rounds, so a change that one round failed to
  // undo would show up in the next.
  CSint* a = cs_createCSint(5, 9);
  CSint* b = cs_createCSint(1, 3);
  CSint* both[] = {a, b};
  for (const LevelZeroFailure& failure : kFailures) {
    SCOPED_TRACE(failure.posting);
    // The context must be open before the posting: it is what lets the restore take back both the
    // narrowed domains and the constraint.
    cs_saveContext();
    EXPECT_FALSE(failure.post(a, b));
    cs_restoreContext();
    ASSERT_TRUE(cs_search(both, 2, cs_findFreeVar));
    // Values are tried from the smallest, so an untouched store gives 5 and 1. Had a posting such
    // as x <= y stayed in force, the search would have failed.
    EXPECT_EQ(cs_getValue(a), 5);
    EXPECT_EQ(cs_getValue(b), 1);
    // A successful search leaves its context open to keep the values readable. Closing everything
    // returns the next round to full domains.
    cs_restoreAll();
  }
}

// --- nested searches in a solution callback ---------------------------------

namespace {

// The callback type has no argument for user data, so the variable of the inner search reaches the
// callbacks through this global.
CSint* inner = nullptr;
std::vector<std::vector<int>> seen;  // outer values and the inner value

// The values are read while the inner search is still open, which is when inner is fixed. It is
// then left that way on purpose, so that cs_findAll has something to close.
void nestSearchAndLeaveItOpen(CSint** vars, int size) {
  ASSERT_TRUE(cs_search(&inner, 1, cs_findFreeVar));
  seen.push_back({cs_getValue(vars[0]), cs_getValue(vars[size - 1]), cs_getValue(inner)});
}

int innerSolutions = 0;
void countInner(CSint**, int) { innerSolutions++; }
// The counter starts from 0 for each outer solution, so the number stored is that of a single
// inner enumeration. Calls that went to the outer callback by mistake would be missing from it.
void nestFindAll(CSint** vars, int size) {
  innerSolutions = 0;
  EXPECT_TRUE(cs_findAll(&inner, 1, cs_findFreeVar, countInner));
  seen.push_back({cs_getValue(vars[0]), cs_getValue(vars[size - 1]), innerSolutions});
}

}  // namespace

// cs_findAll closes what its callback leaves open, so the enumeration goes
// on from its own choice point; a cs_findAll nested in the callback reports
// to its own callback.
TEST_F(MisuseTest, FindAllGoesOnAfterANestedSearch) {
  inner = cs_createCSint(4, 6);
  // The nine pairs over 0..2 without the three equal ones. The order is part of the check: the
  // first variable is fixed first, and values rise.
  const std::vector<std::vector<int>> pairs = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
  for (CSfoundAll callback : {nestSearchAndLeaveItOpen, nestFindAll}) {
    seen.clear();
    CSint* pair[] = {cs_createCSint(0, 2), cs_createCSint(0, 2)};
    ASSERT_TRUE(cs_Neq(pair[0], pair[1]));
    // The enumeration starts from level 1, so closing what the callback left open must stop at the
    // level on entry and not go down to 0.
    const int level = cs_saveContext();
    EXPECT_TRUE(cs_findAll(pair, 2, cs_findFreeVar, callback));
    // An assertion and not an expectation, because the loop below indexes seen by the size of
    // pairs.
    ASSERT_EQ(seen.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); i++) {
      EXPECT_EQ(seen[i][0], pairs[i][0]);
      EXPECT_EQ(seen[i][1], pairs[i][1]);
      // The third number differs by callback: the counting one stores 3, for the values 4, 5 and
      // 6, while the other stores the first value found, 4.
      EXPECT_EQ(seen[i][2], callback == nestFindAll ? 3 : 4);
    }
    EXPECT_EQ(g.marks.count, level) << "the context level is as on entry";
    // The open inner search had fixed inner to 4, so the full domain shows that its contexts were
    // really undone and not just accepted.
    EXPECT_EQ(domainText(inner), "{4..6}");
    cs_restoreContext();
  }
}

// --- out of memory with the default handler ---------------------------------

TEST(DefaultNoMemHandler, WritesOneLineBeforeItAborts) {
  // In this style the child process runs the test binary afresh instead of going on from a fork.
  // The forced failure and the abort happen in the child, so the library state of the parent is
  // not touched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        cs_init();
        CSint* x = cs_createCSint(0, 9);
        tarn::failAllocationAt(1);
        cs_getDomain(x);
      },
      "tarn: out of memory \\(CS_ERR_NO_MEM\\), aborting");
}

// --- no search reports what a level-0 posting ruled out ----------------------

namespace {

// Each relation is given twice: as a posting on variables, and as a plain predicate on values that
// does not use the library. The predicate supplies the expected answer.
struct Relation {
  const char* name;
  std::function<bool(CSint* x, CSint* y)> post;
  std::function<bool(int x, int y)> holds;
};

// A new entry needs both forms to agree for every pair of values, and not only for the domains
// tried. Relations on one variable ignore the other argument in both forms.
const Relation kRelations[] = {
    {"x == y", [](CSint* x, CSint* y) { return cs_Eq(x, y); }, [](int x, int y) { return x == y; }},
    {"x != y", [](CSint* x, CSint* y) { return cs_Neq(x, y); }, [](int x, int y) { return x != y; }},
    {"x <= y", [](CSint* x, CSint* y) { return cs_Le(x, y); }, [](int x, int y) { return x <= y; }},
    {"x < y", [](CSint* x, CSint* y) { return cs_Lt(x, y); }, [](int x, int y) { return x < y; }},
    {"x >= y", [](CSint* x, CSint* y) { return cs_Ge(x, y); }, [](int x, int y) { return x >= y; }},
    {"x > y", [](CSint* x, CSint* y) { return cs_Gt(x, y); }, [](int x, int y) { return x > y; }},
    {"x == 1", [](CSint* x, CSint*) { return cs_EQ(x, 1); }, [](int x, int) { return x == 1; }},
    {"y != 1", [](CSint*, CSint* y) { return cs_NEQ(y, 1); }, [](int, int y) { return y != 1; }},
    {"y < 1", [](CSint*, CSint* y) { return cs_LT(y, 1); }, [](int, int y) { return y < 1; }},
    {"x > 1", [](CSint* x, CSint*) { return cs_GT(x, 1); }, [](int x, int) { return x > 1; }},
    {"all different",
     [](CSint* x, CSint* y) {
       // Static, so the array still exists when the searches run after the posting has returned.
       // Both elements are set anew on each call, since every combination creates new variables.
       static CSint* pair[2];
       pair[0] = x;
       pair[1] = y;
       return cs_AllNeq(pair, 2);
     },
     [](int x, int y) { return x != y; }},
};

std::vector<std::vector<int>> reportedPairs;
// Both variables are fixed when a solution is reported, so their values can be read without
// raising CS_ERR_GETVALUE.
void recordPair(CSint** vars, int) {
  reportedPairs.push_back({cs_getValue(vars[0]), cs_getValue(vars[1])});
}

}  // namespace

// Two relations posted at level 0 over every pair of tiny domains: when both
// postings hold, cs_findAll reports exactly the pairs satisfying both; when
// one fails, there is no such pair and every search returns 0.
TEST(LevelZeroSoundness, SearchesReportOnlyWhatThePostingsAllow) {
  // The five domains cover a negative value, a hole in {0, 2}, a variable fixed from the start,
  // and pairs such as {-1, 0, 1} and {2, 3} that share no value.
  const std::vector<std::vector<int>> domains = {
      {-1, 0, 1}, {0, 1, 2}, {0, 2}, {1}, {2, 3}};
  // Eleven relations taken twice and five domains taken twice give 11 * 11 * 25 = 3025 runs. The
  // domains are kept tiny for that reason.
  for (const Relation& first : kRelations)
    for (const Relation& second : kRelations)
      for (const auto& dx : domains)
        for (const auto& dy : domains) {
          SCOPED_TRACE(std::string(first.name) + " and " + second.name + ", x in " +
                       std::to_string(dx.size()) + " values from " + std::to_string(dx[0]) +
                       ", y in " + std::to_string(dy.size()) + " from " + std::to_string(dy[0]));
          // Each combination has a library of its own, since a failed posting at level 0 would
          // otherwise rule out solutions in all later ones.
          cs_init();
          CSint* vars[] = {fromValues(dx), fromValues(dy)};
          bool posted = first.post(vars[0], vars[1]);
          // The posting stands before the && so that it runs even when the first has failed.
          // Written the other way round, it would be skipped in that case.
          posted = second.post(vars[0], vars[1]) && posted;
          std::vector<std::vector<int>> expected;
          // Plain enumeration by the predicates. For x == y with y != 1 over {0, 1, 2} and {0, 2}
          // it gives {0, 0} and {2, 2}. The loops run in the order in which cs_findAll reports,
          // because the lists are compared element by element.
          for (int a : dx)
            for (int b : dy)
              if (first.holds(a, b) && second.holds(a, b)) expected.push_back({a, b});
          reportedPairs.clear();
          const bool found = cs_findAll(vars, 2, cs_findFreeVar, recordPair);
          if (posted) {
            EXPECT_EQ(reportedPairs, expected);
            // Both postings may succeed although no pair satisfies them, as propagation need not
            // detect every contradiction. The search then has to find this out and return 0.
            EXPECT_EQ(found, !expected.empty());
          } else {
            // Failure is allowed only when it is justified: a posting that fails while some pair
            // satisfies both relations has removed a solution.
            EXPECT_TRUE(expected.empty()) << "a posting failed with solutions left";
            EXPECT_TRUE(reportedPairs.empty());
            // Uses another selection than the enumeration above, as the refusal must not depend on
            // how variables are chosen.
            EXPECT_FALSE(cs_search(vars, 2, cs_findFreeVarNbElements));
          }
          cs_end();
        }
}
