// Search that learns where to look: the weights and activities that the
// propagation loop and the restores count while g.learning is set (see
// propagate.cpp, trail.cpp), the variable selections
// built on them, and the restart search with phase saving that uses them.
//
// The counts live in the records themselves (Constraint::weight,
// CSint::activity), so that counting needs no allocation and no look-up;
// they are not trailed. Starting afresh walks every variable of the solver
// and its attachments, which reach every live constraint.
#include <cstdint>

#include "core/alloc.h"
#include "core/domain.h"
#include "core/propagate.h"
#include "dfs.h"
#include "limits.h"
#include "nogood.h"
#include "valuesel.h"

namespace tarn {

bool validLearningOptions(const CSlearningOptions* o) {
  if (!o) return false;
  if (o->selection != CS_SELECT_DOM_WDEG && o->selection != CS_SELECT_ACTIVITY)
    return false;
  if (o->restarts < CS_RESTART_NONE || o->restarts > CS_RESTART_LUBY) return false;
  if (o->restarts != CS_RESTART_NONE && o->scale < 1) return false;
  return o->restarts != CS_RESTART_GEOMETRIC || o->factor > 1.0;
}

namespace {

// --- the counts -------------------------------------------------------------

template <typename Visit>
void forEachVariable(Visit visit) {
  for (PoolChunk* chunk = g.variables.first; chunk; chunk = chunk->next) {
    int32_t live = g.variables.count - chunk->base;
    if (live <= 0) return;
    if (live > kChunkCapacity) live = kChunkCapacity;
    CSint* records = static_cast<CSint*>(chunk->records);
    for (int32_t i = 0; i < live; ++i) visit(records[i]);
  }
}

// Weights back to 1, activities to 0, the tie-breaking sequence to the
// seed; then the propagation loop counts.
void startCounting() {
  forEachVariable([](CSint& v) {
    v.activity = 0;
    for (Attachment* at = v.attachments; at; at = at->next)
      at->constraint->weight = 1;
  });
  g.randomState = g.searchSeed;
  g.learning = 1;
  updateEventShift();
}

// splitmix64: small, fast, and the same sequence on every platform.
uint64_t nextRandom() {
  uint64_t z = (g.randomState += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// A no-good set watches every variable of its search alike; its failures
// would add the same amount to every degree and blur the differences.
uint64_t weightedDegree(const CSint* x) {
  uint64_t sum = 0;
  for (const Attachment* at = x->attachments; at; at = at->next) {
    // An attachment to a base stands in for its copy, which counts it.
    if (isNoGoodSet(at->constraint) || (at->flags & kUnorderedOnlyFlag)) continue;
    sum += at->constraint->weight;
  }
  return sum;
}

uint64_t activityMerit(const CSint* x) { return uint64_t{x->activity} + 1; }

// --- the selections -----------------------------------------------------------

using Wide = unsigned __int128;

// The free variable with the smallest ratio of domain size to merit, each of
// k equal candidates kept with probability 1/k; -1 when none is free. The
// ratios are compared by cross-multiplying, exactly; a merit of 0 counts as
// an infinite ratio.
template <typename Merit>
int pickFree(CSint** vars, int size, Merit merit) {
  int best = -1;
  uint64_t bestSize = 0, bestMerit = 0, ties = 0;
  if (!vars) return -1;
  for (int i = 0; i < size; ++i) {
    const CSint* x = vars[i];
    if (!x || x->nbElements <= 1) continue;
    const uint64_t s = static_cast<uint64_t>(x->nbElements), m = merit(x);
    const Wide mine = Wide{s} * bestMerit, theirs = Wide{bestSize} * m;
    if (best >= 0 && mine > theirs) continue;
    if (best >= 0 && mine == theirs && nextRandom() % ++ties != 0) continue;
    if (best < 0 || mine < theirs) ties = 1;
    best = i;
    bestSize = s;
    bestMerit = m;
  }
  return best;
}

int pickBy(int selection, CSint** vars, int size) {
  if (selection == CS_SELECT_ACTIVITY) return pickFree(vars, size, activityMerit);
  return pickFree(vars, size, weightedDegree);
}

// --- restart sequences ----------------------------------------------------------

int32_t capped(double limit) {
  return limit >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
}

// luby(i), i >= 1: 1 1 2 1 1 2 4 1 1 2 1 1 2 4 8 ...
uint64_t luby(uint64_t i) {
  for (;;) {
    int k = 1;
    while ((uint64_t{1} << k) - 1 < i) ++k;
    if (i == (uint64_t{1} << k) - 1) return uint64_t{1} << (k - 1);
    i -= (uint64_t{1} << (k - 1)) - 1;
  }
}

struct Sequence {
  int32_t kind;      // CS_RESTART_*
  int32_t scale;     // the unit of the limits
  double factor;     // geometric growth
  double geometric;  // scale * factor^run, by repeated products (exact
                     // rounding, the same on every platform)
  int64_t run;       // limits given so far
};

int32_t nextLimitOf(Sequence& q) {
  const int64_t k = q.run++;
  switch (q.kind) {
    case CS_RESTART_CONSTANT: return q.scale;
    case CS_RESTART_LINEAR: return capped(double(q.scale) * double(k + 1));
    case CS_RESTART_GEOMETRIC: {
      const int32_t limit = capped(q.geometric);
      if (q.geometric < INT32_MAX) q.geometric *= q.factor;
      return limit;
    }
    case CS_RESTART_LUBY:
      return capped(double(q.scale) * double(luby(static_cast<uint64_t>(k) + 1)));
    default: return 0;  // CS_RESTART_NONE: one run without a limit
  }
}

// --- the search ---------------------------------------------------------------

// A running learning search. Reached by its selection and value selector,
// which the driver calls with the variables only.
struct LearningSearch {
  const CSlearningOptions* options;  // the host's, read during the call
  CSint** vars;                      // the host's array
  int size;                          // its length
  int32_t* phases;                   // per variable, the value last tried
                                     // with "x = v" (its minimum at first)
  CSvalueSelector** selectors;       // size copies of &kPhaseSelector;
                                     // owns the block phases lies in
  Sequence sequence;                 // the runs' limits
  LearningSearch* outer;             // one started in a callback of it
};

LearningSearch* running = nullptr;

// A search started in a callback stopped the counting; the counts are
// taken up again as they stand.
int selectIndex(CSint** vars, int size) {
  g.learning = 1;
  updateEventShift();
  return pickBy(running->options->selection, vars, size);
}

// The scratch word of a phase level: which of "x = v", "x != v" comes next.
constexpr int64_t kNothingTried = INT64_MIN;
constexpr int64_t kBothTried = INT64_MAX;

int64_t readScratch(const void* scratch) {
  return *static_cast<const int64_t*>(scratch);
}

CSbool phaseInit(int, CSint**, int, void* scratch) {
  *static_cast<int64_t*>(scratch) = kNothingTried;
  return 1;
}

// "x = v" with v the saved phase (or the minimum), then "x != v".
CSbool phaseNext(CSvalueSelection* out, int index, CSint** vars, int,
                 void* scratch) {
  const int64_t state = readScratch(scratch);
  if (state == kBothTried) return 0;
  if (state != kNothingTried) {
    *out = CSvalueSelection{VS_NEQ, static_cast<int>(state)};
    *static_cast<int64_t*>(scratch) = kBothTried;
    return 1;
  }
  const CSint* x = vars[index];
  int32_t& phase = running->phases[index];
  if (!domainContains(x, phase)) phase = x->min;
  *out = CSvalueSelection{VS_EQ, phase};
  *static_cast<int64_t*>(scratch) = phase;
  return 1;
}

CSvalueSelector kPhaseSelector = {phaseInit, phaseNext, nullptr};

// Between runs the activities of the search's variables are halved, so that
// what the last runs saw weighs most.
int nextLimit(void* argument) {
  LearningSearch& l = *static_cast<LearningSearch*>(argument);
  if (l.sequence.run > 0 && l.options->selection == CS_SELECT_ACTIVITY) {
    for (int i = 0; i < l.size; ++i) l.vars[i]->activity /= 2;
  }
  return nextLimitOf(l.sequence);
}


// Checks the arguments (clearing the counters), then builds the arrays and
// the level storage and starts counting. False, having built nothing, when
// the search must not start or memory ran out.
bool openSearch(LearningSearch& l, ValueSearch& s, bool callbacksGiven) {
  if (!searchStarts(l.vars, l.size, callbacksGiven)) return false;
  g.watch.status = CS_SEARCH_REFUSED;  // until the search runs
  if (!validLearningOptions(l.options)) return false;
  const std::size_t n = static_cast<std::size_t>(l.size > 0 ? l.size : 1);
  void* block = allocate(n * (sizeof(CSvalueSelector*) + sizeof(int32_t)));
  if (!block) return false;
  l.selectors = static_cast<CSvalueSelector**>(block);
  l.phases = reinterpret_cast<int32_t*>(l.selectors + n);
  for (int i = 0; i < l.size; ++i) {
    l.selectors[i] = &kPhaseSelector;
    l.phases[i] = l.vars[i]->min;
  }
  const CSlearningOptions& o = *l.options;
  l.sequence = Sequence{o.restarts, o.scale, o.factor, double(o.scale), 0};
  s = ValueSearch{l.vars, l.selectors, l.size, selectIndex, notifyOrNone(o.notify),
                  0, o.noGoods, 0, {}, nullptr, false};
  if (!openLevels(s)) {
    release(block);
    return false;
  }
  l.outer = running;
  running = &l;
  startCounting();
  return true;
}

void closeSearch(LearningSearch& l, ValueSearch& s) {
  g.learning = 0;
  updateEventShift();
  running = l.outer;
  releaseNoGoodPath();
  closeLevels(s);
  release(l.selectors);
}

Schedule scheduleOf(LearningSearch& l) {
  return Schedule{nextLimit, &l, l.options->maxFails};
}

// A search that ended on its failure limit says so, not that it explored
// everything.
void noteFailLimit(const LearningSearch& l) {
  const int maxFails = l.options->maxFails;
  if (maxFails > 0 && g.nbFails >= maxFails) noteStop(CS_SEARCH_FAIL_LIMIT);
}

// One pass: the runs from a fresh choice point above the current level.
bool searchPass(LearningSearch& l, ValueSearch& s) {
  const int32_t entry = g.marks.count;
  if (!saveChoicePoint()) return false;
  return restartRuns(s, scheduleOf(l), nextLimit(&l), entry);
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" void cs_setSearchSeed(unsigned int seed) { g.searchSeed = seed; }

extern "C" int cs_findFreeVarIndexDomWdeg(CSint** vars, int size) {
  if (!g.learning) startCounting();
  return pickFree(vars, size, weightedDegree);
}

extern "C" int cs_findFreeVarIndexActivity(CSint** vars, int size) {
  if (!g.learning) startCounting();
  return pickFree(vars, size, activityMerit);
}

extern "C" CSint* cs_findFreeVarDomWdeg(CSint** vars, int size) {
  const int i = cs_findFreeVarIndexDomWdeg(vars, size);
  return i < 0 ? nullptr : vars[i];
}

extern "C" CSint* cs_findFreeVarActivity(CSint** vars, int size) {
  const int i = cs_findFreeVarIndexActivity(vars, size);
  return i < 0 ? nullptr : vars[i];
}

extern "C" long long cs_getWeightedDegree(CSint* x) {
  return x ? static_cast<long long>(weightedDegree(x)) : 0;
}

extern "C" long long cs_getActivity(CSint* x) { return x ? x->activity : 0; }

extern "C" CSbool cs_searchLearning(CSint** vars, int size,
                                    const CSlearningOptions* options) {
  SearchScope scope;
  LearningSearch l{options, vars, size, nullptr, nullptr, {}, nullptr};
  ValueSearch s;
  if (!openSearch(l, s, true)) return 0;
  const bool solved = searchPass(l, s);
  closeSearch(l, s);
  noteFailLimit(l);
  return scope.end(solved, true);
}

// Each pass after a solution starts from the caller's level under one more
// bound; what the earlier passes learnt (counts, phases, no-goods, the
// position in the restart sequence) carries over.
extern "C" CSbool cs_minimizeLearning(CSint** vars, int size, CSint* cost,
                                      CSfoundCost found,
                                      const CSlearningOptions* options) {
  SearchScope scope;
  LearningSearch l{options, vars, size, nullptr, nullptr, {}, nullptr};
  ValueSearch s;
  if (!openSearch(l, s, cost && found)) return 0;
  bool reported = false;
  for (;;) {
    const int32_t entry = g.marks.count;
    if (!searchPass(l, s)) break;
    const int bound = cost->min;  // a free cost counts as its minimum
    found(vars, size, cost);
    reported = true;
    cs_restoreContextUntil(entry + 1);
    // The no-goods were watched in the solution's state, now undone.
    if (s.noGoods) rewatchNoGoods(s.noGoods);
    if (!cs_LT(cost, bound)) break;
  }
  closeSearch(l, s);
  noteFailLimit(l);
  return scope.end(reported, false);
}
