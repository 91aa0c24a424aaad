/*
 * scale_tarn.c - the scale benchmark's Tarn side: models far larger than the
 * examples, built and searched through the public interface only.
 *
 *   scale_tarn MODEL SIZE
 *
 * runs one model once and prints one line of tab-separated key=value fields:
 * the answer, the wall time of building and searching, and the process's
 * peak resident memory. The models (bench/scale.sh runs them all):
 *   chain  SIZE variables over 0..2*SIZE and x[i] < x[i+1] posted in turn,
 *          with no saved context; answer: the bounds of the chain's ends
 *   label  SIZE free 0/1 variables, no constraint, labelled by cs_search
 *          with cs_findFreeVar, one choice point per variable; answer: the
 *          last variable's value
 *   neq    SIZE disequalities x[i] != x[i+1] over SIZE + 1 variables of
 *          0..9, posted; answer: "posted"
 *   wide   SIZE variables created over 0..2147483646, narrowed to
 *          0..SIZE-1, all different, labelled by cs_searchCriteria with the
 *          smallest value first; answer: the solution
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "tarn.h"

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int chain(int n, char* answer, size_t room) {
  CSint** x = cs_createCSintArray(n, 0, 2 * n);
  if (!x) return 0;
  for (int i = 0; i + 1 < n; i++)
    if (!cs_Lt(x[i], x[i + 1])) return 0;
  snprintf(answer, room, "x0=%d..%d,xn=%d..%d", cs_getMin(x[0]), cs_getMax(x[0]),
           cs_getMin(x[n - 1]), cs_getMax(x[n - 1]));
  return 1;
}

static int label(int n, char* answer, size_t room) {
  CSint** x = cs_createCSintArray(n, 0, 1);
  if (!x || !cs_search(x, n, cs_findFreeVar)) return 0;
  if (cs_getNbChoicePoints() != n) return 0;
  snprintf(answer, room, "last=%d", cs_getValue(x[n - 1]));
  return 1;
}

static int neq(int n, char* answer, size_t room) {
  CSint** x = cs_createCSintArray(n + 1, 0, 9);
  if (!x) return 0;
  for (int i = 0; i < n; i++)
    if (!cs_Neq(x[i], x[i + 1])) return 0;
  if (cs_getNbConstraints(x[1]) != 2) return 0;
  snprintf(answer, room, "posted");
  return 1;
}

static int byValue(int index, int value) {
  (void)index;
  return value;
}

static int firstFreeIndex(CSint** vars, int size) {
  for (int i = 0; i < size; i++)
    if (cs_isFree(vars[i])) return i;
  return -1;
}

static int wide(int n, char* answer, size_t room) {
  CSint** x = cs_createCSintArray(n, 0, 2147483646);
  if (!x) return 0;
  for (int i = 0; i < n; i++)
    if (!cs_LE(x[i], n - 1)) return 0;
  if (!cs_AllNeq(x, n) || !cs_searchCriteria(x, n, firstFreeIndex, byValue)) return 0;
  int used = snprintf(answer, room, "x=");
  for (int i = 0; i < n && i < 8 && used < (int)room; i++)
    used += snprintf(answer + used, room - (size_t)used, "%d,", cs_getValue(x[i]));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s chain|label|neq|wide SIZE\n", argv[0]);
    return 2;
  }
  const char* model = argv[1];
  int size = atoi(argv[2]);
  int (*run)(int, char*, size_t) = strcmp(model, "chain") == 0   ? chain
                                   : strcmp(model, "label") == 0 ? label
                                   : strcmp(model, "neq") == 0   ? neq
                                   : strcmp(model, "wide") == 0  ? wide
                                                                 : NULL;
  if (!run || size < 1) {
    fprintf(stderr, "%s: unknown model %s or size %s\n", argv[0], model, argv[2]);
    return 2;
  }
  char answer[160] = "";
  double start = nowMs();
  cs_init();
  int ok = run(size, answer, sizeof answer);
  double ms = nowMs() - start;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("side=tarn\tmodel=%s\tsize=%d\tanswer=%s\tms=%.3f\trss_kb=%ld\n", model, size,
         ok ? answer : "FAILED", ms, usage.ru_maxrss);
  cs_end();
  return ok ? 0 : 1;
}
