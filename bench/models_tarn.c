/*
 * models_tarn.c - the benchmark models built on Tarn's C interface.
 *
 * Every model here has a twin in models_gecode.cpp with the same variables in
 * the same order, the same propagation strength and the same search: values
 * are tried one at a time in ascending order, each in the state of the choice
 * point, which is what Tarn's depth-first drivers do.
 */
#include <stdlib.h>
#include <string.h>

#include "assign_data.h"
#include "bench_common.h"
#include "bench_sched.h"
#include "tarn.h"

/* The result the solution callbacks write to; set by benchRun. */
static BenchResult* current;

static void keepSolution(CSint** vars, int size) {
  int n = size < BENCH_MAX_VALUES ? size : BENCH_MAX_VALUES;
  for (int i = 0; i < n; i++) current->solution[i] = cs_getValue(vars[i]);
  current->valueCount = n;
}

/* cs_findAll report: count every solution, keep the first. */
static void countSolution(CSint** vars, int size) {
  if (current->solutions == 0) keepSolution(vars, size);
  current->solutions++;
}

/* cs_minimize report: every call improves on the one before, so the last one
 * kept is the optimum. */
static void keepImproved(CSint** vars, int size, CSint* cost) {
  keepSolution(vars, size);
  current->cost = cs_getMin(cost);
  current->solutions++;
}

static void readCounters(BenchResult* r) {
  r->choicePoints = cs_getNbChoicePoints();
  r->fails = cs_getNbFails();
}

/* First-solution search: the solution is read while it is in place. */
static void searchFirst(CSint** vars, int size, CSfindFreeVar select) {
  if (cs_search(vars, size, select)) {
    keepSolution(vars, size);
    current->solutions = 1;
  }
  readCounters(current);
}

/* --- N-queens: x[i] is the row of the queen in column i ------------------ */

/* vars holds 3n pointers: the queens, then x[i] + i, then x[i] - i. The
 * arrays must outlive the constraints, which reference them. */
static CSbool postQueens(CSint** vars, int n) {
  CSint** x = vars;
  CSint** up = vars + n;
  CSint** down = vars + 2 * n;
  for (int i = 0; i < n; i++) {
    x[i] = cs_createCSint(0, n - 1);
    if (!x[i]) return 0;
  }
  for (int i = 0; i < n; i++) {
    up[i] = cs_Add(x[i], CSINT(i));
    down[i] = cs_Add(x[i], CSINT(-i));
    if (!up[i] || !down[i]) return 0;
  }
  return cs_AllNeq(x, n) && cs_AllNeq(up, n) && cs_AllNeq(down, n);
}

enum QueensSearch {
  QUEENS_ALL,
  QUEENS_FIRST,
  QUEENS_FIRST_FF,
  QUEENS_RESTART,
  QUEENS_LEARN,
  QUEENS_POST_ONLY
};

/* The first variable with more than one value, by index. */
static int firstFreeIndex(CSint** vars, int size) {
  for (int i = 0; i < size; i++) {
    if (cs_getMin(vars[i]) < cs_getMax(vars[i])) return i;
  }
  return -1;
}

/* The Luby sequence 1, 1, 2, 1, 1, 2, 4, ... times 10. */
static int lubyTimesTen(void* state) {
  int i = ++*(int*)state;
  for (;;) {
    int k = 1;
    while ((1 << k) - 1 < i) k++;
    if ((1 << k) - 1 == i) return 10 * (1 << (k - 1));
    i -= (1 << (k - 1)) - 1;
  }
}

/* Restart search in input order, ascending values, runs cut off by the Luby
 * schedule, no-goods learned from every cut-off run. */
static void searchRestarts(CSint** vars, int n) {
  CSvalueSelector** selectors = malloc((size_t)n * sizeof *selectors);
  CSnoGoodSet* learned = cs_createNoGoodSet(vars, n, NULL, 0, NULL, NULL);
  if (selectors && learned) {
    for (int i = 0; i < n; i++) selectors[i] = cs_getValueSelector(VS_MIN_TO_MAX);
    int run = 0;
    if (cs_searchValueSelectorRestartNG(vars, selectors, n, firstFreeIndex,
                                        lubyTimesTen, &run, 0, learned, NULL)) {
      keepSolution(vars, n);
      current->solutions = 1;
    }
    readCounters(current);
  }
  free(selectors);
}

