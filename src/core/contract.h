// The checks at the entry of the exported functions: misused arguments give
// the function's failure result before anything is posted, and a posting
// that fails with no saved context marks the store failed. None of this
// runs inside propagation.
#pragma once

#include "solver.h"

namespace tarn {

// True when vars holds n variables: n >= 0 and, for n > 0, a non-null array
// without a null element. An empty array may be null.
inline bool variablesGiven(CSint* const* vars, int n) {
  if (n < 0 || (n > 0 && !vars)) return false;
  for (int i = 0; i < n; i++)
    if (!vars[i]) return false;
  return true;
}

// The result of a posting. A failure at level 0 has no context to restore,
// so the store stays inconsistent: it is marked failed, and every later
// search returns 0 until cs_end.
inline CSbool posted(bool ok) {
  if (!ok && g.marks.count == 0) g.storeFailed = 1;
  return ok;
}

}  // namespace tarn
