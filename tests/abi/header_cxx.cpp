// The public header compiled as C++: it must be accepted by a strict
// compiler and give its functions C linkage, or this program does not link.
#include "tarn.h"

#include <cstring>
#include <type_traits>

static_assert(sizeof(CSbool) == 1, "CSbool is one byte");
static_assert(std::is_same<decltype(&cs_Le), CSbool (*)(CSint*, CSint*)>::value,
              "cs_Le keeps its C signature");

int main() {
  return std::strcmp(cs_getVersion(), "3.8.0") == 0 ? 0 : 1;
}