/* The learning options of the "+learn" variants: dom/wdeg, Luby restarts
 * of 50 failures a unit, no-goods from every cut-off run. */
static CSlearningOptions learningOptions(CSnoGoodSet* noGoods, int maxFails) {
  CSlearningOptions o = {CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 50, 0.0, maxFails,
                         noGoods, NULL};
  return o;
}

/* First solution by the learning search. */
static void searchLearning(CSint** vars, int n) {
  CSnoGoodSet* learned = cs_createNoGoodSet(vars, n, NULL, 0, NULL, NULL);
  CSlearningOptions o = learningOptions(learned, 0);
  if (learned && cs_searchLearning(vars, n, &o)) {
    keepSolution(vars, n);
    current->solutions = 1;
  }
  readCounters(current);
}

static int runQueens(int n, enum QueensSearch search) {
  CSint** vars = malloc(3 * (size_t)n * sizeof *vars);
  if (!vars) return -2;
  cs_init();
  if (postQueens(vars, n) && search != QUEENS_POST_ONLY) {
    if (search == QUEENS_RESTART) {
      searchRestarts(vars, n);
    } else if (search == QUEENS_LEARN) {
      searchLearning(vars, n);
    } else if (search == QUEENS_ALL) {
      cs_findAll(vars, n, cs_findFreeVar, countSolution);
      readCounters(current);
    } else {
      searchFirst(vars, n, search == QUEENS_FIRST ? cs_findFreeVar
                                                  : cs_findFreeVarNbElements);
    }
  }
  cs_end();
  free(vars);
  return 0;
}

/* --- SEND + MORE = MONEY ------------------------------------------------- */

/* Letters in the order S E N D M O R Y. The equation is folded into one
 * weighted sum equal to 0. */
static int coefficients[8] = {1000, 91, -90, 1, -9000, -900, 10, -1};

static int runSendMore(void) {
  CSint* letters[8];
  cs_init();
  CSbool ok = 1;
  for (int i = 0; i < 8 && ok; i++) {
    letters[i] = cs_createCSint(0, 9);
    ok = letters[i] != NULL;
  }
  ok = ok && cs_NEQ(letters[0], 0) && cs_NEQ(letters[4], 0) &&
       cs_AllNeq(letters, 8);
  CSint* total = ok ? cs_ScalProd(letters, coefficients, 8) : NULL;
  if (total && cs_EQ(total, 0)) {
    cs_findAll(letters, 8, cs_findFreeVar, countSolution);
    readCounters(current);
  }
  cs_end();
  return 0;
}

/* --- Golomb ruler: n marks, every difference distinct, shortest ruler ---- */

/* The difference later - earlier. cs_Sub also carries a removed value over
 * to the other side while the third variable is fixed. With room for a pair
 * of terms (which the constraint references), the difference is a weighted
 * sum instead, which narrows bounds only, like the reference model's linear
 * relation: the "golomb+bnd" variant, which shows what that carrying saves. */
static int differenceSigns[2] = {1, -1};

static CSint* difference(CSint* later, CSint* earlier, CSint** pair) {
  if (!pair) return cs_Sub(later, earlier);
  pair[0] = later;
  pair[1] = earlier;
  return cs_ScalProd(pair, differenceSigns, 2);
}

/* pairs: NULL, or room for 2 terms per difference. */
static CSbool postGolomb(CSint** marks, CSint** diffs, CSint** pairs, int n) {
  marks[0] = cs_createCSint(0, 0);
  for (int i = 1; i < n; i++) marks[i] = cs_createCSint(0, n * n);
  for (int i = 0; i < n; i++)
    if (!marks[i]) return 0;
  for (int i = 0; i + 1 < n; i++)
    if (!cs_Lt(marks[i], marks[i + 1])) return 0;
  int k = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++, k++) {
      diffs[k] = difference(marks[j], marks[i], pairs ? pairs + 2 * k : NULL);
      if (!diffs[k]) return 0;
    }
  /* d(0,1) < d(n-2,n-1) removes the mirror image of every ruler. */
  return cs_AllNeq(diffs, k) && cs_Lt(diffs[0], diffs[k - 1]);
}

enum GolombVariant { GOLOMB_PLAIN, GOLOMB_BOUNDS, GOLOMB_LEARN };

