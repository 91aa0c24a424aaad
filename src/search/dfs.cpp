// Depth-first labelling over the context stack: at each choice level one
// context is saved, the chosen variable is fixed with cs_EQ, and after a
// failed subtree the context is restored so that the next value is tried in
// the unchanged state of the choice point. Nothing is removed from a domain
// between two values and nothing is allocated per node, except the bitmap of
// untried values of the scored searches. A level that has tried its last
// value restores its own context rather than saving a fresh one only to drop
// it: either way state and level are then exactly as on entry.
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
  int64_t span = int64_t{x->max} - x->min + 1;
  return x->nbElements == span ? nullptr : x->bits;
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

// One choice level of the scored searches: as many passes as x has values,
// each fixing the best untried value in the state of the choice point, with
// scores asked again in every pass. score(v) scores a value; descend() runs
// the next level.
template <typename Score, typename Descend>
bool scoredLevel(CSint* x, int32_t maxFails, Score score, Descend descend) {
  DomainBits* untried = createDomainBits(x->initialMin, x->initialMax);
  if (!untried) return false;
  const int32_t lo = x->min;
  const int32_t hi = x->max;
  const DomainBits* holes = holesOf(x);
  if (!saveChoicePoint()) {
    freeDomainBits(untried);
    return false;
  }
  const int32_t passes = x->nbElements;  // what every restore brings back
  bool solved = false;
  for (int32_t k = 0;; ++k) {
    const int64_t bestValue = bestUntried(untried, holes, lo, hi, score);
    if (bestValue >= untried->base && bestValue <= untried->top) {
      bitClear(untried, static_cast<int32_t>(bestValue));
    }
    g.nbChoicePoints++;
    if (g.searchCancelled) break;
    if (fixTo(x, bestValue)) {
      if (descend()) {
        solved = true;
        break;
      }
    } else {
      g.nbFails++;
    }
    if (limitReached(maxFails)) break;
    if (k + 1 == passes) {
      cs_restoreContext();
      break;
    }
    cs_restoreAndSaveContext();
  }
  freeDomainBits(untried);
  return solved;
}

struct CriteriaSearch {
  CSint** vars;                   // the array handed to the selection
  int size;                       // its length
  CSfindFreeVarIndex selectIndex; // index to branch on, negative when done
  CScriteria criteria;            // score of (index, value)
  int32_t maxFails;               // <= 0: no limit
};

bool criteriaLevel(const CriteriaSearch& s) {
  int i = s.selectIndex(s.vars, s.size);
  if (i < 0) return true;
  return scoredLevel(
      s.vars[i], s.maxFails, [&](int32_t v) { return s.criteria(i, v); },
      [&] { return criteriaLevel(s); });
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
bool matrixLevel(const MatrixSearch& s, int r) {
  if (r < 0) return true;
  int j = s.findFreeCol(r, s.matrix[r], s.cols);
  while (j < 0) {
    r = s.findFreeRow(s.matrix, s.rows, s.cols);
    if (r < 0) return true;
    j = s.findFreeCol(r, s.matrix[r], s.cols);
  }
  return scoredLevel(
      s.matrix[r][j], s.maxFails,
      [&](int32_t v) { return s.criteria(r, j, v); },
      [&] { return matrixLevel(s, s.findFreeRow(s.matrix, s.rows, s.cols)); });
}

// findAll's level: every value of every level is tried, each solution is
// reported once, and nothing stops the walk but cancellation.
void findAllLevel(CSint** vars, int size, CSfindFreeVar findFreeVar,
                  CSfoundAll found) {
  CSint* x = findFreeVar(vars, size);
  if (!x) {
    found(vars, size);
    g.solutionFound = 1;
    return;
  }
  const int32_t hi = x->max;
  const DomainBits* holes = holesOf(x);
  if (!saveChoicePoint()) return;
  for (int32_t v = x->min;; ++v) {
    if (holes) {
      while (!bitPresent(holes, v)) ++v;
    }
    g.nbChoicePoints++;
    if (g.searchCancelled) return;
    if (cs_EQ(x, v)) {
      findAllLevel(vars, size, findFreeVar, found);
    } else {
      g.nbFails++;
    }
    if (v == hi) break;
    cs_restoreAndSaveContext();
  }
  cs_restoreContext();
}

}  // namespace

