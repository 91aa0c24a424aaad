/* Solves x + y = 5 with x < y over 0..3 and prints the first solution. With
 * an argument, also writes the profile of the run to that file, so that the
 * call sites can be checked: they must name this program, also when the
 * library is linked into it statically. */
#include <tarn.h>

#include <stdio.h>

int main(int argc, char** argv) {
  CSint* vars[2];
  CSbool found;
  CSprofiler* profiler;
  setvbuf(stdout, NULL, _IONBF, 0);
  cs_init();
  profiler = cs_createProfiler(0);
  cs_enableProfiler(profiler);
  vars[0] = cs_createNamedCSint(0, 3, "x");
  vars[1] = cs_createNamedCSint(0, 3, "y");
  found = cs_Eq(cs_Add(vars[0], vars[1]), CSINT(5)) && cs_Lt(vars[0], vars[1]) &&
          cs_search(vars, 2, cs_findFreeVar);
  if (found) {
    cs_printf("Tarn %s: %A\n", cs_getVersion(), vars, 2);
  }
  if (argc > 1 && cs_profilerWriteFile(profiler, argv[1]) != 0) found = 0;
  cs_end();
  return found ? 0 : 1;
}
