// Depth-first labelling over the context stack: at each choice level one
// context is saved, the chosen variable is fixed with cs_EQ, and after a
// failed subtree the context is restored so that the next value is tried in
// the unchanged state of the choice point. Nothing is removed from a domain
// between two values and nothing is allocated per node, except the bitmap of
// untried values of the scored searches. A level that has tried its last
// value restores its own context rather than saving a fresh one only to drop
// it: either way state and level are then exactly as on entry. The levels
// live on an explicit stack, not the C stack, so the depth is bounded by
// memory alone; every driver makes the calls, counts and context moves of
// the recursion it replaces, in the same order.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "core/contract.h"
#include "core/domain.h"
#include "core/solver.h"
#include "dfs.h"

namespace tarn {
namespace {

inline bool limitReached(int32_t maxFails) {
  return maxFails > 0 && g.nbFails >= maxFails;
}

// A bitmap over a plain interval says nothing; dropping it spares the value
// loop a bit test per value.
inline const DomainBits* holesOf(const CSint* x) {
  if (!x->bits) return nullptr;
  return x->nbElements == spanOf(x->min, x->max) ? nullptr : x->bits;
}

// The scored searches choose no value in a pass whose untried values all
// score INT32_MAX; they then attempt lo - 1, outside the domain, whose cs_EQ
// fails and changes nothing. Below INT32_MIN there is no such value to pass
// to cs_EQ, so that attempt fails directly.
inline bool fixTo(CSint* x, int64_t value) {
  return value >= INT32_MIN && cs_EQ(x, static_cast<int32_t>(value));
}

// The untried value of lo..hi with the smallest score, the smallest value
// among equal scores; lo - 1 when every untried value scores INT32_MAX.
template <typename Score>
int64_t bestUntried(const DomainBits* untried, const DomainBits* holes,
                    int32_t lo, int32_t hi, Score score) {
  int best = INT32_MAX;
  int64_t bestValue = int64_t{lo} - 1;
  for (int32_t v = lo;; ++v) {
    if (bitPresent(untried, v) && (!holes || bitPresent(holes, v))) {
      int s = score(v);
      if (s < best) {
        best = s;
        bestValue = v;
      }
    }
    if (v == hi) return bestValue;
  }
}

// A level of the plain and findAll drivers.
struct ValueLevel {
  ValueLevel* parent;         // the level below, or null at the root
  CSint* x;                   // the variable of the choice point
  const DomainBits* holes;    // x's bitmap when it has holes, or null
  int32_t value;              // the value attempted last
  int32_t hi;                 // x's largest value at the choice point
  int32_t from;               // where the first-free scan of the next level starts
};

// The next variable to branch on. The built-in first-free selection knows
// that every variable before the one chosen at the level below is fixed, so
// it scans from there: linear over a whole descent. A host's selection gets
// the whole array.
CSint* selectFree(CSint** vars, int size, CSfindFreeVar findFreeVar,
                  const ValueLevel* below, int32_t& from) {
  if (findFreeVar != cs_findFreeVar) return findFreeVar(vars, size);
  for (from = below ? below->from : 0; from < size; ++from) {
    if (vars[from]->min < vars[from]->max) return vars[from];
  }
  return nullptr;
}

// Opens a level on x: false when no record or no context could be had.
bool openValueLevel(ValueLevel*& top, CSint* x, int32_t from) {
  ValueLevel* level = pushLevel(top);
  if (!level) return false;
  if (!saveChoicePoint()) {
    popLevel(level);
    return false;
  }
  *level = ValueLevel{top, x, holesOf(x), x->min, x->max, from};
  top = level;
  return true;
}

// The value of top to attempt now: its first value when it was just opened,
// the next one otherwise.
int32_t nextValue(ValueLevel* top, bool first) {
  int32_t v = top->value;
  if (!first) ++v;
  if (top->holes) {
    if (!bitPresent(top->holes, v)) v = scanUp(top->holes, v, top->hi);
  }
  return top->value = v;
}

// What a driver loop does next.
enum class Step {
  Descend,  // select a variable above top and open its level
  Attempt,  // attempt top's current value
  Next,     // top's last value failed, itself or deeper: go on or return
};

// The plain driver and the findAll driver, one loop: a findAll run (found
// not null) reports every solution and goes on; a plain run stops at the
// first. Each step is what the level would do in a recursive driver: a level
// that returns false pops its record, leaving its context as the recursion
// leaves it (restored after its last value; left in place when cancelled or
// at the failure limit), and its parent goes on with Next. Values are tried
// in ascending order; the hole skip cannot pass hi, which is in the domain.
bool valueSearch(CSint** vars, int size, CSfindFreeVar findFreeVar,
                 int32_t maxFails, CSfoundAll found) {
  ValueLevel* top = nullptr;
  Step step = Step::Descend;
  for (;;) {
    if (step == Step::Descend) {
      int32_t from = 0;
      CSint* x = selectFree(vars, size, findFreeVar, top, from);
      if (!x && !found) break;  // a solution: every level returns true
      if (!x) {
        found(vars, size);
        g.solutionFound = 1;
      } else if (openValueLevel(top, x, from)) {
        nextValue(top, true);
        step = Step::Attempt;
        continue;
      }
      if (!top) return false;
      step = Step::Next;
      continue;
    }
    if (step == Step::Next) {
      bool last = top->value == top->hi;
      bool stop = !found && limitReached(maxFails);
      if (stop || last) {
        if (stop) noteStop(CS_SEARCH_FAIL_LIMIT);
        else cs_restoreContext();
        top = popLevel(top);
        if (!top) return false;
        continue;
      }
      cs_restoreAndSaveContext();
      nextValue(top, false);
    }
    g.nbChoicePoints++;
    if (g.nbChoicePoints > g.watch.checkAt && mustStop(openChoiceLevels())) {
      top = popLevel(top);
      if (!top) return false;
      step = Step::Next;
      continue;
    }
    bool fixed = cs_EQ(top->x, top->value);
    if (!fixed) g.nbFails++;
    step = fixed ? Step::Descend : Step::Next;
  }
  while (top) top = popLevel(top);
  return true;
}

// A level of the scored searches.
struct ScoredLevel {
  ScoredLevel* parent;      // the level below, or null at the root
  CSint* x;                 // the variable of the choice point
  DomainBits* untried;      // values not attempted yet, over lo..hi; owned
  const DomainBits* holes;  // x's bitmap when it has holes, or null
  int32_t lo;               // x's bounds at the choice point
  int32_t hi;
  int64_t passesLeft;       // x's size there (what every restore brings
                            // back), less the passes made
  int32_t row;              // the choice's index (criteria) or row (matrix)
  int32_t col;              // the choice's column (matrix)
  int64_t value;            // the value attempted last
};

// Opens a scored level on x: false when no record, no bitmap or no context
// could be had. The untried values span x's bounds, not its creation range.
bool openScoredLevel(ScoredLevel*& top, CSint* x, int32_t row, int32_t col) {
  ScoredLevel* level = pushLevel(top);
  if (!level) return false;
  DomainBits* untried = createDomainBits(x->min, x->max);
  if (!untried) {
    popLevel(level);
    return false;
  }
  const DomainBits* holes = holesOf(x);
  if (!saveChoicePoint()) {
    freeDomainBits(untried);
    popLevel(level);
    return false;
  }
  *level = ScoredLevel{top, x, untried, holes, x->min, x->max, x->nbElements, row, col, 0};
  top = level;
  return true;
}

ScoredLevel* closeScoredLevel(ScoredLevel* level) {
  freeDomainBits(level->untried);
  return popLevel(level);
}

// The criteria and matrix searches, one loop over a choice rule: choose(row,
// col) gives the variable to branch on and its coordinates, or null when
// nothing is left (a solution); score(row, col, value) scores a value. Each
// pass attempts the best untried value in the state of the choice point,
// with the scores asked again; the steps mirror valueSearch's.
template <typename Choose, typename Score>
bool scoredSearch(int32_t maxFails, Choose choose, Score score) {
  ScoredLevel* top = nullptr;
  Step step = Step::Descend;
  for (;;) {
    if (step == Step::Descend) {
      int32_t row = 0, col = 0;
      CSint* x = choose(row, col);
      if (!x) break;
      if (!openScoredLevel(top, x, row, col)) {
        if (!top) return false;
        step = Step::Next;
        continue;
      }
    } else {
      bool last = top->passesLeft == 0;
      bool stop = limitReached(maxFails);
      if (stop || last) {
        if (stop) noteStop(CS_SEARCH_FAIL_LIMIT);
        else cs_restoreContext();
        top = closeScoredLevel(top);
        if (!top) return false;
        continue;
      }
      cs_restoreAndSaveContext();
    }
    ScoredLevel* l = top;
    l->value = bestUntried(l->untried, l->holes, l->lo, l->hi,
                           [&](int32_t v) { return score(l->row, l->col, v); });
    if (l->value >= l->lo && l->value <= l->hi) bitClear(l->untried, static_cast<int32_t>(l->value));
    l->passesLeft--;
    g.nbChoicePoints++;
    if (g.nbChoicePoints > g.watch.checkAt && mustStop(openChoiceLevels())) {
      top = closeScoredLevel(top);
      if (!top) return false;
      step = Step::Next;
      continue;
    }
    bool fixed = fixTo(l->x, l->value);
    if (!fixed) g.nbFails++;
    step = fixed ? Step::Descend : Step::Next;
  }
  while (top) top = closeScoredLevel(top);
  return true;
}

struct CriteriaSearch {
  CSint** vars;                   // the array handed to the selection
  int size;                       // its length
  CSfindFreeVarIndex selectIndex; // index to branch on, negative when done
  CScriteria criteria;            // score of (index, value)
  int32_t maxFails;               // <= 0: no limit
};

bool criteriaSearch(const CriteriaSearch& s) {
  return scoredSearch(
      s.maxFails,
      [&](int32_t& row, int32_t&) -> CSint* {
        row = s.selectIndex(s.vars, s.size);
        return row < 0 ? nullptr : s.vars[row];
      },
      [&](int32_t i, int32_t, int32_t v) { return s.criteria(i, v); });
}

struct MatrixSearch {
  CSint*** matrix;               // one array of CSint pointers per row
  int rows;                      // number of rows
  int cols;                      // handed to the callbacks, never read
  CSfindFreeRow findFreeRow;     // row to label, negative when done
  CSfindFreeCol findFreeCol;     // column in a row, negative when full
  CSmatrixCriteria criteria;     // score of (row, column, value)
  int32_t maxFails;              // <= 0: no limit
};

// A row is asked for a column first; another row is asked for only when
// that row has nothing left.
bool matrixSearch(const MatrixSearch& s) {
  auto choose = [&](int32_t& r, int32_t& j) -> CSint* {
    r = s.findFreeRow(s.matrix, s.rows, s.cols);
    if (r < 0) return nullptr;
    j = s.findFreeCol(r, s.matrix[r], s.cols);
    while (j < 0) {
      r = s.findFreeRow(s.matrix, s.rows, s.cols);
      if (r < 0) return nullptr;
      j = s.findFreeCol(r, s.matrix[r], s.cols);
    }
    return s.matrix[r][j];
  };
  return scoredSearch(s.maxFails, choose, [&](int32_t r, int32_t j, int32_t v) {
    return s.criteria(r, j, v);
  });
}

}  // namespace

bool searchLevel(CSint** vars, int size, CSfindFreeVar findFreeVar,
                 int32_t maxFails) {
  return valueSearch(vars, size, findFreeVar, maxFails, nullptr);
}

// Whether a search may start: the store is not marked failed and the
// arguments are usable. The counters are cleared first either way; a search
// that does not start has its status set here.
bool searchStarts(CSint* const* vars, int size, bool callbacksGiven) {
  resetSearchCounters();
  if (storeKnownFailed()) {
    g.watch.status = CS_SEARCH_COMPLETE;
    return false;
  }
  if (!callbacksGiven)
    raiseMisuse("a search was given a NULL callback or cost, or options it refuses");
  else if (variablesGiven(vars, size))
    return true;
  g.watch.status = CS_SEARCH_REFUSED;
  return false;
}

namespace {

// The solution report of the running cs_findAll. After it returns, the
// contexts that it left open (a nested search that succeeded) are restored,
// so that the enumeration goes on from its own choice point.
CSfoundAll hostFound = nullptr;

void reportSolution(CSint** vars, int size) {
  const int level = g.marks.count;
  const CSfoundAll found = hostFound;
  found(vars, size);
  hostFound = found;  // a cs_findAll inside found replaced it
  if (g.marks.count > level) cs_restoreContextUntil(level + 1);
}

// Rows given, none of them null; the rows' lengths are the callbacks'
// business.
bool rowsGiven(CSint*** matrix, int rows, int cols) {
  if (rows < 0 || cols < 0 || (rows > 0 && !matrix))
    return refused(false, "cs_searchMatrix: a count is negative or the matrix NULL");
  for (int r = 0; r < rows; ++r)
    if (!matrix[r]) return refused(false, "cs_searchMatrix: the matrix holds a NULL row");
  return true;
}

}  // namespace
}  // namespace tarn

