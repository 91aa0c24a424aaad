/*
 * golomb N [--profile FILE] - the shortest Golomb ruler with N marks: marks
 * at integer positions 0 = m[0] < m[1] < ... < m[N-1] such that all the
 * distances m[j] - m[i] between two marks are different. The length m[N-1] is
 * minimised by branch and bound; every improving ruler is printed as it is
 * found. With --profile the profiler's counts are written to FILE.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tarn.h"

#define MAX_MARKS 16

typedef struct Golomb {
  int n;     /* number of marks */
  CSint** m; /* m[i]: position of mark i */
  int nd;    /* number of distances, n(n-1)/2 */
  CSint** d; /* d[k] = m[j] - m[i] for i < j, i-major order */
} Golomb;

/* Builds the ruler model. Each distance spans h = j - i gaps of at least 1,
 * 2, ..., h (all different), hence d >= h(h+1)/2. Reflecting a ruler gives
 * another of the same length, so the first gap is required to be shorter than
 * the last. The distance array is the host's and outlives the constraints
 * (golombFree runs after cs_end). Returns 0 when the model cannot be built. */
static CSbool golombModel(Golomb* g, int n) {
  g->n = n;
  g->nd = n * (n - 1) / 2;
  g->m = cs_createCSintArray(n, 0, (1 << (n - 1)) - 1);
  g->d = malloc(sizeof(CSint*) * (g->nd > 0 ? g->nd : 1));
  if (!g->m || !g->d) return 0;
  CSbool ok = cs_EQ(g->m[0], 0);
  for (int i = 0; i + 1 < n; ++i) ok = ok && cs_Lt(g->m[i], g->m[i + 1]);
  for (int i = 0, k = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j, ++k) {
      int h = j - i;
      g->d[k] = cs_Sub(g->m[j], g->m[i]);
      ok = ok && g->d[k] && cs_GE(g->d[k], h * (h + 1) / 2);
    }
  ok = ok && cs_AllNeq(g->d, g->nd);
  if (n > 2) ok = ok && cs_Lt(g->d[0], g->d[g->nd - 1]);
  return ok;
}

static void golombFree(Golomb* g) { free(g->d); }

/* The best ruler reported so far: cs_minimize leaves no solution in place. */
static int bestMarks[MAX_MARKS];
static int bestLength = -1;

static void foundRuler(CSint** marks, int size, CSint* cost) {
  cs_printf("ruler of length %d:", cs_getValue(cost));
  for (int i = 0; i < size; ++i) {
    bestMarks[i] = cs_getValue(marks[i]);
    cs_printf(" %d", bestMarks[i]);
  }
  cs_printf("\n");
  bestLength = cs_getValue(cost);
}

static void printBest(int n) {
  if (bestLength < 0) {
    cs_printf("no ruler\n");
    return;
  }
  cs_printf("marks:");
  for (int i = 0; i < n; ++i) cs_printf(" %d", bestMarks[i]);
  cs_printf("\nlength: %d\n", bestLength);
}

int main(int argc, char** argv) {
  /* N [--profile FILE]: the profiler's counts are written to FILE at the end. */
  int n = argc == 2 || argc == 4 ? atoi(argv[1]) : 0;
  const char* profilePath = argc == 4 && strcmp(argv[2], "--profile") == 0 ? argv[3] : NULL;
  if (n < 2 || n > MAX_MARKS || (argc == 4 && !profilePath)) {
    fprintf(stderr, "usage: golomb N [--profile FILE]   (2 <= N <= %d)\n", MAX_MARKS);
    return 2;
  }

  setvbuf(stdout, NULL, _IONBF, 0);
  clock_t start = clock();
  cs_init();
  CSprofiler* profiler = profilePath ? cs_createProfiler(0) : NULL;
  cs_setProfilerExtraFields(profiler, 1);
  cs_enableProfiler(profiler);
  Golomb g;
  if (golombModel(&g, n)) {
    int level = cs_saveContext();
    cs_minimize(g.m, n, cs_findFreeVar, g.m[n - 1], foundRuler);
    cs_restoreContextUntil(level);
  }
  printBest(n);
  cs_printf("time: %.3f s\n", (double)(clock() - start) / CLOCKS_PER_SEC);
  cs_printStats();
  int status = 0;
  if (profiler && cs_profilerWriteFile(profiler, profilePath) != 0) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], profilePath);
    status = 1;
  }
  cs_end();
  golombFree(&g);
  return status;
}
