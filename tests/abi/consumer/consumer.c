/* Solves x + y = 5 with x < y over 0..3 and prints the first solution. */
#include <tarn.h>

#include <stdio.h>

int main(void) {
  CSint* vars[2];
  CSbool found;
  setvbuf(stdout, NULL, _IONBF, 0);
  cs_init();
  vars[0] = cs_createNamedCSint(0, 3, "x");
  vars[1] = cs_createNamedCSint(0, 3, "y");
  found = cs_Eq(cs_Add(vars[0], vars[1]), CSINT(5)) && cs_Lt(vars[0], vars[1]) &&
          cs_search(vars, 2, cs_findFreeVar);
  if (found) {
    cs_printf("Tarn %s: %A\n", cs_getVersion(), vars, 2);
  }
  cs_end();
  return found ? 0 : 1;
}
