/*
 * magic N [--profile FILE] - a magic square of order N: the numbers 1..N*N
 * placed on an N x N grid so that every row, every column and both diagonals
 * add up to the same sum N(N*N + 1)/2. The first square found is printed; the
 * search branches on the cell with the fewest values left. With --profile the
 * profiler's counts are written to FILE.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tarn.h"

#define MAX_ORDER 10

typedef struct Magic {
  int n;         /* order of the square */
  CSint** cell;  /* cell[r * n + c]: the number in row r, column c */
  CSint** lines; /* 2n + 2 lines of n cells: rows, columns, diagonals */
} Magic;

/* Points line at the n cells of row r, column r, or a diagonal. */
static void fillLines(Magic* sq) {
  int n = sq->n;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      sq->lines[r * n + c] = sq->cell[r * n + c];
      sq->lines[(n + c) * n + r] = sq->cell[r * n + c];
    }
  for (int i = 0; i < n; ++i) {
    sq->lines[2 * n * n + i] = sq->cell[i * n + i];
    sq->lines[(2 * n + 1) * n + i] = sq->cell[i * n + (n - 1 - i)];
  }
}

/* Builds the model of a square of order n. Two orderings of corners break
 * some of the square's symmetries (rotations and reflections). The line array
 * is the host's and outlives the constraints (magicFree runs after cs_end).
 * Returns 0 when the model cannot be built or is inconsistent. */
static CSbool magicModel(Magic* sq, int n) {
  sq->n = n;
  sq->cell = cs_createCSintArray(n * n, 1, n * n);
  sq->lines = malloc(sizeof(CSint*) * (2 * n + 2) * n);
  if (!sq->cell || !sq->lines) return 0;
  fillLines(sq);
  int sum = n * (n * n + 1) / 2;
  CSbool ok = cs_AllNeq(sq->cell, n * n);
  for (int line = 0; ok && line < 2 * n + 2; ++line) {
    CSint* total = cs_Sigma(sq->lines + line * n, n);
    ok = total && cs_EQ(total, sum);
  }
  if (n > 1)
    ok = ok && cs_Gt(sq->cell[0], sq->cell[n - 1]) &&
         cs_Gt(sq->cell[0], sq->cell[(n - 1) * n]);
  return ok;
}

static void magicFree(Magic* sq) { free(sq->lines); }

static void printSquare(const Magic* sq) {
  int n = sq->n;
  cs_printf("sum: %d\nsquare:\n", n * (n * n + 1) / 2);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c)
      cs_printf(" %3d", cs_getValue(sq->cell[r * n + c]));
    cs_printf("\n");
  }
}

int main(int argc, char** argv) {
  /* N [--profile FILE]: the profiler's counts are written to FILE at the end. */
  int n = argc == 2 || argc == 4 ? atoi(argv[1]) : 0;
  const char* profilePath = argc == 4 && strcmp(argv[2], "--profile") == 0 ? argv[3] : NULL;
  if (n < 1 || n > MAX_ORDER || (argc == 4 && !profilePath)) {
    fprintf(stderr, "usage: magic N [--profile FILE]   (1 <= N <= %d)\n", MAX_ORDER);
    return 2;
  }

  setvbuf(stdout, NULL, _IONBF, 0);
  clock_t start = clock();
  cs_init();
  CSprofiler* profiler = profilePath ? cs_createProfiler(0) : NULL;
  cs_setProfilerExtraFields(profiler, 1);
  cs_enableProfiler(profiler);
  Magic sq;
  if (magicModel(&sq, n) && cs_search(sq.cell, n * n, cs_findFreeVarNbElements))
    printSquare(&sq);
  else
    cs_printf("no magic square of order %d\n", n);
  cs_printf("time: %.3f s\n", (double)(clock() - start) / CLOCKS_PER_SEC);
  cs_printStats();
  int status = 0;
  if (profiler && cs_profilerWriteFile(profiler, profilePath) != 0) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], profilePath);
    status = 1;
  }
  cs_end();
  magicFree(&sq);
  return status;
}
