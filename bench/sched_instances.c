/*
 * sched_instances.c - the instances of the scheduling benchmarks and the check
 * of a reported schedule; linked into both sides.
 */
#include <string.h>

#include "bench_sched.h"

/* Fisher and Thompson's instances: per job, (machine, duration) pairs. */
static const int ft06[6][12] = {
    {2, 1, 0, 3, 1, 6, 3, 7, 5, 3, 4, 6},   {1, 8, 2, 5, 4, 10, 5, 10, 0, 10, 3, 4},
    {2, 5, 3, 4, 5, 8, 0, 9, 1, 1, 4, 7},   {1, 5, 0, 5, 2, 5, 3, 3, 4, 8, 5, 9},
    {2, 9, 1, 3, 4, 5, 5, 4, 0, 3, 3, 1},   {1, 3, 3, 3, 5, 9, 0, 10, 4, 4, 2, 1},
};
static const int ft10[10][20] = {
    {0, 29, 1, 78, 2, 9, 3, 36, 4, 49, 5, 11, 6, 62, 7, 56, 8, 44, 9, 21},
    {0, 43, 2, 90, 4, 75, 9, 11, 3, 69, 1, 28, 6, 46, 5, 46, 7, 72, 8, 30},
    {1, 91, 0, 85, 3, 39, 2, 74, 8, 90, 5, 10, 7, 12, 6, 89, 9, 45, 4, 33},
    {1, 81, 2, 95, 0, 71, 4, 99, 6, 9, 8, 52, 7, 85, 3, 98, 9, 22, 5, 43},
    {2, 14, 0, 6, 1, 22, 5, 61, 3, 26, 4, 69, 8, 21, 7, 49, 9, 72, 6, 53},
    {2, 84, 1, 2, 5, 52, 3, 95, 8, 48, 9, 72, 0, 47, 6, 65, 4, 6, 7, 25},
    {1, 46, 0, 37, 3, 61, 2, 13, 6, 32, 5, 21, 9, 32, 8, 89, 7, 30, 4, 55},
    {2, 31, 0, 86, 1, 46, 5, 74, 4, 32, 6, 88, 8, 19, 9, 48, 7, 36, 3, 79},
    {0, 76, 1, 69, 3, 76, 5, 51, 2, 85, 9, 11, 6, 40, 7, 89, 4, 26, 8, 74},
    {1, 85, 0, 13, 2, 61, 6, 7, 8, 64, 9, 76, 5, 47, 3, 52, 4, 90, 7, 45},
};

/* Task j * n + k is the k-th operation of job j, so a job's tasks are consecutive. The instance is
   cleared first because callers pass the same storage again and the counters below are only added
   to. The horizon ends as the sum of all durations, enough to run every task one after another. */
static void jobShop(SchedInstance* p, int n, const int* data) {
  memset(p, 0, sizeof *p);
  p->tasks = n * n;
  p->resources = n;
  p->unary = 1;
  for (int j = 0; j < n; j++)
    for (int k = 0; k < n; k++) {
      int t = j * n + k;
      /* A row holds n pairs, so job j starts at j * 2 * n. For n = 6, j = 1, k = 2 the pair is at
         offsets 16 and 17: task 8 runs on machine 4 for 10. */
      p->duration[t] = data[j * 2 * n + 2 * k + 1];
      p->demand[data[j * 2 * n + 2 * k]][t] = 1;
      p->horizon += p->duration[t];
      /* The first operation of a job has no predecessor, which leaves n - 1 links per job, 30 in
         all for n = 6. */
      if (k > 0) {
        p->before[p->precedences] = t - 1;
        p->after[p->precedences++] = t;
      }
    }
  /* With every demand 0 or 1, a capacity of 1 means that no two tasks overlap on a machine. */
  for (int m = 0; m < n; m++) p->capacity[m] = 1;
}

/* A fixed pseudo-random job shop of n jobs on n machines: each job visits
 * the machines in a shuffled order, durations 1..99. */
static void randomJobShop(SchedInstance* p, int n) {
  /* Both this table and machines hold at most 15 jobs and machines, so n must not exceed 15. */
  static int data[15 * 30];
  unsigned seed = 777;
  for (int j = 0; j < n; j++) {
    int machines[15];
    for (int k = 0; k < n; k++) machines[k] = k;
    /* Fisher-Yates shuffle from the top: r falls in 0..k, so every machine stays in the row
       exactly once. */
    for (int k = n - 1; k > 0; k--) {
      /* The unsigned product wraps by definition. The higher bits are used because the low bits of
         such a generator repeat quickly. Adding, dropping or reordering a draw changes everything
         generated after it. */
      seed = seed * 1103515245u + 12345u;
      int r = (int)((seed >> 16) % (unsigned)(k + 1)), m = machines[k];
      machines[k] = machines[r];
      machines[r] = m;
    }
    for (int k = 0; k < n; k++) {
      seed = seed * 1103515245u + 12345u;
      data[j * 2 * n + 2 * k] = machines[k];
      data[j * 2 * n + 2 * k + 1] = 1 + (int)((seed >> 16) % 99);
    }
  }
  jobShop(p, n, data);
}

/* A fixed pseudo-random project: durations 1..8, demands 0..3 on two
 * resources of capacity 5 and 4, each task after up to two earlier ones. */
