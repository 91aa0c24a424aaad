/*
 * python_ref [RUNS [INSTANCE]] - the C side of bench/python.sh: the queens
 * example (every solution, n = 10, counted) and the job shop example (branch
 * and bound on the makespan) on Fisher and Thompson's 6 x 6 instance and,
 * when given, on INSTANCE, a file in the job shop example's text format. Each
 * row is built and solved RUNS times (default 21; a tenth of that for the
 * INSTANCE rows, whose searches are long) between cs_init and cs_end. Prints
 * one line per row: "row answer choice_points total search", the median
 * processor seconds of a whole run (cs_init to cs_end) and of its search
 * call alone.
 *
 * The rows are the examples' own models and searches, written again here so
 * that one process can time many runs. "-min_value" is the job shop
 * example's variable choice, the library's cs_findFreeVarMinValue (the
 * smallest earliest start, then the smallest latest start), the search the
 * Python side runs; "-earliest" is the same choice written as a host
 * function, as a Python host would write it.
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

enum { MAX_OPS = 64 }; /* jobs times machines */

typedef struct Shop {
  int jobs;
  int machines;
  int machine[MAX_OPS]; /* [job * machines + step]: the machine of the operation */
  int duration[MAX_OPS]; /* [job * machines + step]: its duration */
} Shop;

static Shop ft06, larger;

static void loadFt06(void) {
  static const int data[6][12] = {
      {2, 1, 0, 3, 1, 6, 3, 7, 5, 3, 4, 6},   {1, 8, 2, 5, 4, 10, 5, 10, 0, 10, 3, 4},
      {2, 5, 3, 4, 5, 8, 0, 9, 1, 1, 4, 7},   {1, 5, 0, 5, 2, 5, 3, 3, 4, 8, 5, 9},
      {2, 9, 1, 3, 4, 5, 5, 4, 0, 3, 3, 1},   {1, 3, 3, 3, 5, 9, 0, 10, 4, 4, 2, 1},
  };
  ft06.jobs = ft06.machines = 6;
  for (int i = 0; i < 36; ++i) {
    ft06.machine[i] = data[i / 6][2 * (i % 6)];
    ft06.duration[i] = data[i / 6][2 * (i % 6) + 1];
  }
}

/* Reads an instance in the job shop example's text format (checked only
 * as far as the model needs); 0 when it cannot. */
static int loadShop(const char* path, Shop* p) {
  FILE* f = fopen(path, "r");
  int ok = f && fscanf(f, "%d %d", &p->jobs, &p->machines) == 2 && p->jobs > 0 &&
           p->machines > 0 && p->jobs * p->machines <= MAX_OPS;
  for (int i = 0; ok && i < p->jobs * p->machines; ++i)
    ok = fscanf(f, "%d %d", &p->machine[i], &p->duration[i]) == 2 && p->machine[i] >= 0 &&
         p->machine[i] < p->machines && p->duration[i] >= 0;
  if (f) fclose(f);
  return ok;
}

/* Kept by the resources while they can wake: until cs_end. */
static CSint* starts[MAX_OPS];
static CSint* machineStarts[MAX_OPS][MAX_OPS];
static CSint* machineLengths[MAX_OPS][MAX_OPS];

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

static int bestStarts[MAX_OPS];
static int bestMakespan;

static void foundSchedule(CSint** vars, int size, CSint* cost) {
  for (int i = 0; i < size; ++i) bestStarts[i] = cs_getValue(vars[i]);
  bestMakespan = cs_getMin(cost);
}

static int jobshop(const Shop* p, CSfindFreeVar select) {
  int horizon = 0, ops = p->jobs * p->machines;
  for (int i = 0; i < ops; ++i) horizon += p->duration[i];
  CSint* makespan = cs_createCSint(0, horizon);
  int used[MAX_OPS] = {0};
  for (int j = 0; j < p->jobs; ++j) {
    CSint* end = NULL;
    for (int k = 0; k < p->machines; ++k) {
      int i = j * p->machines + k, machine = p->machine[i], d = p->duration[i];
      CSint* s = starts[i] = cs_createCSint(0, horizon - d);
      CSint* length = CSINT(d);
      if (end) cs_Le(end, s);
      end = cs_Add(s, length);
      machineStarts[machine][used[machine]] = s;
      machineLengths[machine][used[machine]++] = length;
    }
    cs_Le(end, makespan);
  }
  for (int m = 0; m < p->machines; ++m)
    cs_Disjunctive(machineStarts[m], machineLengths[m], used[m]);
  bestMakespan = -1;
  double start = cpuSeconds();
  cs_minimize(starts, ops, select, makespan, foundSchedule);
  searchSeconds = cpuSeconds() - start;
  return bestMakespan;
}

static int ft06Earliest(void) { return jobshop(&ft06, earliestStart); }
static int ft06MinValue(void) { return jobshop(&ft06, cs_findFreeVarMinValue); }
static int largerEarliest(void) { return jobshop(&larger, earliestStart); }
static int largerMinValue(void) { return jobshop(&larger, cs_findFreeVarMinValue); }

/* --- the driver ------------------------------------------------------------- */

typedef struct Row {
  const char* name;
  int (*run)(void);
  int large; /* runs of a tenth of the others' count */
} Row;

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 21;
  if (runs < 1 || runs > 1000 || argc > 3 || (argc == 3 && !loadShop(argv[2], &larger))) {
    fprintf(stderr, "usage: python_ref [RUNS [INSTANCE]]   (RUNS 1 to 1000)\n");
    return 2;
  }
  loadFt06();
  const Row rows[] = {{"queens10-all", queens, 0},
                      {"jobshop-ft06-earliest", ft06Earliest, 0},
                      {"jobshop-ft06-min_value", ft06MinValue, 0},
                      {"jobshop-file-earliest", largerEarliest, 1},
                      {"jobshop-file-min_value", largerMinValue, 1}};
  double* times = malloc(sizeof(double) * (size_t)runs);
  double* searches = malloc(sizeof(double) * (size_t)runs);
  if (!times || !searches) return 1;
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    if (rows[r].large && argc < 3) continue;
    int answer = 0, choicePoints = 0, count = rows[r].large ? (runs + 9) / 10 : runs;
    for (int i = 0; i < count; ++i) {
      double start = cpuSeconds();
      cs_init();
      answer = rows[r].run();
      choicePoints = cs_getNbChoicePoints();
      cs_end();
      times[i] = cpuSeconds() - start;
      searches[i] = searchSeconds;
    }
    qsort(times, (size_t)count, sizeof(double), compareDoubles);
    qsort(searches, (size_t)count, sizeof(double), compareDoubles);
    printf("%s %d %d %.6f %.6f\n", rows[r].name, answer, choicePoints, times[count / 2],
           searches[count / 2]);
  }
  free(times);
  free(searches);
  return 0;
}
