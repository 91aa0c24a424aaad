/* The mistakes a new user makes, run against the checked library: each must
 * call the CS_ERR_MISUSE handler once, with a message naming the function
 * and the argument, give the function's failure result, and crash nothing.
 * Exits 1 on the first case that does not hold. */
#include <stdio.h>
#include <string.h>

#include <tarn.h>

static int calls;           /* CS_ERR_MISUSE handler calls since the last check */
static char message[256];   /* cs_getErrMessage() as the handler read it */
static int handedVariable;  /* the handler was given a variable */

static void onMisuse(CSint* variable, void* data) {
  (void)data;
  calls++;
  handedVariable = variable != NULL;
  snprintf(message, sizeof message, "%s", cs_getErrMessage());
}

static int failures;

/* One case: the result was the failure result, and the handler ran once
 * with a message holding expected. */
static void check(const char* what, int failed, const char* expected) {
  int ok = failed && calls == 1 && !handedVariable &&
           cs_getErr() == CS_ERR_MISUSE && strstr(message, expected) != NULL;
  printf("%s %s: \"%s\"\n", ok ? "ok" : "FAILED", what, message);
  if (!ok) failures++;
  calls = 0;
  message[0] = '\0';
  cs_initErr();
}

/* An array local to a function that returns: the constraint keeps it. */
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static void postOnLocalArray(CSint* x, CSint* y) {
  CSint* pair[2];
  pair[0] = x;
  pair[1] = y;
  cs_AllNeq(pair, 2);
}

/* Reuses the stack where that array was. */
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static void useTheStack(void) {
  volatile unsigned char scratch[4096];
  for (int i = 0; i < 4096; i++) scratch[i] = (unsigned char)(i * 7 + 1);
  if (scratch[4095] == 0) puts("unreachable");
}

int main(void) {
  /* Before cs_init: the defaults are in place, so install the handler
   * first; cs_init installs the defaults again. */
  cs_setErrHandler(CS_ERR_MISUSE, onMisuse, NULL);
  check("cs_createCSint before cs_init", cs_createCSint(0, 3) == NULL,
        "cs_createCSint: called before cs_init or after cs_end");

  cs_init();
  cs_setErrHandler(CS_ERR_MISUSE, onMisuse, NULL);
  CSint* x = cs_createCSint(0, 5);
  CSint* y = cs_createCSint(0, 5);

  check("an empty variable passed on", !cs_Le(cs_createCSint(5, 1), y),
        "cs_Le: argument 1 is NULL where a variable is expected");
  check("an int where CSINT(3) belongs", cs_VAdd(2, x, 3) == NULL,
        "cs_VAdd: argument 3 is not a variable");
  cs_printf("%T", 5);
  check("%T given an int", 1, "cs_printf: argument 2 is not a variable");
  CSint* withNull[2] = {x, NULL};
  check("a NULL element", !cs_AllNeq(withNull, 2),
        "cs_AllNeq: argument 1 holds NULL at index 1");
  check("a NULL array", !cs_search(NULL, 1, cs_findFreeVar),
        "cs_search: argument 1 is NULL");

  /* The constraint reads its own copy; the search reports the array. */
  int level = cs_saveContext();
  postOnLocalArray(x, y);
  useTheStack();
  CSint* both[2] = {x, y};
  check("an array that went out of scope", !cs_search(both, 2, cs_findFreeVar),
        "cs_search: the array given to cs_AllNeq as argument 1 changed");
  /* Restoring the posting's context ends the constraint and its check. */
  cs_restoreContextUntil(level);
  int solved = cs_search(both, 2, cs_findFreeVar);
  printf("%s search after the restore\n", solved && calls == 0 ? "ok" : "FAILED");
  if (!solved || calls) failures++;
  cs_restoreAll();

  cs_end();
  check("cs_getMax after cs_end", cs_getMax(x) == 0,
        "cs_getMax: called before cs_init or after cs_end");
  return failures ? 1 : 0;
}
