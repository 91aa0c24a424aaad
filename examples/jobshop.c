/*
 * jobshop [FILE] [--profile PROFILE] - the shortest schedule of a job shop:
 * every job is a
 * sequence of operations, each on its own machine for a given duration; a
 * machine runs one operation at a time, and a job's operations run in order.
 * The makespan (the end of the last operation) is minimised by branch and
 * bound, every improving schedule being reported as it is found.
 *
 * Without FILE, solves Fisher and Thompson's 6 x 6 instance (optimum 55).
 * FILE holds an instance in the common text format: a first line "jobs
 * machines", then one line per job of "machine duration" pairs, one pair per
 * machine, machines numbered from 0. A malformed file is reported with its
 * line number and a non-zero exit status. With --profile the profiler's
 * counts are written to PROFILE at the end.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

#define MAX_SIZE 64 /* jobs and machines */

typedef struct Instance {
  int jobs;
  int machines;
  int machine[MAX_SIZE][MAX_SIZE];  /* [job][step]: the machine of the operation */
  int duration[MAX_SIZE][MAX_SIZE]; /* [job][step]: its duration */
} Instance;

static const int ft06[6][12] = {
    {2, 1, 0, 3, 1, 6, 3, 7, 5, 3, 4, 6},   {1, 8, 2, 5, 4, 10, 5, 10, 0, 10, 3, 4},
    {2, 5, 3, 4, 5, 8, 0, 9, 1, 1, 4, 7},   {1, 5, 0, 5, 2, 5, 3, 3, 4, 8, 5, 9},
    {2, 9, 1, 3, 4, 5, 5, 4, 0, 3, 3, 1},   {1, 3, 3, 3, 5, 9, 0, 10, 4, 4, 2, 1},
};

static void loadFt06(Instance* p) {
  p->jobs = p->machines = 6;
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 6; ++k) {
      p->machine[j][k] = ft06[j][2 * k];
      p->duration[j][k] = ft06[j][2 * k + 1];
    }
}

/* --- the text format ------------------------------------------------------ */

typedef struct Reader {
  const char* path;
  FILE* file;
  int line;        /* number of the line in text */
  char text[4096]; /* the current line */
  char* next;      /* where the next number starts */
} Reader;

static int fail(const Reader* r, const char* what) {
  fprintf(stderr, "jobshop: %s:%d: %s\n", r->path, r->line, what);
  return 0;
}

/* Reads the next line that is not blank; 0 at the end of the file. */
static int nextLine(Reader* r) {
  while (fgets(r->text, sizeof r->text, r->file)) {
    r->line++;
    r->next = r->text;
    if (strspn(r->text, " \t\r\n") != strlen(r->text)) return 1;
  }
  return 0;
}

/* Reads one integer of the current line into value, within [lo, hi]. */
static int number(Reader* r, int lo, int hi, const char* what, int* value) {
  char* end;
  errno = 0;
  long v = strtol(r->next, &end, 10);
  if (end == r->next) return fail(r, what);
  if (errno || v < lo || v > hi) {
    char message[160];
    snprintf(message, sizeof message, "%s out of range (%d to %d)", what, lo, hi);
    return fail(r, message);
  }
  r->next = end;
  *value = (int)v;
  return 1;
}

static int lineEnds(Reader* r) {
  if (strspn(r->next, " \t\r\n") == strlen(r->next)) return 1;
  return fail(r, "unexpected text after the last number");
}

static int readJob(Reader* r, Instance* p, int j) {
  if (!nextLine(r)) {
    r->line++;
    return fail(r, "missing job line");
  }
  int seen[MAX_SIZE] = {0};
  for (int k = 0; k < p->machines; ++k) {
    if (!number(r, 0, p->machines - 1, "expected a machine number", &p->machine[j][k])) return 0;
    if (seen[p->machine[j][k]]++) return fail(r, "a machine appears twice in the job");
    if (!number(r, 0, 1000000, "expected a duration", &p->duration[j][k])) return 0;
  }
  return lineEnds(r);
}

/* Reads an instance; prints the first fault with its line number and
 * returns 0 when the file is malformed. */