// Values are tried in ascending order; the hole skip cannot pass hi, which
// is in the domain.
bool searchLevel(CSint** vars, int size, CSfindFreeVar findFreeVar,
                 int32_t maxFails) {
  CSint* x = findFreeVar(vars, size);
  if (!x) return true;
  const int32_t hi = x->max;
  const DomainBits* holes = holesOf(x);
  if (!saveChoicePoint()) return false;
  for (int32_t v = x->min;; ++v) {
    if (holes) {
      while (!bitPresent(holes, v)) ++v;
    }
    g.nbChoicePoints++;
    if (g.searchCancelled) return false;
    if (cs_EQ(x, v)) {
      if (searchLevel(vars, size, findFreeVar, maxFails)) return true;
    } else {
      g.nbFails++;
    }
    if (limitReached(maxFails)) return false;
    if (v == hi) break;
    cs_restoreAndSaveContext();
  }
  cs_restoreContext();
  return false;
}

// Whether a search may start: the store is not marked failed and the
// arguments are usable. The counters are cleared first either way.
bool searchStarts(CSint* const* vars, int size, bool callbacksGiven) {
  resetSearchCounters();
  return !g.storeFailed && callbacksGiven && variablesGiven(vars, size);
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
  if (rows < 0 || cols < 0 || (rows > 0 && !matrix)) return false;
  for (int r = 0; r < rows; ++r)
    if (!matrix[r]) return false;
  return true;
}

}  // namespace
}  // namespace tarn

using tarn::g;

extern "C" CSbool cs_search(CSint** vars, int size, CSfindFreeVar findFreeVar) {
  if (!tarn::searchStarts(vars, size, findFreeVar)) return 0;
  return tarn::searchLevel(vars, size, findFreeVar, 0);
}

extern "C" CSbool cs_searchFail(CSint** vars, int size,
                                CSfindFreeVar findFreeVar, int maxFails) {
  if (!tarn::searchStarts(vars, size, findFreeVar)) return 0;
  return tarn::searchLevel(vars, size, findFreeVar, maxFails);
}

extern "C" CSbool cs_Vsearch(int size, ...) {
  // cs_search checks the variables and the selection.
  tarn::resetSearchCounters();
  if (size < 0 || g.storeFailed) return 0;
  if (size == 0) return 1;
  CSint** vars = tarn::allocateArray<CSint*>(static_cast<size_t>(size));
  if (!vars) return 0;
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
  g.solutionFound = 0;
  if (!tarn::searchStarts(vars, size, findFreeVar && found)) return 0;
  const CSfoundAll outer = tarn::hostFound;
  tarn::hostFound = found;
  tarn::findAllLevel(vars, size, findFreeVar, tarn::reportSolution);
  tarn::hostFound = outer;
  return g.solutionFound;
}

extern "C" CSbool cs_searchCriteria(CSint** vars, int size,
                                    CSfindFreeVarIndex findFreeVarIndex,
                                    CScriteria criteria) {
  return cs_searchCriteriaFail(vars, size, findFreeVarIndex, criteria, 0);
}

extern "C" CSbool cs_searchCriteriaFail(CSint** vars, int size,
                                        CSfindFreeVarIndex findFreeVarIndex,
                                        CScriteria criteria, int maxFails) {
  if (!tarn::searchStarts(vars, size, findFreeVarIndex && criteria)) return 0;
  return tarn::criteriaLevel(
      {vars, size, findFreeVarIndex, criteria, maxFails});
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
  if (!tarn::searchStarts(nullptr, 0, findFreeRow && findFreeCol && criteria) ||
      !tarn::rowsGiven(matrix, rows, cols))
    return 0;
  const tarn::MatrixSearch s{matrix,      rows,     cols,    findFreeRow,
                             findFreeCol, criteria, maxFails};
  return tarn::matrixLevel(s, findFreeRow(matrix, rows, cols));
}

extern "C" void cs_cancelSearch(void) { g.searchCancelled = 1; }

extern "C" int cs_getNbFails(void) { return g.nbFails; }

extern "C" int cs_getNbChoicePoints(void) { return g.nbChoicePoints; }

// "Heap Size" is the number of trail entries reserved so far: a high-water
// mark of the trail, kept until cs_end.
extern "C" void cs_fprintStats(FILE* stream) {
  std::fprintf(stream, "\nNb Fails = %d\n", g.nbFails);
  std::fprintf(stream, "Nb Choice Points = %d\n", g.nbChoicePoints);
  std::fprintf(stream, "Heap Size = %d\n",
               g.trail.chunkCount * tarn::kChunkCapacity);
}

extern "C" void cs_printStats(void) { cs_fprintStats(stdout); }
