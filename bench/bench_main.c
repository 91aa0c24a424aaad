/*
 * bench_main.c - the driver of the side-by-side benchmark, linked once with
 * each side's models (bench_tarn, bench_gecode).
 *
 *   bench_tarn MODEL SIZE
 *
 * runs one model once, in this process alone, and prints one line of
 * tab-separated key=value fields: the answer, the search counters, the wall
 * time of building and searching, and the process's peak resident memory.
 * The solution the search left is checked against the model's definition, so
 * a wrong answer on either side cannot pass unnoticed.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "bench_common.h"
#include "bench_sched.h"

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static unsigned solutionHash(const BenchResult* r) {
  unsigned h = 2166136261u; /* FNV-1a over the values' bytes */
  for (int i = 0; i < r->valueCount; i++) {
    unsigned v = (unsigned)r->solution[i];
    for (int b = 0; b < 4; b++) {
      h ^= (v >> (8 * b)) & 0xffu;
      h *= 16777619u;
    }
  }
  return h;
}

/* --- checks of a reported solution against the model's definition ------- */

static int checkQueens(const BenchResult* r, int n) {
  if (r->valueCount != n) return 0;
  const int* x = r->solution;
  for (int i = 0; i < n; i++) {
    if (x[i] < 0 || x[i] >= n) return 0;
    for (int j = i + 1; j < n; j++)
      if (x[i] == x[j] || x[i] + i == x[j] + j || x[i] - i == x[j] - j)
        return 0;
  }
  return 1;
}

static int allDistinct(const int* v, int n) {
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (v[i] == v[j]) return 0;
  return 1;
}

static int checkSendMore(const BenchResult* r) {
  const int* v = r->solution; /* S E N D M O R Y */
  if (r->valueCount != 8 || !allDistinct(v, 8) || v[0] == 0 || v[4] == 0)
    return 0;
  int send = 1000 * v[0] + 100 * v[1] + 10 * v[2] + v[3];
  int more = 1000 * v[4] + 100 * v[5] + 10 * v[6] + v[1];
  int money = 10000 * v[4] + 1000 * v[5] + 100 * v[2] + 10 * v[1] + v[7];
  return send + more == money;
}

static int checkGolomb(const BenchResult* r, int n) {
  const int* m = r->solution;
  if (r->valueCount != n || m[0] != 0 || r->cost != m[n - 1]) return 0;
  int diffs[BENCH_MAX_VALUES * 2];
  int k = 0;
  for (int i = 0; i < n; i++) {
    if (i + 1 < n && m[i] >= m[i + 1]) return 0;
    for (int j = i + 1; j < n && k < BENCH_MAX_VALUES * 2; j++)
      diffs[k++] = m[j] - m[i];
  }
  return allDistinct(diffs, k) && diffs[0] < diffs[k - 1];
}

static int lineSum(const int* x, int start, int step, int n) {
  int s = 0;
  for (int i = 0; i < n; i++) s += x[start + i * step];
  return s;
}

static int checkMagic(const BenchResult* r, int n) {
  const int* x = r->solution;
  int cells = n * n;
  int sum = n * (cells + 1) / 2;
  if (r->valueCount != cells || !allDistinct(x, cells)) return 0;
  for (int i = 0; i < cells; i++)
    if (x[i] < 1 || x[i] > cells) return 0;
  for (int i = 0; i < n; i++)
    if (lineSum(x, i * n, 1, n) != sum || lineSum(x, i, n, n) != sum) return 0;
  return lineSum(x, 0, n + 1, n) == sum && lineSum(x, n - 1, n - 1, n) == sum;
}

static int checkSolution(const char* model, int size, const BenchResult* r) {
  if (r->solutions == 0) return 1;
  if (strncmp(model, "queens", 6) == 0) return checkQueens(r, size);
  if (strcmp(model, "sendmore") == 0) return checkSendMore(r);
  if (strncmp(model, "golomb", 6) == 0) return checkGolomb(r, size);
  if (strcmp(model, "magic") == 0) return checkMagic(r, size);
  if (benchIsScheduling(model)) return benchCheckSchedule(model, size, r);
  return 0;
}

/* --- the answer column: comparable between the two sides ---------------- */

static void formatAnswer(const char* model, const BenchResult* r, char* out,
                         size_t room) {
  unsigned h = solutionHash(r);
  if (r->solutions == 0)
    snprintf(out, room, "none");
  else if (strcmp(model, "queens-all") == 0 || strcmp(model, "sendmore") == 0)
    snprintf(out, room, "%lld sol #%08x", r->solutions, h);
  else if (strncmp(model, "golomb", 6) == 0)
    snprintf(out, room, "len %lld #%08x", r->cost, h);
  else if (benchIsScheduling(model))
    snprintf(out, room, "makespan %lld", r->cost);
  else
    snprintf(out, room, "found #%08x", h);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODEL SIZE\n", argv[0]);
    return 2;
  }
  const char* model = argv[1];
  int size = atoi(argv[2]);
  /* A variant ("golomb+bnd") is checked and reported as its base model. */
  char base[64];
  snprintf(base, sizeof base, "%.*s", (int)strcspn(model, "+"), model);
  static BenchResult result;
  double start = nowMs();
  int status = benchRun(model, size, &result);
  double elapsed = nowMs() - start;
  if (status != 0) {
    fprintf(stderr, "%s: model %s %d %s\n", benchSide(), model, size,
            status == -1 ? "not available" : "could not be built");
    return 2;
  }
  if (!checkSolution(base, size, &result)) {
    fprintf(stderr, "%s: model %s %d: the reported solution is wrong\n",
            benchSide(), model, size);
    return 1;
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  char answer[64];
  formatAnswer(base, &result, answer, sizeof answer);
  printf("side=%s\tmodel=%s\tsize=%d\tanswer=%s\tcp=%lld\tfails=%lld\t"
         "ms=%.3f\trss_kb=%ld\n",
         benchSide(), model, size, answer, result.choicePoints, result.fails,
         elapsed, usage.ru_maxrss);
  return 0;
}