using tarn::g;

extern "C" CSbool cs_search(CSint** vars, int size, CSfindFreeVar findFreeVar) {
  return cs_searchFail(vars, size, findFreeVar, 0);
}

extern "C" CSbool cs_searchFail(CSint** vars, int size,
                                CSfindFreeVar findFreeVar, int maxFails) {
  tarn::SearchScope scope;
  if (!tarn::searchStarts(vars, size, findFreeVar)) return 0;
  return scope.end(tarn::searchLevel(vars, size, findFreeVar, maxFails), true);
}

extern "C" CSbool cs_Vsearch(int size, ...) {
  // cs_search checks the variables and the selection.
  tarn::SearchScope scope;
  tarn::resetSearchCounters();
  if (size < 0) return tarn::refused(scope.refuse(), "cs_Vsearch: argument 1 is negative");
  if (tarn::storeKnownFailed()) return scope.end(false, true);
  if (size == 0) return scope.end(true, true);
  CSint** vars = tarn::allocateArray<CSint*>(static_cast<size_t>(size));
  if (!vars) return scope.refuse();
  va_list args;
  va_start(args, size);
  for (int i = 0; i < size; ++i) vars[i] = va_arg(args, CSint*);
  CSfindFreeVar findFreeVar = va_arg(args, CSfindFreeVar);
  va_end(args);
  CSbool solved = cs_search(vars, size, findFreeVar);
  tarn::release(vars);
  return solved;
}

