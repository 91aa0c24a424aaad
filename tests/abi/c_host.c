/*
 * A host program in plain C99 that drives the library through tarn.h alone:
 * variables, a propagating constraint, contexts, the error handler of
 * cs_getValue, the searches, their limits and cs_printf. It writes what it sees with
 * cs_printf; the test compares that text with c_host.expected, and the exit
 * code counts the checks that failed.
 */
#include "tarn.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what, int line) {
  /* A failed check doesn't stop the program, so one run reports all failures it reaches; they go
     to stderr, apart from stdout. */
  if (!ok) {
    fprintf(stderr, "c_host.c:%d: check failed: %s\n", line, what);
    ++failures;
  }
}
/* A macro, so that the text and line are those of the call site. The condition is evaluated
   exactly once, which matters because many checks post constraints or save contexts. */
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

/* What the cs_getValue error handler saw. */
typedef struct {
  CSint* expected; /* the variable the handler should receive */
  int calls;       /* number of calls, with the right variable or not */
} GetValueProbe;

static void onGetValue(CSint* variable, void* userData) {
  GetValueProbe* probe = (GetValueProbe*)userData;
  CHECK(variable == probe->expected);
  ++probe->calls;
}

/* Shared by both solution callbacks. Nothing resets it before searches, which relies on the
   initial zero. */
static int solutions = 0;

static void onSolution(CSint** vars, int size) {
  ++solutions;
  cs_printf("solution: %A\n", vars, size);
}

/* Compares the bounds only; a hole between them goes unnoticed. */
static int hasBounds(CSint* v, int min, int max) {
  return cs_getMin(v) == min && cs_getMax(v) == max;
}

/* x in 3..9 and y in 0..5 with x <= y: both become 3..5. */
static void orderAndContexts(CSint** vars) {
  CSint* x = vars[0];
  CSint* y = vars[1];
  /* Posted outside any saved context, so it stays in force for the functions that main calls next. */
  CHECK(cs_Le(x, y) == 1);
  CHECK(hasBounds(x, 3, 5) && hasBounds(y, 3, 5));
  cs_printf("after x <= y: %T and %T\n", x, y);

  /* The result is the new level; 1 means that no context was saved before. */
  CHECK(cs_saveContext() == 1);
  CHECK(cs_EQ(x, 4) == 1);
  /* Fixing x at 4 lifts y's minimum to 4 through the constraint posted above. */
  CHECK(cs_isInstantiated(x) && cs_getValue(x) == 4 && hasBounds(y, 4, 5));
  cs_printf("with x = 4: %A\n", vars, 2);
  cs_restoreContext();
  CHECK(hasBounds(x, 3, 5) && hasBounds(y, 3, 5) && cs_isFree(x));

  CHECK(cs_saveContext() == 1);
  /* y is 3..5, so y < 3 fails at once. The context saved just before is what brings the variables
     back. */
  CHECK(cs_Lt(y, CSINT(3)) == 0);
  cs_restoreContext();
  CHECK(hasBounds(y, 3, 5));
  /* A constraint that cannot hold is an ordinary result and sets no error. */
  CHECK(cs_getErr() == CS_ERR_NONE);
}

static void getValueOfFreeVariable(CSint* x) {
  GetValueProbe probe;
  probe.expected = x;
  probe.calls = 0;
  cs_setErrHandler(CS_ERR_GETVALUE, onGetValue, &probe);
  /* x is still 3..5, so the call reports the error through the handler and returns 3, the minimum. */
  CHECK(cs_getValue(x) == 3);
  CHECK(probe.calls == 1);
  CHECK(cs_getErr() == CS_ERR_GETVALUE);
  cs_initErr();
  /* The probe is a local variable, so the handler must be removed before this function returns. */
  cs_setErrHandler(CS_ERR_GETVALUE, NULL, NULL);
}

static void searches(CSint** vars) {
  int level = cs_saveContext();
  CHECK(cs_search(vars, 2, cs_findFreeVar) == 1);
  cs_printf("first solution: %A\n", vars, 2);
  /* The search leaves its solution in place, along with the contexts it saved; restoring by level
     undoes them however many there are. */
  cs_restoreContextUntil(level);
  CHECK(hasBounds(vars[0], 3, 5) && hasBounds(vars[1], 3, 5));

  CHECK(cs_findAll(vars, 2, cs_findFreeVar, onSolution) == 1);
  /* Pairs with x <= y in 3..5: three for x = 3, two for x = 4 and one for x = 5. */
  CHECK(solutions == 6);
  CHECK(hasBounds(vars[0], 3, 5) && hasBounds(vars[1], 3, 5));
}

