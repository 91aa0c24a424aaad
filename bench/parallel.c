/*
 * parallel.c - the models of bench/parallel.sh, searched by the parallel
 * searches with a given number of workers.
 *
 *   bench_parallel MODEL SIZE WORKERS
 *
 * Prints "ANSWER SECONDS": the count of all solutions, the optimum or
 * "unsat", and the wall time of building the model and searching; then on
 * standard error the subproblems, solutions and nodes of the workers.
 * Models: queens (all solutions), costas (all Costas arrays), golomb
 * (the shortest ruler), jobshop (to optimality: ft06 or ft10 for sizes 6
 * and 10, else a generated one of size / 10 jobs on size % 10
 * machines), langford
 * (all L(2, n); none for n = 9, 10, 13, 14).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bench_sched.h"
#include "tarn.h"

#define MAX_VARS 4096

/* Every array a constraint keeps lives here, beyond the constraints. */
static CSint* pool[MAX_VARS];
static int used;

static CSint** take(int n) {
  CSint** block = pool + used;
  used += n;
  return used <= MAX_VARS ? block : NULL;
}

static CSint* constant(int k) { return cs_createCSint(k, k); }

/* x[i] is the row of the queen in column i. */
static CSint** queens(int n) {
  CSint** x = take(n);
  CSint** up = take(n);
  CSint** down = take(n);
  for (int i = 0; i < n; i++) x[i] = cs_createCSint(0, n - 1);
  for (int i = 0; i < n; i++) {
    up[i] = cs_Add(x[i], constant(i));
    down[i] = cs_Sub(x[i], constant(i));
  }
  cs_AllNeq(x, n);
  cs_AllNeq(up, n);
  cs_AllNeq(down, n);
  return x;
}

/* A permutation whose displacement vectors are all different: the
 * differences at each distance are pairwise different. */
static CSint** costas(int n) {
  CSint** p = take(n);
  for (int i = 0; i < n; i++) p[i] = cs_createCSint(0, n - 1);
  cs_AllNeq(p, n);
  for (int d = 1; d < n - 1; d++) {
    CSint** diff = take(n - d);
    for (int i = 0; i + d < n; i++) diff[i] = cs_Sub(p[i + d], p[i]);
    cs_AllNeq(diff, n - d);
  }
  return p;
}

/* Marks from 0, increasing, all differences different; the first
 * difference below the last breaks the mirror symmetry. */
static CSint** golomb(int n, CSint** length) {
  CSint** m = take(n);
  CSint** diff = take(n * (n - 1) / 2);
  const int top = n * n;
  int k = 0;
  for (int i = 0; i < n; i++) m[i] = cs_createCSint(i == 0 ? 0 : 1, i == 0 ? 0 : top);
  for (int i = 1; i < n; i++) cs_Lt(m[i - 1], m[i]);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) diff[k++] = cs_Sub(m[j], m[i]);
  cs_AllNeq(diff, k);
  cs_Lt(diff[0], diff[k - 1]);
  *length = m[n - 1];
  return m;
}

/* pos[k - 1] is the first place of k; its second is k + 1 places further. */
static CSint** langford(int n) {
  CSint** pos = take(n);
  CSint** places = take(2 * n);
  for (int k = 1; k <= n; k++) {
    pos[k - 1] = cs_createCSint(0, 2 * n - k - 2);
    places[2 * k - 2] = pos[k - 1];
    places[2 * k - 1] = cs_Add(pos[k - 1], constant(k + 1));
  }
  cs_AllNeq(places, 2 * n);
  return pos;
}

/* One unary resource per machine; the makespan. */
static CSint** jobshop(const SchedInstance* p, CSint** makespan) {
  CSint** starts = take(p->tasks);
  CSint** lengths = take(p->tasks);
  *makespan = cs_createCSint(0, p->horizon);
  for (int t = 0; t < p->tasks; t++) {
    starts[t] = cs_createCSint(0, p->horizon - p->duration[t]);
    lengths[t] = constant(p->duration[t]);
    cs_Le(cs_Add(starts[t], lengths[t]), *makespan);
  }
  for (int k = 0; k < p->precedences; k++)
    cs_Le(cs_Add(starts[p->before[k]], lengths[p->before[k]]), starts[p->after[k]]);
  for (int r = 0; r < p->resources; r++) {
    CSint** s = take(p->tasks);
    CSint** d = take(p->tasks);
    int n = 0;
    for (int t = 0; t < p->tasks; t++) {
      if (!p->demand[r][t]) continue;
      s[n] = starts[t];
      d[n++] = lengths[t];
    }
    cs_Disjunctive(s, d, n);
  }
  return starts;
}

