/*
 * models_assign_tarn.c - the "assign" benchmark model on Tarn's C interface,
 * the twin of the one in models_gecode.cpp: task[w] in 0..n-1, all
 * different; charge[w] = cost row w at task[w] by element; granted[w] = 1
 * exactly when task[w] is w's wish (reified equality); the largest charge at
 * most assignMaxCost; the
 * granted wishes summed to at least assignMinWishes(n); the sum of the
 * charges minimised by branch and bound with restarts, smallest domain
 * first.
 */
#include <stdlib.h>

#include "assign_data.h"
#include "tarn.h"

static BenchResult* best;

static void keepPlan(CSint** vars, int size, CSint* cost) {
  for (int i = 0; i < size && i < BENCH_MAX_VALUES; i++) best->solution[i] = cs_getValue(vars[i]);
  best->valueCount = size < BENCH_MAX_VALUES ? size : BENCH_MAX_VALUES;
  best->cost = cs_getMin(cost);
  best->solutions++;
}

/* The rows are kept by the element constraints: rows holds n * n ints. */
static CSbool postAssign(CSint** vars, int* rows, int n, CSint** total) {
  CSint** task = vars;
  CSint** charge = vars + n;
  CSint** granted = vars + 2 * n;
  for (int w = 0; w < n; w++) {
    int* costs = rows + w * n;
    for (int t = 0; t < n; t++) costs[t] = assignCost(n, w, t);
    task[w] = cs_createCSint(0, n - 1);
    if (!task[w]) return 0;
    charge[w] = cs_Element(task[w], costs, n);
    granted[w] = cs_ReifEQ(task[w], assignWished(n, w));
    if (!charge[w] || !granted[w]) return 0;
  }
  if (!cs_AllNeq(task, n)) return 0;
  CSint* highest = cs_Max(charge, n);
  CSint* wished = cs_Sigma(granted, n);
  if (!highest || !wished || !cs_LE(highest, assignMaxCost) || !cs_GE(wished, assignMinWishes(n)))
    return 0;
  *total = cs_Sigma(charge, n);
  return *total != NULL;
}

int benchAssign(int n, BenchResult* result) {
  if (n < 1) return -2;
  CSint** vars = malloc(3 * (size_t)n * sizeof *vars);
  int* rows = malloc((size_t)n * (size_t)n * sizeof *rows);
  if (!vars || !rows) {
    free(vars);
    free(rows);
    return -2;
  }
  best = result;
  cs_init();
  CSint* total = NULL;
  if (postAssign(vars, rows, n, &total)) cs_minimize(vars, n, cs_findFreeVarNbElements, total, keepPlan);
  result->choicePoints = cs_getNbChoicePoints();
  result->fails = cs_getNbFails();
  cs_end();
  free(vars);
  free(rows);
  return 0;
}
