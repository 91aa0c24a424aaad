// The public header compiled as C++: it must be accepted by a strict
// compiler and give its functions C linkage, or this program does not link.
#include "tarn.h"

#include <cstring>
#include <type_traits>

static_assert(sizeof(CSbool) == 1, "CSbool is one byte");
static_assert(std::is_same<decltype(&cs_Le), CSbool (*)(CSint*, CSint*)>::value,
              "cs_Le keeps its C signature");

// Constant tables are accepted where the library only reads an array.
static const int kValues[] = {1, 3, 5};
static const int kCoefficients[] = {2, -1};

int main() {
  if (std::strcmp(cs_getVersion(), "3.8.0") != 0) return 1;
  cs_init();
  CSint* v = cs_createCSintFromDomain(kValues, 3);
  CSint* const terms[] = {v, CSINT(4)};
  const bool posted = cs_ScalProd(terms, kCoefficients, 2) && cs_Sigma(terms, 2) &&
                      cs_AllNeq(terms, 2);
  cs_end();
  return posted ? 0 : 1;
}
