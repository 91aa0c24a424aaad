/*
 * assign_data.h - the instances of the "assign" benchmark, shared by both
 * sides' models and the driver's check: n workers get n different tasks,
 * worker w's task t costs assignCost(n, w, t), at least assignMinWishes(n)
 * workers get the task they wish for, no single task costs more than
 * assignMaxCost, and the total cost is minimised.
 */
#ifndef TARN_BENCH_ASSIGN_DATA_H
#define TARN_BENCH_ASSIGN_DATA_H

#include "bench_common.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { assignMaxCost = 16 };

/* A cost in 1..20, the same on every platform. */
static inline int assignCost(int n, int w, int t) {
  unsigned h = 2654435761u * (unsigned)(w * n + t + 1) ^ 0x9e3779b9u * (unsigned)n;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return 1 + (int)(h % 20u);
}

/* The task worker w wishes for. */
static inline int assignWished(int n, int w) { return (w * 5 + 3) % n; }

static inline int assignMinWishes(int n) { return n / 3; }

/* Tarn's model (models_assign_tarn.c). */
int benchAssign(int n, BenchResult* result);

#ifdef __cplusplus
}
#endif

#endif /* TARN_BENCH_ASSIGN_DATA_H */
