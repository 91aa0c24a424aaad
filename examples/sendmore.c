/*
 * sendmore - the cryptarithm SEND + MORE = MONEY: give each letter its own
 * digit, with no leading zero, so that the sum is right. Every solution is
 * enumerated; there is exactly one.
 */
#include <stdio.h>

#include "tarn.h"

#define LETTERS 8

enum { S, E, N, D, M, O, R, Y };

static const char* const letterNames[LETTERS] = {"S", "E", "N", "D",
                                                 "M", "O", "R", "Y"};

/* SEND + MORE - MONEY = 0 with the place values of each letter gathered:
 * S: 1000, E: 100 + 1 - 10, N: 10 - 100, D: 1, M: 1000 - 10000,
 * O: 100 - 1000, R: 10, Y: -1. The constraint references this array. */
static int coefficients[LETTERS] = {1000, 91, -90, 1, -9000, -900, 10, -1};

/* Creates one named digit per letter in letters and posts the puzzle.
 * Returns 0 when the model is inconsistent or cannot be built. */
static CSbool sendMoreModel(CSint* letters[LETTERS]) {
  for (int i = 0; i < LETTERS; ++i)
    letters[i] = cs_createNamedCSint(0, 9, letterNames[i]);
  CSint* balance = cs_ScalProd(letters, coefficients, LETTERS);
  return balance && cs_EQ(balance, 0) && cs_NEQ(letters[S], 0) &&
         cs_NEQ(letters[M], 0) && cs_AllNeq(letters, LETTERS);
}

static int solutionCount;

/* The value of the word spelled by the given letters. */
static int word(CSint** letters, const int* spelling, int length) {
  int value = 0;
  for (int i = 0; i < length; ++i)
    value = 10 * value + cs_getValue(letters[spelling[i]]);
  return value;
}

static void printSolution(CSint** letters, int size) {
  static const int send[] = {S, E, N, D};
  static const int more[] = {M, O, R, E};
  static const int money[] = {M, O, N, E, Y};
  ++solutionCount;
  cs_printf("%A\n", letters, size);
  cs_printf("%d + %d = %d\n", word(letters, send, 4), word(letters, more, 4),
            word(letters, money, 5));
}

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  cs_init();
  CSint* letters[LETTERS];
  if (sendMoreModel(letters))
    cs_findAll(letters, LETTERS, cs_findFreeVarNbElements, printSolution);
  cs_printf("solutions: %d\n", solutionCount);
  cs_printStats();
  cs_end();
  return 0;
}
