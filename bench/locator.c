/*
 * locator.c - the cost of naming call sites: 100,000 constraints posted from
 * one call site, with the default locator (which keeps the first return
 * address outside the library, and resolves it only when a profiler reads
 * it) and with a locator that returns a fixed text. Each run is a fresh solver; the median of
 * several runs is printed per locator, in nanoseconds per posting.
 *
 *   bench_locator [postings] [runs]
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "tarn.h"

static const char* fixedText(void* argument) {
  (void)argument;
  return "fixed\t0\t0\tfixed";
}

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Posts n constraints x[i % 64] <= y from this one call site; seconds taken. */
static double postMany(int n, int custom) {
  cs_init();
  if (custom) cs_setProfilerLocator("fixed", fixedText, NULL);
  CSint* x[64];
  for (int i = 0; i < 64; i++) x[i] = cs_createCSint(0, 10);
  CSint* y = cs_createCSint(0, 10);
  double start = seconds();
  for (int i = 0; i < n; i++)
    if (!cs_Le(x[i % 64], y)) abort();
  double elapsed = seconds() - start;
  cs_end();
  return elapsed;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 100000;
  int runs = argc > 2 ? atoi(argv[2]) : 5;
  if (n < 1 || runs < 1 || runs > 99) {
    fprintf(stderr, "usage: bench_locator [postings >= 1] [runs 1..99]\n");
    return 2;
  }
  const char* names[2] = {"default locator", "fixed-text locator"};
  double median[2];
  for (int custom = 0; custom < 2; custom++) {
    double times[99];
    for (int r = 0; r < runs; r++) times[r] = postMany(n, custom);
    qsort(times, (size_t)runs, sizeof times[0], compare);
    median[custom] = times[runs / 2];
  }
  printf("%-20s %12s %14s\n", "locator", "postings", "ns/posting");
  for (int custom = 0; custom < 2; custom++)
    printf("%-20s %12d %14.1f\n", names[custom], n, median[custom] * 1e9 / n);
  printf("default / fixed: %.2f\n", median[0] / median[1]);
  return 0;
}