/* The start with the smallest earliest time (ties: smallest latest). */
static CSint* earliestStart(CSint** vars, int size) {
  CSint* best = NULL;
  for (int i = 0; i < size; i++) {
    if (!cs_isFree(vars[i])) continue;
    if (!best || cs_getMin(vars[i]) < cs_getMin(best) ||
        (cs_getMin(vars[i]) == cs_getMin(best) && cs_getMax(vars[i]) < cs_getMax(best)))
      best = vars[i];
  }
  return best;
}

/* For size 10 j + m: a job shop of j jobs on m machines, each job visiting
 * the machines in a shuffled order with durations 1 to 10, from a fixed
 * generator. */
static const SchedInstance* generatedShop(int size) {
  static SchedInstance p;
  const int jobs = size / 10, n = size % 10;
  unsigned state = 12345u + (unsigned)size;
  if (jobs < 2 || n < 2 || jobs * n > BENCH_SCHED_MAX_TASKS) return NULL;
  memset(&p, 0, sizeof p);
  p.tasks = jobs * n;
  p.resources = n;
  p.unary = 1;
  for (int j = 0; j < jobs; j++) {
    int order[BENCH_SCHED_MAX_RESOURCES];
    for (int m = 0; m < n; m++) order[m] = m;
    for (int m = n - 1; m > 0; m--) {
      state = state * 1103515245u + 12345u;
      int k = (int)((state >> 16) % (unsigned)(m + 1)), t = order[m];
      order[m] = order[k];
      order[k] = t;
    }
    for (int m = 0; m < n; m++) {
      const int t = j * n + m;
      state = state * 1103515245u + 12345u;
      p.duration[t] = 1 + (int)((state >> 16) % 10);
      p.demand[order[m]][t] = 1;
      p.horizon += p.duration[t];
      if (m > 0) {
        p.before[p.precedences] = t - 1;
        p.after[p.precedences++] = t;
      }
    }
  }
  return &p;
}

static int best;
static void keepCost(CSint** vars, int size, CSint* cost) {
  (void)vars;
  (void)size;
  best = cs_getMin(cost);
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Counts every solution; prints the count, or unsat when there is none. */
static void countAll(CSint** vars, int n, int workers) {
  CSparallelStats stats;
  cs_parallelFindAll(vars, n, cs_findFreeVarNbElements, NULL, workers);
  cs_getParallelStats(&stats);
  if (stats.solutions) printf("%lld", stats.solutions);
  else printf("unsat");
}

static int minimise(CSint** vars, int n, CSfindFreeVar select, CSint* cost, int workers) {
  if (!cs_parallelMinimize(vars, n, select, cost, keepCost, workers)) return printf("none"), 0;
  printf("%d", best);
  return cs_getSearchStatus() == CS_SEARCH_COMPLETE;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bench_parallel MODEL SIZE WORKERS\n");
    return 2;
  }
  const char* model = argv[1];
  const int n = atoi(argv[2]), workers = atoi(argv[3]);
  const double start = now();
  int complete = 1;
  cs_init();
  CSint* cost = NULL;
  if (strcmp(model, "queens") == 0) countAll(queens(n), n, workers);
  else if (strcmp(model, "costas") == 0) countAll(costas(n), n, workers);
  else if (strcmp(model, "langford") == 0) countAll(langford(n), n, workers);
  else if (strcmp(model, "golomb") == 0) {
    CSint** m = golomb(n, &cost);
    complete = minimise(m, n, cs_findFreeVar, cost, workers);
  } else if (strcmp(model, "jobshop") == 0 &&
             (benchSchedInstance("jobshop", n) || generatedShop(n))) {
    const SchedInstance* p = benchSchedInstance("jobshop", n);
    if (!p) p = generatedShop(n);
    CSint** starts = jobshop(p, &cost);
    complete = minimise(starts, p->tasks, earliestStart, cost, workers);
  } else {
    fprintf(stderr, "bench_parallel: unknown model %s %d\n", model, n);
    return 2;
  }
  printf(" %.3f\n", now() - start);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  fprintf(stderr, "subproblems %d, solutions %lld, nodes %lld, deaths %d\n", stats.subproblems,
          stats.solutions, stats.nodes, stats.deaths);
  cs_end();
  return complete ? 0 : 1;
}
