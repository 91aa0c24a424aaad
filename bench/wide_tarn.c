/*
 * wide_tarn.c - wide domains and bound cycles: cases whose cost must follow
 * the runs and holes of the domains, not their width, and cycles of bound
 * rules that must not crawl one value per step, and a resource of many
 * fixed tasks whose posting must not grow with the square of their number.
 *
 *   wide_tarn CASE      runs one case; wide_tarn lists them
 *
 * Each case builds its model through the public interface, checks the
 * domains or the answer it must reach, and prints one line of tab-separated
 * key=value fields: the case, ok=1 when the check passed, the wall time in
 * milliseconds, the process's peak resident memory and its peak virtual
 * size in kilobytes. Every
 * case runs in a process of its own, so that the memory is its own.
 * bench/wide.sh runs them all against the limits.
 */
#define _POSIX_C_SOURCE 200809L

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "tarn.h"

/* The process's peak virtual size in kilobytes (VmPeak), or -1: memory
 * reserved and never touched shows here but not in the resident peak. */
static long peakVirtualKb(void) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmPeak:", 7) == 0) kb = strtol(line + 7, NULL, 10);
  fclose(f);
  return kb;
}

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* 1 when x's domain is exactly the n sorted values. */
static int domainIs(CSint* x, const int* values, int n) {
  if (cs_getNbElements(x) != n) return 0;
  int a = cs_getMin(x);
  for (int i = 0; i < n; i++, a = cs_getNextValue(x, a))
    if (a != values[i]) return 0;
  return 1;
}

/* 1 when x's domain is exactly [lo1, hi1] u [lo2, hi2] (lo2 > hi1 + 1). */
static int twoRuns(CSint* x, int lo1, int hi1, int lo2, int hi2) {
  return cs_getMin(x) == lo1 && cs_getMax(x) == hi2 &&
         cs_getNextValue(x, hi1) == lo2 && cs_getPreviousValue(x, lo2) == hi1 &&
         cs_getNbElements(x) == (hi1 - lo1 + 1) + (hi2 - lo2 + 1);
}

static int reifEq(void) {
  int xs[] = {INT_MIN + 1, INT_MAX - 1}, ys[] = {INT_MIN + 2, INT_MAX};
  CSint* x = cs_createCSintFromDomain(xs, 2);
  CSint* y = cs_createCSintFromDomain(ys, 2);
  CSint* b = cs_ReifEq(x, y);
  if (!b || !cs_isInstantiated(b) || cs_getValue(b) != 0) return 0;
  /* Operand events wake the rule again: each must be as cheap. */
  int wide[] = {INT_MIN + 1, 0, INT_MAX - 1}, wider[] = {INT_MIN + 2, 0, INT_MAX};
  CSint* u = cs_createCSintFromDomain(wide, 3);
  CSint* w = cs_createCSintFromDomain(wider, 3);
  CSint* c = cs_ReifEq(u, w);
  if (!c || cs_isInstantiated(c)) return 0;
  for (int i = 0; i < 100; i++) {
    cs_saveContext();
    if (!cs_NEQ(u, 0) || !cs_isInstantiated(c) || cs_getValue(c) != 0) return 0;
    cs_restoreContext();
  }
  return !cs_isInstantiated(c);
}

static int absOf(int lo, int mid, int hi, int zlo, int zhi) {
  int xs[] = {lo, mid, hi};
  CSint* x = cs_createCSintFromDomain(xs, 3);
  CSint* z = cs_Abs(x);
  int zs[] = {zlo, zhi};
  return z && domainIs(z, zs, 2);
}

static int absSmall(void) { return absOf(-100000000, 3, 100000000, 3, 100000000); }

static int absFull(void) { return absOf(-INT_MAX, 0, INT_MAX, 0, INT_MAX); }

static int absGe(void) {
  CSint* x = cs_createCSint(-10000000, 10000000);
  cs_saveContext();
  CSint* z = cs_Abs(x);
  if (!z || !cs_GE(z, 5000000)) return 0;
  if (!twoRuns(x, -10000000, -5000000, 5000000, 10000000)) return 0;
  cs_restoreContext();
  return cs_getNbElements(x) == 20000001;
}

static int varElement(void) {
  CSint* index = cs_createCSint(0, 1);
  CSint* array[] = {CSINT(0), CSINT(1000000000)};
  CSint* r = cs_VarElement(index, array, 2);
  int rs[] = {0, 1000000000};
  return r && domainIs(r, rs, 2);
}

/* The index fixed inside a context: result and the chosen candidate, two
 * runs 10^9 apart, become equal and come back whole. */
static int varElementFixed(void) {
  CSint* index = cs_createCSint(0, 1);
  CSint* wide = cs_createCSint(0, 1000000000);
  CSint* other = cs_createCSint(-1000000000, -999999000);
  if (!cs_NotInInterval(wide, 1000, 999999000)) return 0;
  CSint* array[] = {wide, other};
  CSint* r = cs_VarElement(index, array, 2);
  if (!r || cs_getMin(r) != -1000000000 || cs_getMax(r) != 1000000000 || cs_isIn(r, 5000))
    return 0;
  cs_saveContext();
  if (!cs_EQ(index, 0) || !twoRuns(r, 0, 999, 999999001, 1000000000)) return 0;
  if (!cs_NEQ(r, 7) || cs_isIn(wide, 7)) return 0;
  cs_restoreContext();
  return cs_getMin(r) == -1000000000 && cs_isIn(r, 7) && cs_isIn(wide, 7);
}

