/*
 * roster - three nurses over a week of seven days, each day off (0), on
 * the day shift (1) or on the night shift (2). Each nurse's week follows the
 * shift rules, written as an automaton:
 *   - at least one day off in any four days (no more than three working
 *     days in a row);
 *   - no more than two night shifts in a row;
 *   - no day shift right after a night shift.
 * Every day has exactly one nurse on nights and at least one on days.
 * Counts the rosters.
 */
#include <stdio.h>

#include "tarn.h"

#define NURSES 3
#define DAYS 7
#define SHIFTS 3

/* State (w, n) = (working days in a row 0..3, nights in a row 0..2), number
 * w * 3 + n; every state accepts. */
#define STATES 12

static int transitions[STATES * SHIFTS];
static int finals[STATES];

static int state(int w, int n) { return w * 3 + n; }

static void buildRules(void) {
  for (int w = 0; w <= 3; ++w)
    for (int n = 0; n <= 2; ++n) {
      int* row = &transitions[state(w, n) * SHIFTS];
      row[0] = state(0, 0);
      row[1] = w < 3 && n == 0 ? state(w + 1, 0) : -1;
      row[2] = w < 3 && n < 2 ? state(w + 1, n + 1) : -1;
      finals[state(w, n)] = state(w, n);
    }
}

/* shift[nurse][day], and the same variables day by day; kept by the
 * constraints while they can wake. */
static CSint* shift[NURSES][DAYS];
static CSint* onDay[DAYS][NURSES];
static CSint* all[NURSES * DAYS];

static CSbool buildModel(void) {
  buildRules();
  CSbool ok = 1;
  for (int p = 0; ok && p < NURSES; ++p) {
    for (int d = 0; ok && d < DAYS; ++d) {
      ok = (shift[p][d] = cs_createCSint(0, SHIFTS - 1)) != NULL;
      onDay[d][p] = all[p * DAYS + d] = shift[p][d];
    }
    ok = ok && cs_Regular(shift[p], DAYS, transitions, STATES, SHIFTS, state(0, 0), finals, STATES);
  }
  for (int d = 0; ok && d < DAYS; ++d) {
    CSint* nights = CSINT(1);
    CSint* days = cs_createCSint(1, NURSES);
    ok = nights && days && cs_OccurConstraints(nights, 2, onDay[d], NURSES) &&
         cs_OccurConstraints(days, 1, onDay[d], NURSES);
  }
  return ok;
}

static long rosters = 0;

static void countRoster(CSint** vars, int size) {
  (void)vars;
  (void)size;
  if (++rosters > 1) return;
  printf("first roster:\n");
  for (int p = 0; p < NURSES; ++p) {
    printf("  nurse %d:", p);
    for (int d = 0; d < DAYS; ++d) printf(" %c", "-DN"[cs_getValue(shift[p][d])]);
    printf("\n");
  }
}

int main(void) {
  cs_init();
  if (buildModel()) cs_findAll(all, NURSES * DAYS, cs_findFreeVar, countRoster);
  printf("rosters: %ld\n", rosters);
  cs_end();
  return 0;
}
