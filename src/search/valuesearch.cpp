// The value-selector search. A level chooses a variable, asks its selector
// for alternatives one ahead of the one being tried (so the following one is
// produced in the state of the choice point), and tries each under its own
// saved context. The levels live in a pool rather than on the C stack; the
// loop of valueSelectorRun calls the selectors, the callbacks and the
// relations in exactly the order of a recursive descent.
#include <cstddef>

#include "dfs.h"
#include "valuesel.h"

namespace tarn {

// One active choice level.
struct Level {
  PathNode node;                 // first member: a PathNode is its Level
  CSvalueSelection current;      // the alternative being tried
  CSvalueSelection lookahead;    // the one after it, when hasMore
  CSvalueSelection firstFailed;  // storage behind node.firstFailed
  alignas(8) unsigned char scratch[8];  // the selector's own, from init to end
  const CSvalueSelector* vs;     // selectors[node.index]
  int32_t depth;                 // 0 at the root
  int32_t mark;                  // context level saved for current
  bool hasMore;                  // lookahead holds an alternative
  bool limitHit;                 // a failure here made runFails reach the limit
};

namespace {

// How a level's step ends: go one level deeper, or return to the level above.
enum class Step { Descend, Succeed, Fail };

Level* levelOf(PathNode* node) { return reinterpret_cast<Level*>(node); }

bool limitReached(const ValueSearch& s) {
  return s.maxFails > 0 && s.runFails >= s.maxFails;
}

void countFailure(ValueSearch& s) {
  s.runFails++;
  g.nbFails++;
}

// Drops the deepest level; its parent becomes the deepest.
Step popLevel(ValueSearch& s, Step result) {
  s.top = s.top->node.parent ? levelOf(s.top->node.parent) : nullptr;
  poolPop(s.levels);
  return result;
}

// Whether no level of the path up from node has an alternative left.
bool nothingLeft(const PathNode* node) {
  for (; node; node = node->parent)
    if (!node->isLast) return false;
  return true;
}

Step endLevel(ValueSearch& s, Level& l) {
  const CSsearchNotify* n = s.notify;
  const int i = l.node.index;
  if (l.vs->end && !l.vs->end(i, s.vars, s.size, l.scratch))
    return popLevel(s, Step::Fail);
  if (limitReached(s)) {
    if (l.limitHit) s.exhaustedAtLimit = nothingLeft(&l.node);
    if (l.limitHit && s.noGoods) recordNoGoods(s.noGoods, l.depth, &l.node);
    return popLevel(s, Step::Fail);
  }
  if (n->leave) n->leave(l.depth, i, s.vars, s.size, n->userData);
  return popLevel(s, Step::Fail);
}

// Back to the choice point after a failed alternative; false when it was the
// last one.
bool nextAlternative(Level& l) {
  cs_restoreContext();
  if (!l.node.firstFailed) {
    l.firstFailed = l.current;
    l.node.firstFailed = &l.firstFailed;
  }
  l.current = l.lookahead;
  return l.hasMore;
}

// Tries alternatives from current on until one can be applied (descend) or
// the level ends.
Step tryAlternatives(ValueSearch& s, Level& l) {
  const CSsearchNotify* n = s.notify;
  const int i = l.node.index;
  for (;;) {
    l.hasMore = l.vs->next(&l.lookahead, i, s.vars, s.size, l.scratch);
    l.node.isLast = !l.hasMore;
    if (!saveChoicePoint()) return popLevel(s, Step::Fail);
    l.mark = g.marks.count;
    g.nbChoicePoints++;
    if (g.nbChoicePoints > g.watch.checkAt && limitStops(l.depth + 1))
      return popLevel(s, Step::Fail);
    if (n->beforeValueSelection)
      n->beforeValueSelection(l.depth, i, &l.current, s.vars, s.size,
                              n->userData);
    if (g.searchCancelled) {
      noteStop(CS_SEARCH_CANCELLED);
      return popLevel(s, Step::Fail);
    }
    if (applySelection(s.vars[i], l.current)) {
      if (n->afterValueSelection)
        n->afterValueSelection(1, l.depth, i, &l.current, s.vars, s.size,
                               n->userData);
      return Step::Descend;
    }
    countFailure(s);
    if (n->afterValueSelection)
      n->afterValueSelection(0, l.depth, i, &l.current, s.vars, s.size,
                             n->userData);
    if (limitReached(s)) {
      l.limitHit = s.runFails == s.maxFails;
      return endLevel(s, l);
    }
    if (!nextAlternative(l)) return endLevel(s, l);
  }
}

// A new level at depth below parent: a solution when nothing is left, else
// its variable, its selector's init and its first alternative.
Step openLevel(ValueSearch& s, int32_t depth, PathNode* parent) {
  const CSsearchNotify* n = s.notify;
  const int i = s.select(s.vars, s.size);
  if (i < 0) {
    if (!n->found || n->found(depth - 1, s.vars, s.size, n->userData))
      return Step::Succeed;
    countFailure(s);
    return Step::Fail;
  }
  if (i >= s.size) return Step::Fail;
  if (n->enter) n->enter(depth, i, s.vars, s.size, n->userData);
  Level* l = static_cast<Level*>(poolAllocate(s.levels));
  if (!l) return Step::Fail;
  l->node = PathNode{parent, i, &l->current, nullptr, 0};
  l->vs = s.selectors[i];
  l->depth = depth;
  l->limitHit = false;
  s.top = l;
  if (l->vs->init && !l->vs->init(i, s.vars, s.size, l->scratch))
    return popLevel(s, Step::Fail);
  if (!l->vs->next(&l->current, i, s.vars, s.size, l->scratch))
    return endLevel(s, *l);
  return tryAlternatives(s, *l);
}

// The deepest level again, once the level below it has returned. A level
// whose end rejects a solution found below it restores that solution's
// contexts, so that its parent finds its own context on top.
Step resume(ValueSearch& s, Level& l, bool solved) {
  if (solved) {
    if (!l.vs->end || l.vs->end(l.node.index, s.vars, s.size, l.scratch))
      return popLevel(s, Step::Succeed);
    cs_restoreContextUntil(l.mark);
    return popLevel(s, Step::Fail);
  }
  if (limitReached(s)) return endLevel(s, l);
  if (!nextAlternative(l)) return endLevel(s, l);
  return tryAlternatives(s, l);
}

}  // namespace

bool validValueSearch(CSint** vars, CSvalueSelector* const* selectors,
                      int size, CSfindFreeVarIndex select) {
  if (!searchStarts(vars, size, select != nullptr)) return false;
  if (size == 0) return true;
  bool given = selectors != nullptr;
  for (int i = 0; given && i < size; ++i) given = selectors[i] != nullptr;
  if (!given) g.watch.status = CS_SEARCH_REFUSED;
  return given;
}

bool openLevels(ValueSearch& s) {
  s.top = nullptr;
  return poolCreate(s.levels, sizeof(Level));
}

void closeLevels(ValueSearch& s) { poolDestroy(s.levels, nullptr); }

bool valueSelectorRun(ValueSearch& s) {
  Step step = openLevel(s, 0, nullptr);
  for (;;) {
    if (step == Step::Descend) {
      step = openLevel(s, s.top->depth + 1, &s.top->node);
    } else if (!s.top) {
      return step == Step::Succeed;
    } else {
      step = resume(s, *s.top, step == Step::Succeed);
    }
  }
}

}  // namespace tarn

extern "C" CSbool cs_searchValueSelectorFail(CSint** vars,
                                             CSvalueSelector* const* selectors,
                                             int size,
                                             CSfindFreeVarIndex findFreeVarIndex,
                                             int maxFails,
                                             CSsearchNotify* notify) {
  using namespace tarn;
  SearchScope scope;
  if (!validValueSearch(vars, selectors, size, findFreeVarIndex)) return 0;
  ValueSearch s{vars, selectors, size, findFreeVarIndex, notifyOrNone(notify),
                maxFails, nullptr, 0, {}, nullptr, false};
  if (!openLevels(s)) return scope.refuse();
  const CSsearchNotify* n = s.notify;
  resetSearchCounters();
  if (n->searchStart) n->searchStart(maxFails, vars, size, n->userData);
  bool solved = valueSelectorRun(s);
  if (n->searchEnd)
    n->searchEnd(solved, clampToInt(g.nbFails), maxFails, vars, size,
                 n->userData);
  closeLevels(s);
  if (limitReached(s)) noteStop(CS_SEARCH_FAIL_LIMIT);
  return scope.end(solved, true);
}
