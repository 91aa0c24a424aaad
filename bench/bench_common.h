/*
 * bench_common.h - the interface between the side-by-side benchmark driver
 * (bench_main.c) and the two model builders (models_tarn.c on Tarn,
 * models_gecode.cpp on the reference solver).
 *
 * Each side builds the same models with the same propagation strength and the
 * same search, runs one of them and fills a BenchResult. The driver times the
 * run, checks the solution it left, and prints one line for bench/run.sh.
 */
#ifndef TARN_BENCH_COMMON_H
#define TARN_BENCH_COMMON_H

#ifdef __cplusplus
extern "C" {
#endif

/* Largest solution a model reports (queens up to 1024). */
#define BENCH_MAX_VALUES 1024

typedef struct BenchResult {
  long long solutions;    /* solutions reported by the search */
  long long choicePoints; /* value attempts: one per alternative tried */
  long long fails;        /* value attempts whose propagation failed */
  long long cost;         /* optimisation models: the best cost; else -1 */
  int valueCount;         /* number of values in solution (0: none kept) */
  int solution[BENCH_MAX_VALUES]; /* first (or best) solution, model order */
} BenchResult;

/* The models, by name:
 *   queens-all   N-queens, every solution, input order
 *   queens-first N-queens, first solution, input order
 *   queens-ff    N-queens, first solution, smallest domain first
 *   queens-restart N-queens, first solution, input order, restarts cut off
 *                after a Luby sequence of failures (times 10), no-goods
 *                learned from every cut-off run
 *   queens-post  the N-queens model posted and torn down, no search: what
 *                posting costs
 *   sendmore     SEND+MORE=MONEY, every solution, input order (size unused)
 *   golomb       Golomb ruler with size marks, restart-from-the-root branch
 *                and bound, input order
 *   golomb-bab   the same model under the reference solver's own branch and
 *                bound engine (reference side only)
 *   magic        magic square of order size, first solution, smallest domain
 *                first
 *   assign       size workers to size tasks at the smallest total cost (see
 *                assign_data.h), restart-from-the-root branch and bound,
 *                smallest domain first
 * and two variants that explain node counts that differ between the sides:
 *   golomb+bnd   Tarn: the differences as weighted sums, which narrow bounds
 *                only, in place of cs_Sub
 *   MODEL+span   reference side: every distinct also fails when its span of
 *                values is smaller than its number of variables, the
 *                pigeonhole test of cs_AllNeq
 * and, on Tarn only, the learning search on the same models (bench/learning.sh):
 *   queens+learn first solution by cs_searchLearning
 *   golomb+learn, jobshop+learn, jobshop-limit+learn, rcpsp-limit+learn
 *                the optimum (within the failure limit) by cs_minimizeLearning
 *   all with dom/wdeg, Luby restarts of 50 failures a unit and no-goods
 * Returns 0 on success, -1 for a model this side does not have, -2 when the
 * model could not be built. */
int benchRun(const char* model, int size, BenchResult* result);

/* "tarn" or "gecode". */
const char* benchSide(void);

#ifdef __cplusplus
}
#endif

#endif /* TARN_BENCH_COMMON_H */
