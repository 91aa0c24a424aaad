/*
 * parallel N [WORKERS] - count the solutions of the N queens (default 10)
 * with WORKERS forked worker processes (default 4).
 *
 * The model is built by a function, queensBuild, that the library calls
 * once in this process and once in each worker, each time in a fresh
 * solver: the workers inherit nothing of the model and build their own,
 * which must be the same in every process. This process splits the search
 * into subproblems and hands them to the workers; the count is that of a
 * one-process search.
 */
#include <stdio.h>
#include <stdlib.h>

#include "tarn.h"

typedef struct Queens {
  int n;        /* board size */
  CSint** x;    /* x[i]: column of the queen in row i, 0..n-1 */
  CSint** up;   /* up[i] = x[i] + i: the queen's rising diagonal */
  CSint** down; /* down[i] = x[i] - i: the queen's falling diagonal */
} Queens;

/* The build function: posts the model in the current solver and names the
 * variables to label. A worker runs it after the solver that kept the
 * previous diagonal arrays ended, so those can go. */
static CSbool queensBuild(void* data, CSint*** vars, int* size, CSint** cost) {
  Queens* q = data;
  int n = q->n;
  (void)cost; /* counting needs no objective */
  free(q->up);
  free(q->down);
  q->x = cs_createCSintArray(n, 0, n - 1);
  q->up = malloc(sizeof(CSint*) * n);
  q->down = malloc(sizeof(CSint*) * n);
  if (!q->x || !q->up || !q->down) return 0;
  for (int i = 0; i < n; ++i) {
    q->up[i] = cs_Add(q->x[i], CSINT(i));
    q->down[i] = cs_Add(q->x[i], CSINT(-i));
    if (!q->up[i] || !q->down[i]) return 0;
  }
  if (!cs_AllNeq(q->x, n) || !cs_AllNeq(q->up, n) || !cs_AllNeq(q->down, n)) return 0;
  *vars = q->x;
  *size = n;
  return 1;
}

int main(int argc, char** argv) {
  Queens q = {argc > 1 ? atoi(argv[1]) : 10, NULL, NULL, NULL};
  int workers = argc > 2 ? atoi(argv[2]) : 4;
  if (q.n < 1 || workers < 1) {
    fprintf(stderr, "usage: parallel N [WORKERS]\n");
    return 2;
  }
  cs_init();
  /* With no callback the workers only count; the statistics hold it. */
  cs_parallelBuildFindAll(queensBuild, &q, cs_findFreeVar, NULL, workers);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  int status = cs_getSearchStatus();
  cs_end();
  free(q.up);
  free(q.down);
  if (status != CS_SEARCH_COMPLETE) {
    fprintf(stderr, "parallel: the search did not complete (status %d)\n", status);
    return 1;
  }
  printf("workers: %d\nsolutions: %lld\n", stats.workers, stats.solutions);
  return 0;
}