static void project(SchedInstance* p, int n) {
  memset(p, 0, sizeof *p);
  unsigned seed = 12345;
  p->tasks = n;
  p->resources = 2;
  p->capacity[0] = 5;
  p->capacity[1] = 4;
  for (int t = 0; t < n; t++) {
    seed = seed * 1103515245u + 12345u;
    p->duration[t] = 1 + (int)((seed >> 16) % 8);
    /* No demand exceeds 3 and both capacities are larger, so running the tasks singly in index
       order is feasible and fits this horizon. */
    p->horizon += p->duration[t];
    for (int k = 0; k < 2; k++) {
      seed = seed * 1103515245u + 12345u;
      p->demand[k][t] = (int)((seed >> 16) % 4);
    }
    /* Task 0 has no earlier task, and the test on t also keeps the modulo below from dividing by
       zero. */
    for (int e = 0; e < 2 && t > 0; e++) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 3 == 0) continue;
      /* The remainder is below t, so links always point forward and cannot form a cycle. Both
         rounds may pick the same task, which stores the pair twice. */
      p->before[p->precedences] = (int)((seed >> 8) % (unsigned)t);
      p->after[p->precedences++] = t;
    }
  }
}

/* A fixed pseudo-random set of tasks on one resource of capacity 4:
 * durations 1..10, demands 1..3, no precedences, a horizon 2 % above the
 * total energy over the capacity. */
static void singleResource(SchedInstance* p, int n) {
  memset(p, 0, sizeof *p);
  unsigned seed = 4242;
  long long energy = 0;
  p->tasks = n;
  p->resources = 1;
  p->capacity[0] = 4;
  int longest = 0;
  for (int t = 0; t < n; t++) {
    seed = seed * 1103515245u + 12345u;
    p->duration[t] = 1 + (int)((seed >> 16) % 10);
    seed = seed * 1103515245u + 12345u;
    p->demand[0][t] = 1 + (int)((seed >> 16) % 3);
    energy += (long long)p->duration[t] * p->demand[0][t];
    if (p->duration[t] > longest) longest = p->duration[t];
  }
  /* Division rounded up: an energy of 41 over capacity 4 gives 11. */
  long long bound = (energy + p->capacity[0] - 1) / p->capacity[0];
  /* The margin is truncated: a bound of 120 gives 122, while one below 50 gets no slack. */
  p->horizon = (int)(bound + bound / 50);
  /* With few tasks the bound can be shorter than one task: a single task of length 10 and demand 1
     has bound 3, so the horizon becomes 10. */
  if (p->horizon < longest) p->horizon = longest;
}

int benchIsScheduling(const char* model) {
  return strncmp(model, "jobshop", 7) == 0 || strncmp(model, "rcpsp", 5) == 0 ||
         strcmp(model, "single") == 0;
}

/* The result points to one static instance that the next successful call overwrites, so it must
   not be kept across calls for different instances. An unsupported model or size gives NULL and
   leaves that instance untouched. */
const SchedInstance* benchSchedInstance(const char* model, int size) {
  static SchedInstance instance;
  if (strncmp(model, "jobshop", 7) == 0 && size == 6) {
    jobShop(&instance, 6, &ft06[0][0]);
  } else if (strncmp(model, "jobshop", 7) == 0 && size == 10) {
    jobShop(&instance, 10, &ft10[0][0]);
  } else if (strncmp(model, "jobshop", 7) == 0 && size == 15) {
    randomJobShop(&instance, 15);
  } else if (strncmp(model, "rcpsp", 5) == 0 && size >= 1 && size <= BENCH_SCHED_MAX_TASKS) {
    project(&instance, size);
  } else if (strcmp(model, "single") == 0 && size >= 1 && size <= BENCH_SCHED_MAX_TASKS) {
    singleResource(&instance, size);
  } else {
    return NULL;
  }
  return &instance;
}

/* Rebuilds the instance from model and size, then requires the cost to equal the latest end
   exactly, before testing precedences and loads. The count is compared first so that the solution
   is read only for known tasks. */
int benchCheckSchedule(const char* model, int size, const BenchResult* r) {
  const SchedInstance* p = benchSchedInstance(model, size);
  if (!p || r->valueCount != p->tasks) return 0;
  const int* s = r->solution;
  int end = 0;
  for (int t = 0; t < p->tasks; t++)
    if (s[t] + p->duration[t] > end) end = s[t] + p->duration[t];
  if (end != r->cost) return 0;
  for (int k = 0; k < p->precedences; k++)
    if (s[p->before[k]] + p->duration[p->before[k]] > s[p->after[k]]) return 0;
  /* The load only rises at a start. */
  for (int k = 0; k < p->resources; k++)
    for (int t = 0; t < p->tasks; t++) {
      /* Sums the demands of tasks running at the start of t, t itself included. Intervals are
         half-open: a task starting at 2 with length 3 no longer counts at 5. */
      int load = 0;
      for (int u = 0; u < p->tasks; u++)
        if (s[u] <= s[t] && s[t] < s[u] + p->duration[u]) load += p->demand[k][u];
      if (p->duration[t] > 0 && load > p->capacity[k]) return 0;
    }
  return 1;
}
