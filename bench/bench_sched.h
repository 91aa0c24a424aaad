/*
 * bench_sched.h - the scheduling models of the side-by-side benchmark: their
 * instances, shared by both sides, the check of a reported schedule, and
 * each side's builder.
 *
 * Models:
 *   jobshop        job shop of size 6 (Fisher and Thompson's ft06), 10
 *                  (ft10) or 15 (a fixed pseudo-random 15 x 15 instance):
 *                  one unary resource per machine, the makespan minimised
 *                  by restart branch and bound
 *   jobshop-limit  the same, stopped after BENCH_SCHED_FAIL_LIMIT failed
 *                  value attempts in all; the answer is the best makespan
 *   rcpsp-limit    a generated project of size tasks on two cumulative
 *                  resources, minimised within the same failure limit
 *   single         size tasks on one cumulative resource, no precedences,
 *                  a horizon barely above the tasks' energy over the
 *                  capacity: the first schedule within
 *                  BENCH_SCHED_SINGLE_FAIL_LIMIT failures (the answer may
 *                  be none); the cost of the resource's filters per node
 * Both sides branch on the start with the smallest earliest time (ties: the
 * smallest latest, then the first), values ascending, one alternative each.
 * The reported solution is the starts, in task order; the cost the makespan.
 */
#ifndef TARN_BENCH_SCHED_H
#define TARN_BENCH_SCHED_H

#include "bench_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BENCH_SCHED_FAIL_LIMIT 20000
#define BENCH_SCHED_SINGLE_FAIL_LIMIT 300
#define BENCH_SCHED_MAX_TASKS 320
#define BENCH_SCHED_MAX_RESOURCES 16

/* Tasks with fixed durations and demands on renewable resources, and
 * precedences. A job shop has one unit resource per machine. */
typedef struct SchedInstance {
  int tasks;
  int resources;
  int duration[BENCH_SCHED_MAX_TASKS];
  int demand[BENCH_SCHED_MAX_RESOURCES][BENCH_SCHED_MAX_TASKS];
  int capacity[BENCH_SCHED_MAX_RESOURCES];
  int precedences;
  int before[4 * BENCH_SCHED_MAX_TASKS]; /* before[k] ends before after[k] starts */
  int after[4 * BENCH_SCHED_MAX_TASKS];
  int horizon; /* sum of the durations */
  int unary;   /* every resource is a unary one (a job shop) */
} SchedInstance;

/* 1 when model names a scheduling model (with or without a variant). */
int benchIsScheduling(const char* model);
/* The instance of a model and size, or NULL. */
const SchedInstance* benchSchedInstance(const char* model, int size);
/* 1 when the reported starts respect the instance and give the cost. */
int benchCheckSchedule(const char* model, int size, const BenchResult* r);
/* Each side: builds and runs the model (as benchRun). */
int benchRunScheduling(const char* model, int size, BenchResult* r);

#ifdef __cplusplus
}
#endif

#endif /* TARN_BENCH_SCHED_H */
