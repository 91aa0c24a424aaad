/*
 * queens N [--first] [--profile FILE] - place N queens on an N x N board so
 * that no two attack each other.
 *
 * x[i] is the column of the queen in row i. Three all-different constraints
 * forbid shared columns (x[i]), shared rising diagonals (x[i] + i) and shared
 * falling diagonals (x[i] - i).
 *
 * Without --first the program counts every solution, labelling the rows in
 * order. With --first it stops at the first solution, always branching on the
 * row with the fewest columns left and, among those, on the one whose
 * leftmost free column is smallest. That tie-break matters: taking the
 * earliest row instead runs into long dead ends on some boards (about 147000
 * failures for N = 200, against 8).
 *
 * With --profile FILE a profiler counts, per constraint, how often propagation
 * woke it and how often it failed, and writes the counts to FILE at the end;
 * tarn-profile-report turns that file into a page.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tarn.h"

typedef struct Queens {
  int n;        /* board size */
  CSint** x;    /* x[i]: column of the queen in row i, 0..n-1 */
  CSint** up;   /* up[i] = x[i] + i: the queen's rising diagonal */
  CSint** down; /* down[i] = x[i] - i: the queen's falling diagonal */
} Queens;

/* Builds the model for an n x n board. The diagonal arrays are the host's:
 * they must outlive the constraints, so queensFree releases them only after
 * cs_end. Returns 0 when the model cannot be built or is already
 * inconsistent. */
static CSbool queensModel(Queens* q, int n) {
  q->n = n;
  q->x = cs_createCSintArray(n, 0, n - 1);
  q->up = malloc(sizeof(CSint*) * n);
  q->down = malloc(sizeof(CSint*) * n);
  if (!q->x || !q->up || !q->down) return 0;
  for (int i = 0; i < n; ++i) {
    q->up[i] = cs_Add(q->x[i], CSINT(i));
    q->down[i] = cs_Add(q->x[i], CSINT(-i));
    if (!q->up[i] || !q->down[i]) return 0;
  }
  /* Each posting is its own statement, so that none is a tail call and the
   * profiler names this function's lines as the call sites. */
  CSbool columns = cs_AllNeq(q->x, n);
  CSbool rising = columns && cs_AllNeq(q->up, n);
  CSbool falling = rising && cs_AllNeq(q->down, n);
  return falling;
}

static void queensFree(Queens* q) {
  free(q->up);
  free(q->down);
}

static int solutionCount;

static void countSolution(CSint** vars, int size) {
  (void)vars;
  (void)size;
  ++solutionCount;
}

static void printPlacement(const Queens* q) {
  cs_printf("placement:");
  for (int i = 0; i < q->n; ++i) cs_printf(" %D", q->x[i]);
  cs_printf("\n");
}

/* Runs the chosen search on a built model and prints its answer. */
static void solve(Queens* q, CSbool firstOnly) {
  if (firstOnly) {
    if (cs_search(q->x, q->n, cs_findFreeVarNbElementsMin))
      printPlacement(q);
    else
      cs_printf("no solution\n");
  } else {
    cs_findAll(q->x, q->n, cs_findFreeVar, countSolution);
    cs_printf("solutions: %d\n", solutionCount);
  }
}

static int usage(void) {
  fprintf(stderr, "usage: queens N [--first] [--profile FILE]   (N >= 1)\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  int n = atoi(argv[1]);
  CSbool firstOnly = 0;
  const char* profilePath = NULL;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--first") == 0)
      firstOnly = 1;
    else if (strcmp(argv[i], "--profile") == 0 && i + 1 < argc)
      profilePath = argv[++i];
    else
      return usage();
  }
  if (n < 1) return usage();

  setvbuf(stdout, NULL, _IONBF, 0);
  clock_t start = clock();
  cs_init();
  CSprofiler* profiler = NULL;
  if (profilePath) {
    profiler = cs_createProfiler(0);
    cs_setProfilerExtraFields(profiler, 1);
    cs_enableProfiler(profiler);
  }
  Queens q;
  if (queensModel(&q, n))
    solve(&q, firstOnly);
  else
    cs_printf(firstOnly ? "no solution\n" : "solutions: 0\n");
  cs_printf("time: %.3f s\n", (double)(clock() - start) / CLOCKS_PER_SEC);
  cs_printStats();
  if (profiler) {
    cs_disableProfiler(profiler);
    if (cs_profilerWriteFile(profiler, profilePath) != 0) {
      fprintf(stderr, "queens: cannot write %s\n", profilePath);
      cs_end();
      queensFree(&q);
      return 1;
    }
  }
  cs_end();
  queensFree(&q);
  return 0;
}
