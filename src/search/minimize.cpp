// Branch and bound with a restart from the root after every solution. Each
// solution is reported, everything since the minimisation started is undone,
// and the bound "cost below the cost just found" is posted at the caller's
// level, where it outlives every later restore of the minimisation's own
// context; the next pass then searches under all bounds posted so far.
#include "core/solver.h"
#include "dfs.h"

extern "C" CSbool cs_minimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                              CSint* cost, CSfoundCost found) {
  // once: the counters add up over all passes
  if (!tarn::searchStarts(vars, size, findFreeVar && cost && found)) return 0;
  if (!tarn::saveChoicePoint()) return 0;
  const int start = tarn::g.marks.count;
  if (!tarn::searchLevel(vars, size, findFreeVar, 0)) return 0;
  do {
    const int bound = cost->min;  // a free cost counts as its minimum
    found(vars, size, cost);
    cs_restoreContextUntil(start);
    if (!cs_LT(cost, bound)) return 1;
  } while (tarn::searchLevel(vars, size, findFreeVar, 0));
  return 1;
}
