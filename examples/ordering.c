/*
 * ordering - five friends queue for concert tickets; a few clues fix the
 * order. The puzzle is solved without the library's built-in searches: the
 * program labels the variables itself, one value at a time, inside nested
 * contexts, and lets propagation prune after every choice.
 *
 * Positions run from 1 (front of the queue) to 5 (back). The clues:
 *   - everyone stands in a different place;
 *   - Ann stands somewhere ahead of Ben;
 *   - Ben stands no further back than Dee;
 *   - neither Ann nor Cid is at the front;
 *   - Dee is not last.
 * Propagation alone narrows the positions but leaves choices open; the
 * labelling settles them.
 */
#include <stdio.h>

#include "tarn.h"

#define FRIENDS 5

enum { ANN, BEN, CID, DEE, ELI };

static const char* const names[FRIENDS] = {"Ann", "Ben", "Cid", "Dee", "Eli"};

/* Value attempts and failed attempts made by the hand-written labelling
 * (the library's own counters belong to its built-in searches). */
static int attempts;
static int failures;

/* Creates one named position per friend and posts the clues. Returns 0 when
 * the clues already contradict each other. */
static CSbool orderingModel(CSint* pos[FRIENDS]) {
  for (int i = 0; i < FRIENDS; ++i)
    pos[i] = cs_createNamedCSint(1, FRIENDS, names[i]);

  CSbool ok = 1;
  for (int i = 0; i < FRIENDS; ++i)
    for (int j = i + 1; j < FRIENDS; ++j) ok = ok && cs_Neq(pos[i], pos[j]);
  ok = ok && cs_Lt(pos[ANN], pos[BEN]);
  ok = ok && cs_Le(pos[BEN], pos[DEE]);
  ok = ok && cs_NEQ(pos[ANN], 1) && cs_NEQ(pos[CID], 1);
  ok = ok && cs_NEQ(pos[DEE], FRIENDS);
  return ok;
}

/* Prints one solution, friend by friend and then in queue order. */
static void printSolution(CSint* pos[FRIENDS]) {
  cs_printf("solution:\n");
  for (int i = 0; i < FRIENDS; ++i) cs_printf("  %T\n", pos[i]);
  cs_printf("queue:");
  for (int place = 1; place <= FRIENDS; ++place)
    for (int i = 0; i < FRIENDS; ++i)
      if (cs_getValue(pos[i]) == place) cs_printf(" %s", names[i]);
  cs_printf("\n");
}

/* Labels pos[k..] in order, trying the values of each domain from the
 * smallest up. Every value is tried in a context of its own, so restoring it
 * brings back the domains of the choice point exactly. Returns the number of
 * solutions below this point. */
static int label(CSint* pos[FRIENDS], int k) {
  if (k == FRIENDS) {
    printSolution(pos);
    return 1;
  }
  CSint* x = pos[k];
  int solutions = 0;
  int last = cs_getMax(x);
  for (int v = cs_getMin(x); v <= last; v = cs_getNextValue(x, v)) {
    ++attempts;
    cs_saveContext();
    if (cs_EQ(x, v))
      solutions += label(pos, k + 1);
    else
      ++failures;
    cs_restoreContext();
  }
  return solutions;
}

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  cs_init();
  CSint* pos[FRIENDS];
  int solutions = 0;
  if (orderingModel(pos)) {
    cs_printf("after posting the clues:\n  %A\n", pos, FRIENDS);
    solutions = label(pos, 0);
  }
  cs_printf("solutions: %d\n", solutions);
  cs_printf("attempts: %d, failed: %d\n", attempts, failures);
  cs_printStats();
  cs_end();
  return solutions > 0 ? 0 : 1;
}
