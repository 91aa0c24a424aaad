/*
 * check_solution - reads the output of an example program on standard input
 * and checks the solution it prints, independently of the solver:
 *
 *   check_solution queens N          "placement:" then N columns
 *   check_solution magic N           "square:" then N*N numbers
 *   check_solution golomb N LENGTH   "marks:" then N marks
 *
 * Exits with 0 when the solution is valid, 1 with a message otherwise.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_INPUT (1 << 20)
#define MAX_VALUES 4096

static int fail(const char* what) {
  fprintf(stderr, "invalid solution: %s\n", what);
  return 1;
}

/* Reads count integers that follow the first occurrence of key in text.
 * Returns 0 when the key is missing or the numbers are too few. */
static int readValues(const char* text, const char* key, int* values,
                      int count) {
  const char* p = strstr(text, key);
  if (!p) return 0;
  p += strlen(key);
  for (int i = 0; i < count; ++i) {
    char* end;
    long v = strtol(p, &end, 10);
    if (end == p) return 0;
    values[i] = (int)v;
    p = end;
  }
  return 1;
}

static int checkQueens(const char* text, int n) {
  int col[MAX_VALUES];
  if (n < 1 || n > MAX_VALUES || !readValues(text, "placement:", col, n))
    return fail("no placement of the right size");
  for (int i = 0; i < n; ++i) {
    if (col[i] < 0 || col[i] >= n) return fail("column outside the board");
    for (int j = 0; j < i; ++j)
      if (col[i] == col[j] || abs(col[i] - col[j]) == i - j)
        return fail("two queens attack each other");
  }
  return 0;
}

/* The sum of the n cells of a line starting at first and moving by step. */
static int lineSum(const int* cells, int first, int step, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += cells[first + i * step];
  return sum;
}

static int checkMagic(const char* text, int n) {
  int cells[MAX_VALUES];
  char seen[MAX_VALUES + 1] = {0};
  if (n < 1 || n * n > MAX_VALUES || !readValues(text, "square:", cells, n * n))
    return fail("no square of the right size");
  for (int i = 0; i < n * n; ++i) {
    if (cells[i] < 1 || cells[i] > n * n || seen[cells[i]])
      return fail("the cells are not the numbers 1..N*N");
    seen[cells[i]] = 1;
  }
  int sum = n * (n * n + 1) / 2;
  for (int i = 0; i < n; ++i)
    if (lineSum(cells, i * n, 1, n) != sum || lineSum(cells, i, n, n) != sum)
      return fail("a row or a column has the wrong sum");
  if (lineSum(cells, 0, n + 1, n) != sum ||
      lineSum(cells, n - 1, n - 1, n) != sum)
    return fail("a diagonal has the wrong sum");
  return 0;
}

static int checkGolomb(const char* text, int n, int length) {
  int marks[MAX_VALUES];
  if (n < 2 || n > 64 || !readValues(text, "marks:", marks, n))
    return fail("no ruler of the right size");
  if (marks[0] != 0 || marks[n - 1] != length)
    return fail("the ruler does not run from 0 to the expected length");
  char seen[MAX_VALUES] = {0};
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      int d = marks[j] - marks[i];
      if (d <= 0 || d >= MAX_VALUES || seen[d])
        return fail("two distances are equal or marks are out of order");
      seen[d] = 1;
    }
  return 0;
}

int main(int argc, char** argv) {
  static char text[MAX_INPUT];
  size_t size = fread(text, 1, MAX_INPUT - 1, stdin);
  text[size] = '\0';
  if (argc == 3 && strcmp(argv[1], "queens") == 0)
    return checkQueens(text, atoi(argv[2]));
  if (argc == 3 && strcmp(argv[1], "magic") == 0)
    return checkMagic(text, atoi(argv[2]));
  if (argc == 4 && strcmp(argv[1], "golomb") == 0)
    return checkGolomb(text, atoi(argv[2]), atoi(argv[3]));
  fprintf(stderr,
          "usage: check_solution queens N | magic N | golomb N LENGTH\n");
  return 2;
}
