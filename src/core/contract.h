// The checks at the entry of the exported functions: misused arguments raise
// CS_ERR_MISUSE and give the function's failure result before anything is
// posted, and a posting that fails with no saved context marks the store
// failed. None of this runs inside propagation.
#pragma once

#include "solver.h"

namespace tarn {

// True when vars holds n variables: n >= 0 and, for n > 0, a non-null array
// without a null element. An empty array may be null. Otherwise the misuse
// is raised (CS_ERR_MISUSE) and the caller gives its failure result. Out of
// line, as it runs at postings and search starts only: inlined, it made
// the searches that call it inline less of the restores.
bool variablesGiven(CSint* const* vars, int n);

// Raises CS_ERR_MISUSE with message and gives result, the caller's failure
// result: `if (n < 0) return refused(nullptr, "cs_X: argument 1 is negative");`
template <class T>
[[gnu::cold]] T refused(T result, const char* message) {
  raiseMisuse("%s", message);
  return result;
}

// The result of a posting. A failure at level 0 has no context to restore,
// so the store stays inconsistent: it is marked failed, and every later
// search returns 0 until cs_end. A failure inside a context marks nothing
// but that context, so that accepting it (which makes it permanent) marks
// the enclosing level failed instead of leaving an inconsistent store
// unmarked.
inline CSbool posted(bool ok) {
  if (!ok) noteFailedPosting();
  return ok;
}

}  // namespace tarn
