/*
 * models_sched_tarn.c - the scheduling benchmarks on Tarn: one cs_Disjunctive
 * per machine of a job shop, one cs_Cumulative per resource of a project.
 */
#include <string.h>

#include "bench_sched.h"
#include "tarn.h"

/* The resources keep their arrays: these outlive the constraints. */
static CSint* starts[BENCH_SCHED_MAX_TASKS];
static CSint* lengths[BENCH_SCHED_MAX_TASKS];
static CSint* heights[BENCH_SCHED_MAX_RESOURCES][BENCH_SCHED_MAX_TASKS];
/* Row k is packed: its first n entries are the starts of the tasks that use resource k, and
   unitLengths[k] holds their durations at the same positions. */
static CSint* unitStarts[BENCH_SCHED_MAX_RESOURCES][BENCH_SCHED_MAX_TASKS];
static CSint* unitLengths[BENCH_SCHED_MAX_RESOURCES][BENCH_SCHED_MAX_TASKS];

/* Relies on buildModel having filled starts and lengths; stops at the first resource that cannot
   be posted. */
static CSbool postResources(const SchedInstance* p) {
  CSbool ok = 1;
  for (int k = 0; ok && k < p->resources; k++) {
    if (p->unary) {
      int n = 0;
      for (int t = 0; t < p->tasks; t++) {
        /* Tasks with no demand are skipped, so demands 1, 0, 1 give n = 2 with tasks 0 and 2. */
        if (!p->demand[k][t]) continue;
        unitStarts[k][n] = starts[t];
        unitLengths[k][n++] = lengths[t];
      }
      ok = cs_Disjunctive(unitStarts[k], unitLengths[k], n);
      continue;
    }
    /* Tasks with zero demand stay in here, because heights[k] must line up with starts and lengths
       by task index. */
    for (int t = 0; ok && t < p->tasks; t++) ok = (heights[k][t] = CSINT(p->demand[k][t])) != NULL;
    CSint* capacity = CSINT(p->capacity[k]);
    ok = ok && capacity && cs_Cumulative(starts, lengths, heights[k], p->tasks, capacity);
  }
  return ok;
}

/* The makespan, or NULL when the model cannot be built. */
static CSint* buildModel(const SchedInstance* p) {
  CSint* makespan = cs_createCSint(0, p->horizon);
  /* A local array is enough: the constraints receive its elements, not the array. */
  CSint* ends[BENCH_SCHED_MAX_TASKS];
  CSbool ok = makespan != NULL;
  for (int t = 0; ok && t < p->tasks; t++) {
    /* The upper bound keeps every end within the horizon: with horizon 20 and duration 6 the
       latest start is 14. */
    starts[t] = cs_createCSint(0, p->horizon - p->duration[t]);
    lengths[t] = CSINT(p->duration[t]);
    ends[t] = starts[t] && lengths[t] ? cs_Add(starts[t], lengths[t]) : NULL;
    ok = ends[t] && cs_Le(ends[t], makespan);
  }
  for (int k = 0; ok && k < p->precedences; k++) ok = cs_Le(ends[p->before[k]], starts[p->after[k]]);
  return ok && postResources(p) ? makespan : NULL;
}

/* With ranges 3..9, 3..7 and 4..5 this picks the second; on a full tie the lowest index stays.
   NULL means that every start is bound. */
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

static BenchResult* current;

static void keep(CSint** vars, int size, CSint* cost) {
  for (int i = 0; i < size; i++) current->solution[i] = cs_getValue(vars[i]);
  current->valueCount = size;
  /* The makespan is only bounded from below by the ends and is not branched on, so its minimum is
     the cost: ends 7 and 9 give 9. */
  current->cost = cs_getMin(cost);
  current->solutions++;
}

/* Restart branch and bound stopped after limit failures in all. */
static void minimizeWithin(int n, CSint* makespan, long long limit) {
  for (;;) {
    /* The failure budget is shared by all runs: after 400 failures of 1000, the next run gets 600. */
    long long left = limit - current->fails;
    if (left <= 0) return;
    int level = cs_saveContext();
    CSbool found = cs_searchFail(starts, n, earliestStart, (int)left);
    current->choicePoints += cs_getNbChoicePoints();
    current->fails += cs_getNbFails();
    /* The values must be read before the context is restored, which undoes the search's
       assignments. */
    if (found) keep(starts, n, makespan);
    cs_restoreContextUntil(level);
    /* The bound is posted after the restore so that it holds for later runs; a cost of 55 leaves
       at most 54. */
    if (!found || !cs_LT(makespan, (int)current->cost)) return;
  }
}

/* The learning search of the "+learn" variants: dom/wdeg over the starts,
 * Luby restarts of 50 failures a unit, no-goods from every cut-off run,
 * limit failures in all (0: none). */
static void minimizeLearning(int n, CSint* makespan, int limit) {
  CSnoGoodSet* learned = cs_createNoGoodSet(starts, n, NULL, 0, NULL, NULL);
  CSlearningOptions o = {CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 50, 0.0, limit,
                         learned, NULL};
  if (learned) cs_minimizeLearning(starts, n, makespan, keep, &o);
  current->choicePoints = cs_getNbChoicePoints();
  current->fails = cs_getNbFails();
}

/* Expects r zeroed, since solutions and fails accumulate. Returns 0 even if the search finds no
   schedule. */
int benchRunScheduling(const char* model, int size, BenchResult* r) {
  const SchedInstance* p = benchSchedInstance(model, size);
  if (!p) return -1;
  current = r;
  cs_init();
  CSint* makespan = buildModel(p);
  if (!makespan) {
    cs_end();
    return -2;
  }
  /* Tested first, because a name with this suffix matches neither exact comparison below. */
  if (strstr(model, "+learn")) {
    minimizeLearning(p->tasks, makespan, strstr(model, "-limit") ? BENCH_SCHED_FAIL_LIMIT : 0);
  } else if (strcmp(model, "jobshop") == 0) {
    cs_minimize(starts, p->tasks, earliestStart, makespan, keep);
    r->choicePoints = cs_getNbChoicePoints();
    r->fails = cs_getNbFails();
  } else if (strcmp(model, "single") == 0) {
    if (cs_searchFail(starts, p->tasks, earliestStart, BENCH_SCHED_SINGLE_FAIL_LIMIT))
      keep(starts, p->tasks, makespan);
    r->choicePoints = cs_getNbChoicePoints();
    r->fails = cs_getNbFails();
  } else {
    /* Counters are summed per run inside, so none are read here. */
    minimizeWithin(p->tasks, makespan, BENCH_SCHED_FAIL_LIMIT);
  }
  cs_end();
  return 0;
}
