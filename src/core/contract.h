// The checks at the entry of the exported functions: misused arguments raise
// CS_ERR_MISUSE and give the function's failure result before anything is
// posted, and a posting
// that fails with no saved context marks the store failed. None of this
// runs inside propagation.
#pragma once

#include "solver.h"

namespace tarn {

// Raises CS_ERR_MISUSE saying what variablesGiven refused in vars and n.
// Out of line: only misuse reaches it.
[[gnu::cold]] void refuseVariables(CSint* const* vars, int n);

// True when vars holds n variables: n >= 0 and, for n > 0, a non-null array
// without a null element. An empty array may be null. Otherwise the misuse
// is raised (CS_ERR_MISUSE) and the caller gives its failure result.
inline bool variablesGiven(CSint* const* vars, int n) {
  bool given = n >= 0 && (n == 0 || vars);
  for (int i = 0; given && i < n; i++) given = vars[i] != nullptr;
  if (!given) refuseVariables(vars, n);
  return given;
}

// Raises CS_ERR_MISUSE with message and gives result, the caller's failure
// result: `if (n < 0) return refused(nullptr, "cs_X: argument 1 is negative");`
template <class T>
[[gnu::cold]] T refused(T result, const char* message) {
  raiseMisuse("%s", message);
  return result;
}

// The result of a posting. A failure at level 0 has no context to restore,
// so the store stays inconsistent: it is marked failed, and every later
// search returns 0 until cs_end.
inline CSbool posted(bool ok) {
  if (!ok && g.marks.count == 0) g.storeFailed = 1;
  return ok;
}

}  // namespace tarn