static int eqTwo(int hi) {
  CSint* x = cs_createCSint(0, hi);
  int ys[] = {0, hi};
  CSint* y = cs_createCSintFromDomain(ys, 2);
  cs_saveContext();
  if (!cs_Eq(x, y) || !domainIs(x, ys, 2)) return 0;
  cs_restoreContext();
  return cs_getMax(x) == hi && cs_getNextValue(x, 0) == 1 &&
         cs_getPreviousValue(x, hi) == hi - 1 && cs_getNbElements(y) == 2;
}

static int eqSmall(void) { return eqTwo(100000000); }

static int eqFull(void) { return eqTwo(INT_MAX); }

static int inArray(void) {
  CSint* x = cs_createCSint(INT_MIN, INT_MAX);
  int values[] = {INT_MIN, -5, 7, INT_MAX};
  cs_saveContext();
  if (!cs_InArray(x, values, 4) || !domainIs(x, values, 4)) return 0;
  cs_restoreContext();
  return cs_getMin(x) == INT_MIN && cs_getMax(x) == INT_MAX &&
         cs_getNextValue(x, 0) == 1;
}

/* The median selector over nearly the whole 32-bit range with one value
 * gone above the middle: 64 choice points at the root. */
static int median(void) {
  CSint* x = cs_createCSint(INT_MIN + 1, INT_MAX);
  if (!cs_NEQ(x, 12345)) return 0;
  CSvalueSelector* vs = cs_getValueSelector(VS_MEDIAN);
  CSvalueSelection s;
  char scratch[8];
  for (int i = 0; i < 64; i++) {
    cs_saveContext();
    if (!cs_initValueSelector(vs, 0, &x, 1, scratch) ||
        !cs_selectNextValue(&s, vs, 0, &x, 1, scratch))
      return 0;
    if (s.method != VS_EQ || s.value != -1 || !cs_selectValue(x, &s)) return 0;
    cs_restoreContext();
  }
  return cs_getMin(x) == INT_MIN + 1 && cs_getMax(x) == INT_MAX && !cs_isIn(x, 12345) &&
         cs_isIn(x, -1);
}

/* A hole widened 10^8 times at level 0: nothing can be undone. */
static int removals(void) {
  CSint* x = cs_createCSint(0, 300000000);
  for (int a = 100000000; a < 200000000; a++)
    if (!cs_NEQ(x, a)) return 0;
  return twoRuns(x, 0, 99999999, 200000000, 300000000);
}

static int cycle(int lo, int hi) {
  CSint* x = cs_createCSint(lo, hi);
  CSint* y = cs_createCSint(lo, hi);
  cs_saveContext();
  if (!cs_Lt(x, y)) return 0;
  int failed = !cs_Lt(y, x);
  cs_restoreContext();
  return failed && cs_getMin(x) == lo && cs_getMax(y) == hi;
}

static int cycleSmall(void) { return cycle(0, 20000000); }

/* x + 1 < x over 2*10^7 values: the offset and the order close a cycle. */
static int cycleOffset(void) {
  CSint* x = cs_createCSint(0, 20000000);
  CSint* z = cs_Add(x, CSINT(1));
  cs_saveContext();
  int failed = z && !cs_Lt(z, x);
  cs_restoreContext();
  return failed && cs_getMax(x) == 20000000;
}

static int cycleFull(void) { return cycle(INT_MIN, INT_MAX); }

static int subSelf(void) {
  int xs[] = {-2147483646, 0, 2147483646};
  CSint* x = cs_createCSintFromDomain(xs, 3);
  CSint* z = cs_Sub(x, x);
  if (!z || !cs_EQ(x, 2147483646)) return 0;
  if (!cs_isInstantiated(z) || cs_getValue(z) != 0) return 0;
  return 1;
}

static long long foundCount;

static void countFound(CSint** vars, int size) {
  (void)vars;
  (void)size;
  foundCount++;
}

static int subSearch(void) {
  int xs[] = {-2147483646, 0, 2147483646};
  CSint* x = cs_createCSintFromDomain(xs, 3);
  CSint* z = cs_Sub(x, x);
  if (!z) return 0;
  CSint* vars[] = {x, z};
  foundCount = 0;
  return cs_findAll(vars, 2, cs_findFreeVar, countFound) && foundCount == 3;
}

static int vsubRepeated(void) {
  CSint* a = cs_createCSint(0, 100000000);
  CSint* b = cs_createCSint(0, 100000000);
  CSint* z = cs_VSub(3, a, a, b);
  if (!z) return 0;
  /* z = -b: fixing z fixes b, and a stays free. */
  if (!cs_EQ(z, -7) || !cs_isInstantiated(b) || cs_getValue(b) != 7) return 0;
  return cs_getNbElements(a) == 100000001;
}