extern "C" CSbool cs_findAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                             CSfoundAll found) {
  tarn::SearchScope scope;
  g.solutionFound = 0;
  if (!tarn::searchStarts(vars, size, findFreeVar && found)) return 0;
  const CSfoundAll outer = tarn::hostFound;
  tarn::hostFound = found;
  tarn::valueSearch(vars, size, findFreeVar, 0, tarn::reportSolution);
  tarn::hostFound = outer;
  return scope.end(g.solutionFound, false);
}

extern "C" CSbool cs_searchCriteria(CSint** vars, int size,
                                    CSfindFreeVarIndex findFreeVarIndex,
                                    CScriteria criteria) {
  return cs_searchCriteriaFail(vars, size, findFreeVarIndex, criteria, 0);
}

extern "C" CSbool cs_searchCriteriaFail(CSint** vars, int size,
                                        CSfindFreeVarIndex findFreeVarIndex,
                                        CScriteria criteria, int maxFails) {
  tarn::SearchScope scope;
  if (!tarn::searchStarts(vars, size, findFreeVarIndex && criteria)) return 0;
  return scope.end(tarn::criteriaSearch(
                       {vars, size, findFreeVarIndex, criteria, maxFails}),
                   true);
}

extern "C" CSbool cs_searchMatrix(CSint*** matrix, int rows, int cols,
                                  CSfindFreeRow findFreeRow,
                                  CSfindFreeCol findFreeCol,
                                  CSmatrixCriteria criteria) {
  return cs_searchMatrixFail(matrix, rows, cols, findFreeRow, findFreeCol,
                             criteria, 0);
}

