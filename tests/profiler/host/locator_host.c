/*
 * Posts constraints from known lines of this file, directly, from a demon
 * callback and through a library function that posts for it, then reads the
 * profiler output back and checks that every label names this file, the line
 * of the posting (0 when the library was built without line-table support),
 * a return address and the calling function.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

#ifndef EXPECT_LINES
#define EXPECT_LINES 0
#endif

static int callbackLine;
static CSint* other;
static volatile int posted;

static CSbool fixedCallback(int value, int index, CSint** vars, int n, void* extra) {
  (void)index, (void)vars, (void)n, (void)extra;
  callbackLine = __LINE__; CSbool ok = cs_Neq(other, CSINT(value));
  posted++;
  return ok;
}

struct Expected {
  const char* kind;
  int line;
  const char* symbol;
  const char* variables;
  int seen;
};

static int failures;

static void fail(const char* what, const char* line) {
  fprintf(stderr, "locator_host: %s: %s\n", what, line);
  failures++;
}

/* Checks one data line: file, line, address, symbol, kind, calls, failures,
 * time in milliseconds, variables. */
static void checkLine(char* line, struct Expected* expected, int count) {
  char* fields[9];
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", line);
  int n = 0;
  for (char* p = copy; n < 9; n++) {
    fields[n] = p;
    p = strchr(p, '\t');
    if (!p) {
      n++;
      break;
    }
    *p++ = '\0';
  }
  if (n != 9 || strchr(fields[8], '\t')) return fail("not nine fields", line);
  char* end;
  if (strtod(fields[7], &end) < 0 || *end != '\0' || !strchr(fields[7], '.'))
    fail("time is not in milliseconds", line);
  for (int i = 0; i < count; i++) {
    if (strcmp(fields[4], expected[i].kind) != 0) continue;
    expected[i].seen++;
    const char* file = fields[0];
    size_t length = strlen(file);
    const char* name = EXPECT_LINES ? "locator_host.c" : "locator_host";
    if (length < strlen(name) || strcmp(file + length - strlen(name), name) != 0)
      fail("wrong file", line);
    if (atoi(fields[1]) != (EXPECT_LINES ? expected[i].line : 0)) fail("wrong line", line);
    if (strncmp(fields[2], "0x", 2) != 0) fail("no address", line);
    if (strcmp(fields[8], expected[i].variables) != 0) fail("wrong variables", line);
    /* Without line tables only exported symbols have names. */
    if (strcmp(fields[3], expected[i].symbol) != 0 &&
        (EXPECT_LINES || strcmp(fields[3], "(unknown)") != 0))
      fail("wrong symbol", line);
  }
}

int main(void) {
  cs_init();
  CSprofiler* profiler = cs_createProfiler(0);
  cs_setProfilerExtraFields(profiler, 1);
  cs_enableProfiler(profiler);
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  other = cs_createCSint(0, 9);
  CSint* watched[] = {x};

  int leLine = __LINE__; CSbool ok = cs_Le(x, y);
  int demonLine = __LINE__; ok = ok && cs_eventKnown(watched, 1, fixedCallback, NULL);
  int sumLine = __LINE__; CSint* sum = cs_VAdd(2, x, y);
  ok = ok && sum && cs_EQ(x, 3);
  posted++;

  char* text = NULL;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  cs_profilerWrite(profiler, out);
  fclose(out);
  cs_end();
  if (!ok) fail("posting failed", "");

  /* x, y and other are variables #0 to #2, sum #3; the constant is shown
   * by its value. */
  struct Expected expected[] = {{"cs_Le", leLine, "main", "#0, #1", 0},
                                {"cs_eventKnown", demonLine, "main", "#0", 0},
                                {"cs_Vadd", sumLine, "main", "#3, #0, #1", 0},
                                {"cs_Neq", callbackLine, "fixedCallback", "#2, 3", 0}};
  int count = (int)(sizeof expected / sizeof expected[0]);
  char* data = strstr(text, "__DATA__\n");
  if (!data) fail("no data", text);
  for (char* line = data ? data + 9 : text + size; *line;) {
    char* end = strchr(line, '\n');
    *end = '\0';
    checkLine(line, expected, count);
    line = end + 1;
  }
  for (int i = 0; i < count; i++)
    if (expected[i].seen != 1) fail("label not written once", expected[i].kind);
  if (failures) fputs(text, stderr);
  free(text);
  return failures ? 1 : 0;
}