static int vsubNarrow(void) {
  CSint* a = cs_createCSint(0, 100000000);
  CSint* b = cs_createCSint(0, 100000000);
  CSint* z = cs_VAdd(3, a, a, b);
  if (!z || cs_getMax(z) != 300000000) return 0;
  /* 2a + b <= 5 with b >= 1 and b - 2a >= ... : a cycle through one sum. */
  if (!cs_LE(z, 5) || cs_getMax(a) != 2 || cs_getMax(b) != 5) return 0;
  return 1;
}

/* 64,000 fixed tasks of length 3 starting every 2: two overlap at a time,
 * which a capacity of 2 holds and a capacity of 1 does not. The arrays are
 * kept by the resource. */
#define STAGGERED 64000
static CSint* staggeredStarts[STAGGERED];
static CSint* staggeredLengths[STAGGERED];
static CSint* staggeredHeights[STAGGERED];

static int staggered(void) {
  for (int i = 0; i < STAGGERED; i++) {
    staggeredStarts[i] = CSINT(2 * i);
    staggeredLengths[i] = CSINT(3);
    staggeredHeights[i] = CSINT(1);
  }
  CSint* capacity = cs_createCSint(1, 2);
  if (!cs_Cumulative(staggeredStarts, staggeredLengths, staggeredHeights, STAGGERED, capacity))
    return 0;
  return cs_getMin(capacity) == 2;
}

/* A start that is another task's duration: [x, x + 4) beside [1, 1 + x)
 * has no schedule for x >= 1, which bound rules reach one step at a time. */
static int disjunctiveCycle(void) {
  static CSint* starts[2];
  static CSint* lengths[2];
  CSint* x = cs_createCSint(1, INT_MAX);
  starts[0] = x;
  lengths[0] = CSINT(4);
  starts[1] = CSINT(1);
  lengths[1] = x;
  return !cs_Disjunctive(starts, lengths, 2);
}

/* Element over 100,000 constants with four distinct values: the positions
 * leave one by one, then V is fixed and its positions leave one by one
 * too. Each removal must cost what it removes, not a scan of the positions
 * holding the same value. The array is kept by the constraint. */
#define ELEMENT_N 100000
static int elementValues[ELEMENT_N];

static int elementWide(void) {
  for (int i = 0; i < ELEMENT_N; i++) elementValues[i] = i % 4;
  CSint* index = cs_createCSint(0, ELEMENT_N - 1);
  CSint* v = cs_Element(index, elementValues, ELEMENT_N);
  int all[] = {0, 1, 2, 3};
  if (!v || !domainIs(v, all, 4)) return 0;
  for (int p = 0; p < ELEMENT_N / 2; p++)
    if (!cs_NEQ(index, p)) return 0;
  if (cs_getMin(index) != ELEMENT_N / 2 || !domainIs(v, all, 4)) return 0;
  if (!cs_EQ(v, 1) || cs_getNbElements(index) != ELEMENT_N / 8) return 0;
  int last = ELEMENT_N - 3;
  for (int p = ELEMENT_N / 2 + 1; p < last; p += 4)
    if (!cs_NEQ(index, p) || cs_isInstantiated(index) != (p + 4 == last)) return 0;
  return cs_isInstantiated(index) && cs_getValue(index) == last && !cs_NEQ(index, last);
}

typedef struct Case {
  const char* name;
  int (*run)(void);
} Case;

static const Case kCases[] = {
    {"reifeq", reifEq},       {"abs", absSmall},        {"abs-full", absFull},
    {"abs-ge", absGe},        {"varelement", varElement}, {"varelement-fixed", varElementFixed},
    {"eq", eqSmall},
    {"eq-full", eqFull},      {"inarray", inArray},     {"median", median},
    {"removals", removals},   {"cycle", cycleSmall},    {"cycle-full", cycleFull}, {"cycle-offset", cycleOffset},
    {"sub-self", subSelf},    {"sub-search", subSearch}, {"vsub", vsubRepeated},
    {"vadd", vsubNarrow},     {"staggered", staggered},
    {"disjunctive-cycle", disjunctiveCycle}, {"element-1e5", elementWide},
};

int main(int argc, char** argv) {
  int n = (int)(sizeof kCases / sizeof kCases[0]);
  if (argc != 2) {
    for (int i = 0; i < n; i++) printf("%s\n", kCases[i].name);
    return argc == 1 ? 0 : 2;
  }
  for (int i = 0; i < n; i++) {
    if (strcmp(argv[1], kCases[i].name) != 0) continue;
    cs_init();
    double start = nowMs();
    int ok = kCases[i].run();
    double ms = nowMs() - start;
    long vmKb = peakVirtualKb();
    cs_end();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("case=%s\tok=%d\tms=%.1f\tkb=%ld\tvmkb=%ld\n", argv[1], ok, ms, usage.ru_maxrss,
           vmKb);
    return ok ? 0 : 1;
  }
  fprintf(stderr, "unknown case %s\n", argv[1]);
  return 2;
}