extern "C" CSbool cs_searchMatrixFail(CSint*** matrix, int rows, int cols,
                                      CSfindFreeRow findFreeRow,
                                      CSfindFreeCol findFreeCol,
                                      CSmatrixCriteria criteria, int maxFails) {
  tarn::SearchScope scope;
  if (!tarn::searchStarts(nullptr, 0, findFreeRow && findFreeCol && criteria))
    return 0;
  if (!tarn::rowsGiven(matrix, rows, cols)) return scope.refuse();
  const tarn::MatrixSearch s{matrix,      rows,     cols,    findFreeRow,
                             findFreeCol, criteria, maxFails};
  return scope.end(tarn::matrixSearch(s), true);
}

// The drivers test the request in their slow check only, so the check is
// made due at once.
extern "C" void cs_cancelSearch(void) {
  g.searchCancelled = 1;
  g.watch.checkAt = -1;
}

namespace {
// The counters run far past what an int holds in a long search.
int saturated(int64_t count) {
  return count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
}
}  // namespace

extern "C" int cs_getNbFails(void) { return saturated(g.nbFails); }

extern "C" int cs_getNbChoicePoints(void) { return saturated(g.nbChoicePoints); }

// "Heap Size" is the number of trail entries reserved so far: a high-water
// mark of the trail, kept until cs_end. Level-0 changes take no entry.
extern "C" void cs_fprintStats(FILE* stream) {
  std::fprintf(stream, "\nNb Fails = %d\n", saturated(g.nbFails));
  std::fprintf(stream, "Nb Choice Points = %d\n", saturated(g.nbChoicePoints));
  std::fprintf(stream, "Heap Size = %d\n",
               g.trail.chunkCount * tarn::kChunkCapacity);
}

extern "C" void cs_printStats(void) { cs_fprintStats(stdout); }
