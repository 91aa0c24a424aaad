/*
 * python_ref [RUNS] - the C side of bench/python.sh: the queens example
 * (every solution, n = 10, counted) and the job shop example (Fisher and
 * Thompson's 6 x 6 instance, branch and bound on the makespan), each built
 * and solved RUNS times (default 21) between cs_init and cs_end. Prints one
 * line per row: "row answer choice_points total search", the median
 * processor seconds of a whole run (cs_init to cs_end) and of its search
 * call alone.
 *
 * The rows are the examples' own models and searches, written again here so
 * that one process can time many runs; "jobshop-ft06-min_domain" is the job
 * shop with the smallest domain first (cs_findFreeVarNbElements), the
 * search the Python side runs in C.
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "tarn.h"

/* Processor seconds of the last search call, set by the rows. */
static double searchSeconds;

static double cpuSeconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int compareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* --- queens, as examples/queens.c ------------------------------------------ */

static int solutionCount;

static void countSolution(CSint** vars, int size) {
  (void)vars;
  (void)size;
  ++solutionCount;
}

static int queens(void) {
  enum { N = 10 };
  CSint* up[N];
  CSint* down[N];
  CSint** x = cs_createCSintArray(N, 0, N - 1);
  for (int i = 0; i < N; ++i) {
    up[i] = cs_Add(x[i], CSINT(i));
    down[i] = cs_Add(x[i], CSINT(-i));
  }
  solutionCount = 0;
  double start = cpuSeconds();
  if (cs_AllNeq(x, N) && cs_AllNeq(up, N) && cs_AllNeq(down, N))
    cs_findAll(x, N, cs_findFreeVar, countSolution);
  searchSeconds = cpuSeconds() - start;
  return solutionCount;
}

/* --- the job shop, as examples/jobshop.c ----------------------------------- */

static const int ft06[6][12] = {
    {2, 1, 0, 3, 1, 6, 3, 7, 5, 3, 4, 6},   {1, 8, 2, 5, 4, 10, 5, 10, 0, 10, 3, 4},
    {2, 5, 3, 4, 5, 8, 0, 9, 1, 1, 4, 7},   {1, 5, 0, 5, 2, 5, 3, 3, 4, 8, 5, 9},
    {2, 9, 1, 3, 4, 5, 5, 4, 0, 3, 3, 1},   {1, 3, 3, 3, 5, 9, 0, 10, 4, 4, 2, 1},
};

/* Kept by the resources while they can wake: until cs_end. */
static CSint* starts[36];
static CSint* machineStarts[6][6];
static CSint* machineLengths[6][6];

static CSint* earliestStart(CSint** vars, int size) {
  CSint* best = NULL;
  for (int i = 0; i < size; ++i) {
    if (!cs_isFree(vars[i])) continue;
    if (!best || cs_getMin(vars[i]) < cs_getMin(best) ||
        (cs_getMin(vars[i]) == cs_getMin(best) && cs_getMax(vars[i]) < cs_getMax(best)))
      best = vars[i];
  }
  return best;
}

static int bestStarts[36];
static int bestMakespan;

static void foundSchedule(CSint** vars, int size, CSint* cost) {
  for (int i = 0; i < size; ++i) bestStarts[i] = cs_getValue(vars[i]);
  bestMakespan = cs_getMin(cost);
}

static int jobshop(CSfindFreeVar select) {
  int horizon = 0;
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 6; ++k) horizon += ft06[j][2 * k + 1];
  CSint* makespan = cs_createCSint(0, horizon);
  int used[6] = {0};
  for (int j = 0; j < 6; ++j) {
    CSint* end = NULL;
    for (int k = 0; k < 6; ++k) {
      int machine = ft06[j][2 * k], d = ft06[j][2 * k + 1];
      CSint* s = starts[j * 6 + k] = cs_createCSint(0, horizon - d);
      CSint* length = CSINT(d);
      if (end) cs_Le(end, s);
      end = cs_Add(s, length);
      machineStarts[machine][used[machine]] = s;
      machineLengths[machine][used[machine]++] = length;
    }
    cs_Le(end, makespan);
  }
  for (int m = 0; m < 6; ++m) cs_Disjunctive(machineStarts[m], machineLengths[m], used[m]);
  bestMakespan = -1;
  double start = cpuSeconds();
  cs_minimize(starts, 36, select, makespan, foundSchedule);
  searchSeconds = cpuSeconds() - start;
  return bestMakespan;
}

static int jobshopEarliest(void) { return jobshop(earliestStart); }
static int jobshopMinDomain(void) { return jobshop(cs_findFreeVarNbElements); }

/* --- the driver ------------------------------------------------------------- */

typedef struct Row {
  const char* name;
  int (*run)(void);
} Row;

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 21;
  if (runs < 1 || runs > 1000) {
    fprintf(stderr, "usage: python_ref [RUNS]   (1 to 1000)\n");
    return 2;
  }
  const Row rows[] = {{"queens10-all", queens},
                      {"jobshop-ft06-earliest", jobshopEarliest},
                      {"jobshop-ft06-min_domain", jobshopMinDomain}};
  double* times = malloc(sizeof(double) * (size_t)runs);
  double* searches = malloc(sizeof(double) * (size_t)runs);
  if (!times || !searches) return 1;
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    int answer = 0, choicePoints = 0;
    for (int i = 0; i < runs; ++i) {
      double start = cpuSeconds();
      cs_init();
      answer = rows[r].run();
      choicePoints = cs_getNbChoicePoints();
      cs_end();
      times[i] = cpuSeconds() - start;
      searches[i] = searchSeconds;
    }
    qsort(times, (size_t)runs, sizeof(double), compareDoubles);
    qsort(searches, (size_t)runs, sizeof(double), compareDoubles);
    printf("%s %d %d %.6f %.6f\n", rows[r].name, answer, choicePoints, times[runs / 2],
           searches[runs / 2]);
  }
  free(times);
  free(searches);
  return 0;
}
