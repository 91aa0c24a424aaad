/*
 * restarts N [--seed S] - place N queens by restarting search with no-goods.
 *
 * Each row's queen is placed on a column chosen from a random starting
 * column, then to the right, wrapping around (the start is drawn anew at
 * every choice point). Runs are cut off after a Luby sequence of failures
 * (1, 1, 2, 1, 1, 2, 4, ... times a unit); when a run is cut off, the
 * decisions on its search path are learned as no-goods, which keep later
 * runs out of what it refuted. Every run prints its limit, its failures and
 * the no-goods known after it; the placement follows.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

/* A small deterministic generator, so that a seed gives the same runs on
 * every machine. */
static unsigned long long randomState;
static unsigned nextRandom(void) {
  randomState ^= randomState << 13;
  randomState ^= randomState >> 7;
  randomState ^= randomState << 17;
  return (unsigned)(randomState >> 32);
}

/* The scratch of a choice point: the start column and how far past it the
 * selector has gone. */
typedef struct Position {
  int start;
  int offset;
} Position;

static CSbool randomStart(int index, CSint** vars, int size, void* scratch) {
  (void)size;
  Position* p = scratch;
  int min = cs_getMin(vars[index]), max = cs_getMax(vars[index]);
  p->start = min + (int)(nextRandom() % (unsigned)(max - min + 1));
  p->offset = 0;
  return 1;
}

/* The next column in the domain, from the start rightwards, wrapping. */
static CSbool nextColumn(CSvalueSelection* selection, int index, CSint** vars,
                         int size, void* scratch) {
  (void)size;
  Position* p = scratch;
  CSint* x = vars[index];
  int min = cs_getMin(x), span = cs_getMax(x) - min + 1;
  while (p->offset < span) {
    int v = min + (p->start - min + p->offset++) % span;
    if (cs_isIn(x, v)) {
      selection->method = VS_EQ;
      selection->value = v;
      return 1;
    }
  }
  return 0;
}

/* The row with the fewest columns left; -1 when every row is placed. */
static int fewestColumns(CSint** vars, int size) {
  int best = -1, bestCount = 0;
  for (int i = 0; i < size; ++i) {
    int count = cs_getNbElements(vars[i]);
    if (count > 1 && (best < 0 || count < bestCount)) {
      best = i;
      bestCount = count;
    }
  }
  return best;
}

/* The Luby sequence times a unit. */
typedef struct Luby {
  int run;  /* runs so far */
  int unit; /* failures of a unit-length run */
} Luby;

static int lubyLimit(void* arg) {
  Luby* luby = arg;
  int i = ++luby->run;
  for (;;) {
    int k = 1;
    while ((1 << k) - 1 < i) ++k;
    if ((1 << k) - 1 == i) return luby->unit * (1 << (k - 1));
    i -= (1 << (k - 1)) - 1;
  }
}

typedef struct Progress {
  int runs;            /* runs finished */
  CSnoGoodSet* learned; /* the no-goods of the search */
} Progress;

static void runEnded(CSbool solved, int failures, int limit, CSint** vars,
                     int size, void* data) {
  (void)vars;
  (void)size;
  Progress* progress = data;
  progress->runs++;
  printf("run %d: limit %d, failures %d, %s, no-goods %d\n", progress->runs,
         limit, failures, solved ? "solved" : "cut off",
         cs_getNbNoGoods(progress->learned));
}

static int usage(void) {
  fprintf(stderr, "usage: restarts N [--seed S]   (N >= 4)\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return usage();
  int n = atoi(argv[1]);
  unsigned long long seed = 1;
  if (argc == 4) {
    if (strcmp(argv[2], "--seed") != 0) return usage();
    seed = strtoull(argv[3], NULL, 10);
  }
  if (n < 4) return usage();
  randomState = seed * 2654435761ULL + 1;

  setvbuf(stdout, NULL, _IONBF, 0);
  cs_init();
  CSint** x = cs_createCSintArray(n, 0, n - 1);
  CSint** up = malloc(sizeof(CSint*) * n);
  CSint** down = malloc(sizeof(CSint*) * n);
  CSvalueSelector** selectors = malloc(sizeof(CSvalueSelector*) * n);
  CSvalueSelector* columns = cs_createValueSelector(randomStart, nextColumn, NULL);
  CSsearchNotify* notify = NULL;
  int status = 1;
  if (!x || !up || !down || !selectors || !columns) goto done;
  for (int i = 0; i < n; ++i) {
    up[i] = cs_Add(x[i], CSINT(i));
    down[i] = cs_Add(x[i], CSINT(-i));
    selectors[i] = columns;
  }
  if (!cs_AllNeq(x, n) || !cs_AllNeq(up, n) || !cs_AllNeq(down, n)) goto done;

  Progress progress = {0, cs_createNoGoodSet(x, n, NULL, 0, NULL, NULL)};
  notify = cs_createSearchNotify(&progress);
  if (!progress.learned || !notify) goto done;
  cs_searchNotifySetSearchEnd(notify, runEnded);
  Luby luby = {0, 10};
  if (cs_searchValueSelectorRestartNG(x, selectors, n, fewestColumns, lubyLimit,
                                      &luby, 0, progress.learned, notify)) {
    printf("runs: %d, failures: %d, no-goods: %d\n", progress.runs,
           cs_getNbFails(), cs_getNbNoGoods(progress.learned));
    cs_printf("placement:");
    for (int i = 0; i < n; ++i) cs_printf(" %D", x[i]);
    cs_printf("\n");
  } else {
    printf("no solution\n");
  }
  status = 0;
done:
  if (status) fprintf(stderr, "restarts: the model could not be built\n");
  cs_freeSearchNotify(notify);
  cs_freeValueSelector(columns);
  cs_end();
  free(up);
  free(down);
  free(selectors);
  return status;
}