static void countSolution(CSint** vars, int size) {
  (void)vars;
  (void)size;
  ++solutions;
}

static void ignoreCost(CSint** vars, int size, CSint* cost) {
  (void)vars;
  (void)size;
  (void)cost;
}

static CSbool onProgress(const CSsearchProgress* progress, void* userData) {
  long long* lastNodes = (long long*)userData;
  /* The interval is one node, so each call must see the count grow by exactly one. */
  CHECK(progress->nodes == *lastNodes + 1);
  *lastNodes = progress->nodes;
  return 1;
}

static void limitsAndBest(CSint** vars) {
  long long lastNodes = 0;
  int values[2] = {0, 0};
  int cost = 0;
  int level = cs_saveContext();
  CHECK(cs_getContextLevel() == level);
  cs_setSearchLimits(2, 0);
  /* searches left 6 here. */
  solutions = 0;
  CHECK(cs_findAll(vars, 2, cs_findFreeVar, countSolution) == 1);
  CHECK(cs_getSearchStatus() == CS_SEARCH_NODE_LIMIT);
  /* The limit stops the search after two choice points, by which time one of the six solutions has
     been found. */
  CHECK(cs_getNbChoicePoints() == 2 && solutions == 1);
  cs_restoreContextUntil(level);

  /* Zero lifts the limits; otherwise the maximize below could not finish as complete. */
  cs_setSearchLimits(0, 0);
  cs_setSearchProgress(onProgress, 1, 0, &lastNodes);
  level = cs_saveContext();
  CHECK(cs_maximize(vars, 2, cs_findFreeVar, vars[1], ignoreCost) == 1);
  CHECK(cs_getSearchStatus() == CS_SEARCH_COMPLETE);
  CHECK(lastNodes > 0);
  CHECK(cs_getBestSolution(values, 2, &cost) == 1);
  cs_printf("best of maximize: %d, %d, cost %d\n", values[0], values[1], cost);
  cs_restoreContextUntil(level);
  /* lastNodes is local, so the callback must not outlive this function. */
  cs_setSearchProgress(NULL, 0, 0, NULL);
}

static void allDifferent(void) {
  CSint** a;
  CHECK(cs_saveContext() == 1);
  a = cs_createCSintArray(3, 1, 3);
  CHECK(a != NULL);
  CHECK(cs_AllNeq(a, 3) == 1);
  CHECK(cs_EQ(a[0], 2) == 1);
  /* Removing 2 from 1..3 leaves a hole and the bounds unchanged, so membership is tested instead
     of bounds. */
  CHECK(!cs_isIn(a[1], 2) && !cs_isIn(a[2], 2));
  cs_printf("all different, first = 2: %A\n", a, 3);
  cs_restoreContext();
}

int main(void) {
  CSint* vars[2];
  /* Unbuffered, so text already written survives a crash. */
  setvbuf(stdout, NULL, _IONBF, 0);
  CHECK(strcmp(cs_getVersion(), "3.8.0") == 0);

  cs_init();
  CHECK(cs_getErr() == CS_ERR_NONE);
  cs_printf("Tarn %s, 100%%\n", cs_getVersion());
  vars[0] = cs_createNamedCSint(3, 9, "x");
  vars[1] = cs_createNamedCSint(0, 5, "y");
  CHECK(vars[0] != NULL && vars[1] != NULL);
  CHECK(strcmp(cs_getName(vars[0]), "x") == 0);
  /* The order matters: this call narrows both variables to 3..5, which the next three calls
     expect, and each function returns with its own contexts restored. */
  orderAndContexts(vars);
  getValueOfFreeVariable(vars[0]);
  searches(vars);
  limitsAndBest(vars);
  allDifferent();
  cs_end();

  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
  }
  /* Reduced to 0 or 1, since a large count could be truncated to a zero exit status. */
  return failures == 0 ? 0 : 1;
}