static int readInstance(const char* path, Instance* p) {
  Reader r = {path, fopen(path, "r"), 0, "", NULL};
  if (!r.file) {
    fprintf(stderr, "jobshop: cannot open %s\n", path);
    return 0;
  }
  int ok = nextLine(&r);
  if (!ok) {
    r.line++;
    fail(&r, "expected \"jobs machines\"");
  }
  ok = ok && number(&r, 1, MAX_SIZE, "expected the number of jobs", &p->jobs) &&
       number(&r, 1, MAX_SIZE, "expected the number of machines", &p->machines) && lineEnds(&r);
  for (int j = 0; ok && j < p->jobs; ++j) ok = readJob(&r, p, j);
  if (ok && nextLine(&r)) ok = fail(&r, "more job lines than the first line announces");
  fclose(r.file);
  return ok;
}

/* --- the model ------------------------------------------------------------ */

/* Operation starts job by job, then the machines' operations: the resources
 * keep their arrays, so these live until the program ends. */
static CSint* starts[MAX_SIZE * MAX_SIZE];
static CSint* machineStarts[MAX_SIZE][MAX_SIZE];
static CSint* machineLengths[MAX_SIZE][MAX_SIZE];

/* Posts the model; returns the makespan, or NULL when it cannot be built. */
static CSint* buildModel(const Instance* p) {
  int horizon = 0;
  for (int j = 0; j < p->jobs; ++j)
    for (int k = 0; k < p->machines; ++k) horizon += p->duration[j][k];
  CSint* makespan = cs_createCSint(0, horizon);
  int used[MAX_SIZE] = {0};
  CSbool ok = makespan != NULL;
  for (int j = 0; ok && j < p->jobs; ++j) {
    CSint* end = NULL;
    for (int k = 0; ok && k < p->machines; ++k) {
      int d = p->duration[j][k], mc = p->machine[j][k];
      CSint* s = starts[j * p->machines + k] = cs_createCSint(0, horizon - d);
      CSint* length = CSINT(d);
      ok = s && length && (!end || cs_Le(end, s));
      end = ok ? cs_Add(s, length) : NULL;
      ok = end != NULL;
      machineStarts[mc][used[mc]] = s;
      machineLengths[mc][used[mc]++] = length;
    }
    ok = ok && cs_Le(end, makespan);
  }
  for (int mc = 0; ok && mc < p->machines; ++mc)
    ok = cs_Disjunctive(machineStarts[mc], machineLengths[mc], used[mc]);
  return ok ? makespan : NULL;
}

/* The best schedule reported so far: cs_minimize leaves none in place. */
static int bestStarts[MAX_SIZE * MAX_SIZE];
static int bestMakespan = -1;

static void foundSchedule(CSint** vars, int size, CSint* cost) {
  for (int i = 0; i < size; ++i) bestStarts[i] = cs_getValue(vars[i]);
  bestMakespan = cs_getMin(cost);
  printf("schedule of makespan %d\n", bestMakespan);
}

/* Writes the profile when one was asked for, then ends the solver; the exit
 * status. */
static int writeProfile(CSprofiler* profiler, const char* path) {
  int status = 0;
  if (profiler && cs_profilerWriteFile(profiler, path) != 0) {
    fprintf(stderr, "jobshop: cannot write %s\n", path);
    status = 1;
  }
  cs_end();
  return status;
}

int main(int argc, char** argv) {
  static Instance instance;
  const char* file = NULL;
  const char* profilePath = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--profile") == 0 && i + 1 < argc && !profilePath) {
      profilePath = argv[++i];
    } else if (!file && strcmp(argv[i], "--profile") != 0) {
      file = argv[i];
    } else {
      fprintf(stderr, "usage: jobshop [FILE] [--profile PROFILE]\n");
      return 2;
    }
  }
  if (file) {
    if (!readInstance(file, &instance)) return 1;
  } else {
    loadFt06(&instance);
  }
  setvbuf(stdout, NULL, _IONBF, 0);
  cs_init();
  CSprofiler* profiler = profilePath ? cs_createProfiler(0) : NULL;
  cs_setProfilerExtraFields(profiler, 1);
  cs_enableProfiler(profiler);
  CSint* makespan = buildModel(&instance);
  int ops = instance.jobs * instance.machines;
  if (!makespan || !cs_minimize(starts, ops, cs_findFreeVarMinValue, makespan, foundSchedule)) {
    printf("no schedule\n");
    return writeProfile(profiler, profilePath);
  }
  for (int j = 0; j < instance.jobs; ++j) {
    printf("job %d:", j);
    for (int k = 0; k < instance.machines; ++k)
      printf(" %d@m%d", bestStarts[j * instance.machines + k], instance.machine[j][k]);
    printf("\n");
  }
  printf("makespan: %d\n", bestMakespan);
  return writeProfile(profiler, profilePath);
}
