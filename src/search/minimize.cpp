// Branch and bound with a restart from the root after every solution. Each
// solution is recorded and reported, everything since the optimisation
// started is undone, and the bound "cost better than the cost just found"
// is posted at the caller's level, where it outlives every later restore of
// the optimisation's own context; the next pass then searches under all
// bounds posted so far. Maximising mirrors minimising: the cost of a
// solution is the cost's maximum and the bound is cs_GT.
#include <algorithm>

#include "core/alloc.h"
#include "core/solver.h"
#include "dfs.h"

namespace tarn {
namespace {

// Makes room for the record of an optimisation over size variables; false
// (after CS_ERR_NO_MEM) when memory ran out, the record then being empty.
bool startRecord(int size) {
  BestRecord& r = g.best;
  r.count = 0;
  if (size > r.capacity) {
    release(r.values);
    r.capacity = 0;
    r.values = allocateArray<int32_t>(static_cast<std::size_t>(size));
    if (!r.values) return false;
    r.capacity = size;
  }
  r.count = size;
  return true;
}

void recordSolution(CSint* const* vars, int bound, bool withRecord) {
  g.watch.hasBest = 1;
  g.watch.best = bound;
  if (!withRecord) return;
  BestRecord& r = g.best;
  for (int i = 0; i < r.count; ++i) r.values[i] = vars[i]->min;
  r.cost = bound;
  r.recorded = 1;
}

struct Optimisation {
  CSint** vars;               // the labelled variables
  int size;                   // their number
  CSfindFreeVar findFreeVar;  // the selection of every pass
  CSint* cost;                // the objective
  CSfoundCost found;          // the host's report
  bool maximise;              // false: minimise
};

// The passes: true when at least one solution was reported.
bool optimise(const Optimisation& o, bool withRecord) {
  const int start = g.marks.count;
  if (!searchLevel(o.vars, o.size, o.findFreeVar, 0)) return false;
  do {
    // a free cost counts as its best value
    const int bound = o.maximise ? o.cost->max : o.cost->min;
    recordSolution(o.vars, bound, withRecord);
    o.found(o.vars, o.size, o.cost);
    cs_restoreContextUntil(start);
    if (!(o.maximise ? cs_GT(o.cost, bound) : cs_LT(o.cost, bound))) return true;
  } while (searchLevel(o.vars, o.size, o.findFreeVar, 0));
  return true;
}

CSbool optimisation(const Optimisation& o) {
  SearchScope scope;
  g.best.recorded = 0;
  // once: the counters add up over all passes
  if (!searchStarts(o.vars, o.size, o.findFreeVar && o.cost && o.found))
    return 0;
  const bool withRecord = startRecord(o.size);
  if (!saveChoicePoint()) return scope.refuse();
  return scope.end(optimise(o, withRecord), false);
}

}  // namespace

}  // namespace tarn

extern "C" CSbool cs_minimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                              CSint* cost, CSfoundCost found) {
  return tarn::optimisation({vars, size, findFreeVar, cost, found, false});
}

extern "C" CSbool cs_maximize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                              CSint* cost, CSfoundCost found) {
  return tarn::optimisation({vars, size, findFreeVar, cost, found, true});
}

extern "C" CSbool cs_getBestSolution(int* values, int size, int* cost) {
  const tarn::BestRecord& r = tarn::g.best;
  if (!r.recorded || size < 0 || (size > 0 && !values)) return 0;
  std::copy_n(r.values, std::min(size, r.count), values);
  if (cost) *cost = r.cost;
  return 1;
}
