// A C++ host: the default locator names the function that posted a
// constraint by its demangled name, and each row of a loop names its
// variables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarn.h"

namespace shop {

// Not inlined, and the posting not a tail call (see CMakeLists.txt), so the
// call site found is inside this function.
[[gnu::noinline]] bool post(CSint* first, CSint* second) {
  bool ok = cs_Le(first, second);
  return ok;
}

}  // namespace shop

int main() {
  cs_init();
  CSprofiler* profiler = cs_createProfiler(0);
  cs_setProfilerExtraFields(profiler, 1);
  cs_enableProfiler(profiler);
  CSint* task[3];
  for (int i = 0; i < 3; i++) task[i] = cs_createNamedCSint(0, 9, ("task" + std::to_string(i)).c_str());
  bool ok = shop::post(task[0], task[1]) && shop::post(task[1], task[2]) && cs_GE(task[0], 2);
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  cs_profilerWrite(profiler, out);
  std::fclose(out);
  cs_end();
  std::string profile(text, size);
  std::free(text);
  int failures = ok ? 0 : 1;
  const char* wanted[] = {"\tshop::post(CSint*, CSint*)\tcs_Le\t", "\ttask0, task1\n",
                          "\ttask1, task2\n"};
  for (const char* piece : wanted) {
    if (profile.find(piece) == std::string::npos) {
      std::fprintf(stderr, "locator_host_cxx: no '%s' in the profile\n", piece);
      failures++;
    }
  }
  if (profile.find("_ZN4shop") != std::string::npos) {
    std::fprintf(stderr, "locator_host_cxx: a mangled name in the profile\n");
    failures++;
  }
  if (failures) std::fputs(profile.c_str(), stderr);
  return failures ? 1 : 0;
}
