/*
 * assign - gives each of eight workers one of eight tasks, every task to one
 * worker, at the smallest total cost. Each worker names a task they would
 * like; at least four of these wishes must be granted, and no single
 * assignment may cost more than 6. The cost of a worker's task is read from
 * their row of the cost table through an element constraint, a granted wish
 * is a reified equality, and the total is minimised by branch and bound,
 * each cheaper plan printed as it is found.
 */
#include <stdio.h>

#include "tarn.h"

#define WORKERS 8
#define MIN_WISHES 4
#define MAX_COST 6

static const char* const workers[WORKERS] = {"Ada", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hal"};
static const char* const tasks[WORKERS] = {"paint", "wire", "plumb", "tile",
                                           "roof",  "glaze", "frame", "sand"};

/* cost[w][t]: what worker w charges for task t. The rows are kept by the
 * element constraints and must outlive them (they are static). */
static const int cost[WORKERS][WORKERS] = {
    {7, 3, 9, 4, 8, 6, 5, 2}, {4, 8, 2, 7, 3, 9, 6, 5}, {6, 5, 8, 3, 9, 2, 7, 4},
    {9, 2, 4, 6, 5, 7, 3, 8}, {3, 7, 6, 9, 2, 4, 8, 5}, {5, 9, 3, 2, 7, 8, 4, 6},
    {8, 4, 7, 5, 6, 3, 2, 9}, {2, 6, 5, 8, 4, 7, 9, 3}};

/* The task each worker wishes for. */
static const int wished[WORKERS] = {0, 3, 6, 2, 4, 1, 5, 7};

static CSint* task[WORKERS];    /* task[w]: the task of worker w */
static CSint* charge[WORKERS];  /* charge[w] = cost[w][task[w]] */
static CSint* granted[WORKERS]; /* granted[w] = 1 when w got their wish */

static int bestTask[WORKERS];
static int bestTotal = -1;

static void foundPlan(CSint** vars, int size, CSint* total) {
  bestTotal = cs_getValue(total);
  cs_printf("plan of cost %d:", bestTotal);
  for (int w = 0; w < size; w++) {
    bestTask[w] = cs_getValue(vars[w]);
    cs_printf(" %d", bestTask[w]);
  }
  cs_printf("\n");
}

/* Returns 0 when the model cannot be built or is inconsistent. */
static CSbool model(CSint** total) {
  CSbool ok = 1;
  for (int w = 0; w < WORKERS && ok; w++) {
    task[w] = cs_createCSint(0, WORKERS - 1);
    charge[w] = task[w] ? cs_Element(task[w], cost[w], WORKERS) : NULL;
    granted[w] = task[w] ? cs_ReifEQ(task[w], wished[w]) : NULL;
    ok = charge[w] && granted[w];
  }
  ok = ok && cs_AllNeq(task, WORKERS);
  CSint* highest = ok ? cs_Max(charge, WORKERS) : NULL;
  CSint* wishes = ok ? cs_Sigma(granted, WORKERS) : NULL;
  ok = highest && wishes && cs_LE(highest, MAX_COST) && cs_GE(wishes, MIN_WISHES);
  *total = ok ? cs_Sigma(charge, WORKERS) : NULL;
  return *total != NULL;
}

int main(void) {
  cs_init();
  CSint* total;
  if (!model(&total)) {
    printf("no plan\n");
    cs_end();
    return 1;
  }
  cs_minimize(task, WORKERS, cs_findFreeVarNbElements, total, foundPlan);
  if (bestTotal < 0) {
    printf("no plan\n");
  } else {
    int wishes = 0;
    for (int w = 0; w < WORKERS; w++) {
      int t = bestTask[w];
      wishes += t == wished[w];
      printf("%-4s %-6s %d%s\n", workers[w], tasks[t], cost[w][t], t == wished[w] ? " (wished)" : "");
    }
    printf("wishes granted: %d\n", wishes);
    printf("total cost: %d\n", bestTotal);
  }
  cs_end();
  return 0;
}