static void minimizeLearning(CSint** vars, int n, CSint* cost) {
  CSnoGoodSet* learned = cs_createNoGoodSet(vars, n, NULL, 0, NULL, NULL);
  CSlearningOptions o = learningOptions(learned, 0);
  if (learned) cs_minimizeLearning(vars, n, cost, keepImproved, &o);
}

static int runGolomb(int n, enum GolombVariant variant) {
  if (n < 3) return -2;
  int pairs = n * (n - 1) / 2;
  CSint** vars = malloc((size_t)(n + 3 * pairs) * sizeof *vars);
  if (!vars) return -2;
  cs_init();
  CSint** terms = variant == GOLOMB_BOUNDS ? vars + n + pairs : NULL;
  if (postGolomb(vars, vars + n, terms, n)) {
    if (variant == GOLOMB_LEARN)
      minimizeLearning(vars, n, vars[n - 1]);
    else
      cs_minimize(vars, n, cs_findFreeVar, vars[n - 1], keepImproved);
    readCounters(current);
  }
  cs_end();
  free(vars);
  return 0;
}

/* --- Magic square of order n: rows, columns and diagonals sum alike ------ */

/* vars holds n*n cells, row by row, then (2n + 2) lines of n cells each,
 * which the sums reference. */
static CSbool postLine(CSint** line, int n, int sum) {
  CSint* total = cs_Sigma(line, n);
  return total && cs_EQ(total, sum);
}

static CSbool postMagic(CSint** vars, int n) {
  int cells = n * n;
  int sum = n * (cells + 1) / 2;
  CSint** x = vars;
  for (int i = 0; i < cells; i++) {
    x[i] = cs_createCSint(1, cells);
    if (!x[i]) return 0;
  }
  if (!cs_AllNeq(x, cells)) return 0;
  CSint** lines = vars + cells;
  for (int r = 0; r < n; r++, lines += n) {
    for (int c = 0; c < n; c++) lines[c] = x[r * n + c];
    if (!postLine(lines, n, sum)) return 0;
  }
  for (int c = 0; c < n; c++, lines += n) {
    for (int r = 0; r < n; r++) lines[r] = x[r * n + c];
    if (!postLine(lines, n, sum)) return 0;
  }
  for (int i = 0; i < n; i++) lines[i] = x[i * n + i];
  if (!postLine(lines, n, sum)) return 0;
  lines += n;
  for (int i = 0; i < n; i++) lines[i] = x[i * n + n - 1 - i];
  return postLine(lines, n, sum);
}

static int runMagic(int n) {
  if (n < 1) return -2;
  int cells = n * n;
  CSint** vars = malloc((size_t)(cells + (2 * n + 2) * n) * sizeof *vars);
  if (!vars) return -2;
  cs_init();
  if (postMagic(vars, n)) searchFirst(vars, cells, cs_findFreeVarNbElements);
  cs_end();
  free(vars);
  return 0;
}

int benchRun(const char* model, int size, BenchResult* result) {
  memset(result, 0, sizeof *result);
  result->cost = -1;
  current = result;
  if (benchIsScheduling(model)) return benchRunScheduling(model, size, result);
  if (strcmp(model, "queens-all") == 0) return runQueens(size, QUEENS_ALL);
  if (strcmp(model, "queens-first") == 0) return runQueens(size, QUEENS_FIRST);
  if (strcmp(model, "queens-ff") == 0) return runQueens(size, QUEENS_FIRST_FF);
  if (strcmp(model, "queens-restart") == 0) return runQueens(size, QUEENS_RESTART);
  if (strcmp(model, "queens+learn") == 0) return runQueens(size, QUEENS_LEARN);
  if (strcmp(model, "queens-post") == 0) return runQueens(size, QUEENS_POST_ONLY);
  if (strcmp(model, "sendmore") == 0) return runSendMore();
  if (strcmp(model, "golomb") == 0) return runGolomb(size, GOLOMB_PLAIN);
  if (strcmp(model, "golomb+bnd") == 0) return runGolomb(size, GOLOMB_BOUNDS);
  if (strcmp(model, "golomb+learn") == 0) return runGolomb(size, GOLOMB_LEARN);
  if (strcmp(model, "magic") == 0) return runMagic(size);
  if (strcmp(model, "assign") == 0) return benchAssign(size, result);
  return -1;
}

const char* benchSide(void) { return "tarn"; }
