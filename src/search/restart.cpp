// Restart search with no-goods: value-selector runs cut off by a failure
// limit from a host schedule. A run that is cut off leaves its search path
// behind as no-goods, so that later runs do not explore again what it
// refuted; between runs the state goes back to the entry state and the
// newest no-goods are shortened there.
#include "core/alloc.h"
#include "dfs.h"
#include "nogood.h"
#include "valuesel.h"

namespace tarn {
namespace {

// Where each recorded no-good is assembled, root side first; grown on
// demand and released when the restart search returns.
NoGoodElement* pathBuffer;
int32_t pathCapacity;

bool reservePath(int32_t n) {
  if (pathCapacity >= n) return true;
  release(pathBuffer);
  pathCapacity = 0;
  pathBuffer = allocateArray<NoGoodElement>(static_cast<std::size_t>(n));
  if (!pathBuffer) return false;
  pathCapacity = n;
  return true;
}

NoGoodElement elementOf(const PathNode* node, int32_t method, int32_t value) {
  return NoGoodElement{method, value, node->index};
}

// A node is positive when its level has alternatives left after current.
// Writes the current alternatives of the positive nodes, root first, into
// the path buffer; returns their number.
int32_t fillPositives(const PathNode* deepest) {
  int32_t count = 0;
  for (const PathNode* n = deepest; n; n = n->parent) count += !n->isLast;
  int32_t k = count;
  for (const PathNode* n = deepest; n; n = n->parent) {
    if (!n->isLast)
      pathBuffer[--k] = elementOf(n, n->current->method, n->current->value);
  }
  return count;
}

// Shortens the newest no-goods not yet examined, newest first, until one
// comes out as long as it went in.
void reduceNewest(CSnoGoodSet* set) {
  set->frozen++;
  for (CSnoGood* ng = set->newest; ng; ng = ng->next) {
    if (ng->examined) continue;
    const int32_t count = ng->count;
    reduceNoGood(set->array, ng);
    ng->examined = 1;
    if (ng->count == count) break;
  }
  set->frozen--;
}

// The limit of a run, cut to what the overall limit leaves. A run without a
// limit of its own gets what is left too, so that the overall limit holds.
int32_t runLimit(int32_t limit, const Schedule& schedule) {
  if (schedule.maxFails <= 0) return limit;
  const int64_t left = schedule.maxFails - int64_t{g.nbFails};
  return limit <= 0 || left < limit ? static_cast<int32_t>(left) : limit;
}

}  // namespace

bool restartRuns(ValueSearch& s, const Schedule& schedule, int32_t limit,
                 int32_t entry) {
  const CSsearchNotify* n = s.notify;
  for (;;) {
    s.runFails = 0;
    s.exhaustedAtLimit = false;
    limit = runLimit(limit, schedule);
    s.maxFails = limit;
    if (n->searchStart) n->searchStart(limit, s.vars, s.size, n->userData);
    const bool solved = valueSelectorRun(s);
    if (n->searchEnd)
      n->searchEnd(solved, clampToInt(s.runFails), limit, s.vars, s.size,
                   n->userData);
    if (solved) return true;
    if (schedule.maxFails > 0 && g.nbFails >= schedule.maxFails) return false;
    cs_restoreContextUntil(entry + 1);
    // The run's no-goods were watched in the state where it was cut off,
    // which the restore has undone.
    if (s.noGoods) rewatchNoGoods(s.noGoods);
    // A run that used up its tree with its last failure is not cut off.
    if (limit <= 0 || s.runFails < limit || s.exhaustedAtLimit) return false;
    limit = schedule.nextLimit(schedule.argument);
    if (s.noGoods) reduceNewest(s.noGoods);
    // Every run starts under a context of its own, as the first does. A run
    // that began with a no-good asserting at its root would only meet it at
    // its first decision on that variable, fail there, be cut off and record
    // it again, run after run: the no-goods act first.
    if (!saveChoicePoint()) return false;
    if (s.noGoods && !settleNoGoods(s.noGoods)) {
      cs_restoreContextUntil(entry + 1);
      return false;
    }
  }
}

void releaseNoGoodPath() {
  release(pathBuffer);
  pathBuffer = nullptr;
  pathCapacity = 0;
}

// Three kinds of no-goods, each ordered root first: the current alternatives
// of all positive nodes; for each last node above the lowest positive one,
// the positive alternatives above it and the negation of its own; and for
// the positive node nearest the root with a refuted first alternative, the
// positive alternatives above it and that refuted one. The second kind
// overwrites the buffer only past the prefix that later ones of its kind
// read; the third refills it.
void recordNoGoods(CSnoGoodSet* set, int32_t depth, const PathNode* deepest) {
  if (!reservePath(depth + 1)) return;
  const int32_t positives = fillPositives(deepest);
  if (positives > 0 && !addNoGoodElements(set, pathBuffer, positives)) return;
  int32_t above = positives;  // positive nodes strictly above n
  const PathNode* refuted = nullptr;
  int32_t refutedAbove = 0;
  for (const PathNode* n = deepest; n; n = n->parent) {
    if (!n->isLast) {
      if (n->firstFailed) {
        refuted = n;
        refutedAbove = above - 1;
      }
      --above;
    } else if (above < positives) {
      pathBuffer[above] = elementOf(n, negatedMethod(n->current->method),
                                    n->current->value);
      if (!addNoGoodElements(set, pathBuffer, above + 1)) return;
    }
  }
  if (!refuted) return;
  fillPositives(deepest);
  pathBuffer[refutedAbove] = elementOf(refuted, refuted->firstFailed->method,
                                       refuted->firstFailed->value);
  addNoGoodElements(set, pathBuffer, refutedAbove + 1);
}

}  // namespace tarn

extern "C" CSbool cs_searchValueSelectorRestartNG(
    CSint** vars, CSvalueSelector* const* selectors, int size,
    CSfindFreeVarIndex findFreeVarIndex, CSnextLimit nextLimit,
    void* nextLimitArg, int maxFails, CSnoGoodSet* noGoods,
    CSsearchNotify* notify) {
  using namespace tarn;
  SearchScope scope;
  if (!validValueSearch(vars, selectors, size, findFreeVarIndex)) return 0;
  if (!nextLimit) return scope.refuse();
  ValueSearch s{vars, selectors, size, findFreeVarIndex, notifyOrNone(notify),
                0, noGoods, 0, {}, nullptr, false};
  if (!openLevels(s)) return scope.refuse();
  const int32_t limit = nextLimit(nextLimitArg);
  const int32_t entry = g.marks.count;
  bool solved = false;
  const bool started = saveChoicePoint();
  if (started) {
    resetSearchCounters();
    solved = restartRuns(s, Schedule{nextLimit, nextLimitArg, maxFails}, limit, entry);
  }
  releaseNoGoodPath();
  closeLevels(s);
  if (!started) return scope.refuse();
  if (maxFails > 0 && g.nbFails >= maxFails) noteStop(CS_SEARCH_FAIL_LIMIT);
  return scope.end(solved, true);
}
