/*
 * rcpsp - a small project schedule under two renewable resources: eight
 * activities with durations, precedences and resource demands; at every
 * moment the running activities' demands stay within each resource's
 * capacity. The project's end is minimised by branch and bound.
 */
#include <stdio.h>

#include "tarn.h"

#define TASKS 8
#define RESOURCES 2

static const int duration[TASKS] = {3, 2, 4, 2, 3, 5, 2, 3};
static const int demand[RESOURCES][TASKS] = {{2, 3, 1, 2, 3, 1, 2, 2}, {1, 0, 2, 2, 1, 2, 0, 1}};
static const int capacity[RESOURCES] = {4, 3};
/* (before, after): after starts once before has ended. */
static const int precedence[][2] = {{0, 2}, {0, 3}, {1, 4}, {2, 5}, {3, 5}, {4, 6}, {5, 7}, {6, 7}};

/* Kept by the resources while they can wake. */
static CSint* starts[TASKS];
static CSint* lengths[TASKS];
static CSint* heights[RESOURCES][TASKS];

static CSint* buildModel(void) {
  int horizon = 0;
  for (int i = 0; i < TASKS; ++i) horizon += duration[i];
  CSint* end = cs_createCSint(0, horizon);
  CSint* ends[TASKS];
  CSbool ok = end != NULL;
  for (int i = 0; ok && i < TASKS; ++i) {
    starts[i] = cs_createCSint(0, horizon - duration[i]);
    lengths[i] = CSINT(duration[i]);
    ends[i] = starts[i] && lengths[i] ? cs_Add(starts[i], lengths[i]) : NULL;
    ok = ends[i] && cs_Le(ends[i], end);
    for (int k = 0; ok && k < RESOURCES; ++k) ok = (heights[k][i] = CSINT(demand[k][i])) != NULL;
  }
  int nbPrecedences = (int)(sizeof precedence / sizeof precedence[0]);
  for (int p = 0; ok && p < nbPrecedences; ++p)
    ok = cs_Le(ends[precedence[p][0]], starts[precedence[p][1]]);
  for (int k = 0; ok && k < RESOURCES; ++k) {
    CSint* c = CSINT(capacity[k]);
    ok = c && cs_Cumulative(starts, lengths, heights[k], TASKS, c);
  }
  return ok ? end : NULL;
}

static int bestStarts[TASKS];
static int bestEnd = -1;

static void foundSchedule(CSint** vars, int size, CSint* cost) {
  for (int i = 0; i < size; ++i) bestStarts[i] = cs_getValue(vars[i]);
  bestEnd = cs_getMin(cost);
  printf("schedule ending at %d\n", bestEnd);
}

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  cs_init();
  CSint* end = buildModel();
  if (!end || !cs_minimize(starts, TASKS, cs_findFreeVarMinValue, end, foundSchedule)) {
    printf("no schedule\n");
    cs_end();
    return 0;
  }
  printf("starts:");
  for (int i = 0; i < TASKS; ++i) printf(" %d", bestStarts[i]);
  printf("\nproject end: %d\n", bestEnd);
  cs_end();
  return 0;
}
