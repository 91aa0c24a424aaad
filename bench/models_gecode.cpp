// models_gecode.cpp - the benchmark models built on the reference solver,
// Gecode, as twins of models_tarn.c.
//
// Matching rules, model by model:
// - all-different is `distinct` with value propagation (IPL_VAL), which
//   removes a fixed variable's value from the others, as cs_AllNeq does;
// - sums and weighted sums are `linear` with bounds propagation (IPL_BND), as
//   cs_Sigma, cs_ScalProd, cs_Add and cs_Sub are; order relations are `rel`;
// - the branched variables are the same, in the same order; INT_VAR_NONE is
//   cs_findFreeVar, INT_VAR_SIZE_MIN is cs_findFreeVarNbElements (ties to the
//   first on both sides);
// - values are INT_VALUES_MIN: one alternative x = v per value, ascending,
//   each committed in the state of the choice point, as Tarn's drivers try
//   them (the binary INT_VAL_MIN would post x != v on the right branch).
//
// One difference stays by design: cs_AllNeq also fails as soon as the values
// between the smallest minimum and the largest maximum of its variables are
// fewer than the variables (a pigeonhole test), which IPL_VAL does not do. The
// model variants named with a "+span" suffix add that test (SpanCheck below)
// next to every distinct, to show that it accounts for the node counts that
// differ; the measured rows use the plain models.
//
// Counting: the engine counts a node for every space it explores, the root of
// every run included. With one alternative per value each node below the root
// is one value attempt, so the comparable count is nodes minus one per run;
// failed nodes are value attempts whose propagation failed.
#include <gecode/int.hh>
#include <gecode/minimodel.hh>
#include <gecode/search.hh>

#include <algorithm>
#include <cstring>
#include <string>

#include "assign_data.h"
#include "bench_common.h"
#include "bench_sched.h"

using namespace Gecode;

namespace {

// Fails when the values from the smallest minimum to the largest maximum of
// the views are fewer than the views: the pigeonhole test of cs_AllNeq. It
// prunes nothing, so it is at fixpoint whenever it does not fail.
template <class View>
class SpanCheck : public NaryPropagator<View, Int::PC_INT_BND> {
  using Base = NaryPropagator<View, Int::PC_INT_BND>;
  using Base::x;

 public:
  SpanCheck(Home home, ViewArray<View>& views) : Base(home, views) {}
  SpanCheck(Space& home, SpanCheck& other) : Base(home, other) {}
  Propagator* copy(Space& home) override {
    return new (home) SpanCheck(home, *this);
  }
  ExecStatus propagate(Space&, const ModEventDelta&) override {
    long long lo = x[0].min();
    long long hi = x[0].max();
    for (int i = 1; i < x.size(); i++) {
      lo = std::min<long long>(lo, x[i].min());
      hi = std::max<long long>(hi, x[i].max());
    }
    return hi - lo + 1 < x.size() ? ES_FAILED : ES_FIX;
  }
  static void post(Home home, ViewArray<View>& views) {
    if (home.failed()) return;
    (void)new (home) SpanCheck(home, views);
  }
};

// Set by the "+span" model variants.
bool withSpan = false;
// Set by the "+chan" variants of queens: x[i] + i and x[i] - i become
// variables of their own, tied to x[i] by domain-consistent equalities, as
// cs_Add makes them on Tarn, in place of the offset views that distinct
// takes. The search tree is the same; only the cost of a node changes.
bool withChannels = false;

void distinctAsTarn(Home home, const IntVarArgs& x) {
  distinct(home, x, IPL_VAL);
  if (!withSpan) return;
  ViewArray<Int::IntView> views(home, x);
  SpanCheck<Int::IntView>::post(home, views);
}

void distinctAsTarn(Home home, const IntArgs& offsets, const IntVarArgs& x) {
  distinct(home, offsets, x, IPL_VAL);
  if (!withSpan) return;
  ViewArray<Int::OffsetView> views(home, x.size());
  for (int i = 0; i < x.size(); i++)
    views[i] = Int::OffsetView(x[i], offsets[i]);
  SpanCheck<Int::OffsetView>::post(home, views);
}

// One space class for every model: the branched variables and, for the
// optimisation models, the cost.
class BenchSpace : public Space {
 public:
  IntVarArray vars;  // branched, in model order; the reported solution
  IntVar cost;       // objective; only meaningful when hasCost
  bool hasCost = false;

  BenchSpace() = default;
  BenchSpace(BenchSpace& other) : Space(other), hasCost(other.hasCost) {
    vars.update(*this, other.vars);
    if (hasCost) cost.update(*this, other.cost);
  }
  Space* copy() override { return new BenchSpace(*this); }
  // Branch and bound: every next solution must be strictly cheaper.
  void constrain(const Space& best) override {
    rel(*this, cost, IRT_LE, static_cast<const BenchSpace&>(best).cost.val());
  }
};

void keepSolution(const BenchSpace& s, BenchResult* r) {
  int n = s.vars.size() < BENCH_MAX_VALUES ? s.vars.size() : BENCH_MAX_VALUES;
  for (int i = 0; i < n; i++) r->solution[i] = s.vars[i].val();
  r->valueCount = n;
}

void addStatistics(const Search::Statistics& st, BenchResult* r) {
  r->choicePoints += static_cast<long long>(st.node) - 1;  // root not counted
  r->fails += static_cast<long long>(st.fail);
}

// --- searches --------------------------------------------------------------

void searchAll(BenchSpace* root, BenchResult* r) {
  DFS<BenchSpace> engine(root);
  while (BenchSpace* s = engine.next()) {
    if (r->solutions == 0) keepSolution(*s, r);
    r->solutions++;
    delete s;
  }
  addStatistics(engine.statistics(), r);
}

void searchFirst(BenchSpace* root, BenchResult* r) {
  DFS<BenchSpace> engine(root);
  if (BenchSpace* s = engine.next()) {
    keepSolution(*s, r);
    r->solutions = 1;
    delete s;
  }
  addStatistics(engine.statistics(), r);
}

// The branch and bound of cs_minimize: a depth-first run from the root to the
// first solution, then the bound cost < best posted at the root and a new run
// from there, until the bound fails at the root or a run finds nothing.
void minimizeWithRestarts(BenchSpace* root, BenchResult* r) {
  if (root->status() == SS_FAILED) return;
  for (;;) {
    DFS<BenchSpace> engine(root);
    BenchSpace* s = engine.next();
    addStatistics(engine.statistics(), r);
    if (!s) return;
    keepSolution(*s, r);
    r->cost = s->cost.val();
    r->solutions++;
    delete s;
    rel(*root, root->cost, IRT_LE, static_cast<int>(r->cost));
    if (root->status() == SS_FAILED) return;
  }
}

// The engine's own branch and bound: one tree, each new solution bounding
// the rest of it.
void minimizeBab(BenchSpace* root, BenchResult* r) {
  BAB<BenchSpace> engine(root);
  while (BenchSpace* s = engine.next()) {
    keepSolution(*s, r);
    r->cost = s->cost.val();
    r->solutions++;
    delete s;
  }
  addStatistics(engine.statistics(), r);
}

// Restart-based search: runs cut off by a Luby sequence of failures (times
// 10), no-goods from the path of every cut-off run posted at the restart (the
// default master). One root node per run is not a value attempt.
void searchWithRestarts(BenchSpace* root, BenchResult* r) {
  Search::Options o;
  o.cutoff = Search::Cutoff::luby(10);
  o.nogoods_limit = static_cast<unsigned int>(root->vars.size());
  RBS<BenchSpace, DFS> engine(root, o);
  if (BenchSpace* s = engine.next()) {
    keepSolution(*s, r);
    r->solutions = 1;
    delete s;
  }
  const Search::Statistics st = engine.statistics();
  r->choicePoints += static_cast<long long>(st.node - st.restart) - 1;
  r->fails += static_cast<long long>(st.fail);
}

// --- models ----------------------------------------------------------------

// x[i] is the row of the queen in column i; x[i] + i and x[i] - i distinct.
BenchSpace* queens(int n, IntVarBranch order) {
  auto* s = new BenchSpace;
  s->vars = IntVarArray(*s, n, 0, n - 1);
  distinctAsTarn(*s, s->vars);
  if (withChannels) {
    IntVarArgs up(n), down(n);
    for (int i = 0; i < n; i++) {
      up[i] = IntVar(*s, i, n - 1 + i);
      down[i] = IntVar(*s, -i, n - 1 - i);
      rel(*s, up[i] == s->vars[i] + i, IPL_DOM);
      rel(*s, down[i] == s->vars[i] - i, IPL_DOM);
    }
    distinctAsTarn(*s, up);
    distinctAsTarn(*s, down);
  } else {
    distinctAsTarn(*s, IntArgs::create(n, 0, 1), s->vars);
    distinctAsTarn(*s, IntArgs::create(n, 0, -1), s->vars);
  }
  branch(*s, s->vars, order, INT_VALUES_MIN());
  return s;
}

// Letters S E N D M O R Y; the equation folded into one weighted sum = 0.
BenchSpace* sendMore() {
  auto* s = new BenchSpace;
  s->vars = IntVarArray(*s, 8, 0, 9);
  rel(*s, s->vars[0], IRT_NQ, 0);
  rel(*s, s->vars[4], IRT_NQ, 0);
  distinctAsTarn(*s, s->vars);
  IntArgs c({1000, 91, -90, 1, -9000, -900, 10, -1});
  linear(*s, c, s->vars, IRT_EQ, 0, IPL_BND);
  branch(*s, s->vars, INT_VAR_NONE(), INT_VALUES_MIN());
  return s;
}

// Marks m0 = 0 < m1 < ... in 0..n*n; d(i,j) = m[j] - m[i] distinct;
// d(0,1) < d(n-2,n-1); cost = the last mark.
BenchSpace* golomb(int n) {
  auto* s = new BenchSpace;
  IntVarArray& m = s->vars;
  m = IntVarArray(*s, n, 0, n * n);
  rel(*s, m[0], IRT_EQ, 0);
  for (int i = 0; i + 1 < n; i++) rel(*s, m[i], IRT_LE, m[i + 1], IPL_BND);
  IntVarArgs d(n * (n - 1) / 2);
  int k = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++, k++) {
      d[k] = IntVar(*s, -n * n, n * n);
      linear(*s, IntArgs({1, -1, -1}), IntVarArgs({m[j], m[i], d[k]}),
             IRT_EQ, 0, IPL_BND);
    }
  distinctAsTarn(*s, d);
  rel(*s, d[0], IRT_LE, d[k - 1], IPL_BND);
  s->cost = m[n - 1];
  s->hasCost = true;
  branch(*s, m, INT_VAR_NONE(), INT_VALUES_MIN());
  return s;
}

// Cells row by row in 1..n*n, distinct; every row, column and both diagonals
// sum to n(n*n + 1)/2.
BenchSpace* magic(int n) {
  auto* s = new BenchSpace;
  int cells = n * n;
  int sum = n * (cells + 1) / 2;
  IntVarArray& x = s->vars;
  x = IntVarArray(*s, cells, 1, cells);
  distinctAsTarn(*s, x);
  IntVarArgs line(n);
  for (int r = 0; r < n; r++) {
    for (int c = 0; c < n; c++) line[c] = x[r * n + c];
    linear(*s, line, IRT_EQ, sum, IPL_BND);
  }
  for (int c = 0; c < n; c++) {
    for (int r = 0; r < n; r++) line[r] = x[r * n + c];
    linear(*s, line, IRT_EQ, sum, IPL_BND);
  }
  for (int i = 0; i < n; i++) line[i] = x[i * n + i];
  linear(*s, line, IRT_EQ, sum, IPL_BND);
  for (int i = 0; i < n; i++) line[i] = x[i * n + n - 1 - i];
  linear(*s, line, IRT_EQ, sum, IPL_BND);
  branch(*s, x, INT_VAR_SIZE_MIN(), INT_VALUES_MIN());
  return s;
}

// Workers to tasks, the twin of models_assign_tarn.c: element with integer
// tables is domain consistent on both sides, as is the reified equality of a
// granted wish; the largest charge, the wish count and the total narrow
// bounds.
BenchSpace* assign(int n) {
  auto* s = new BenchSpace;
  IntVarArray& task = s->vars;
  task = IntVarArray(*s, n, 0, n - 1);
  IntVarArgs charge(n);
  BoolVarArgs granted(n);
  for (int w = 0; w < n; w++) {
    IntArgs costs(n);
    for (int t = 0; t < n; t++) costs[t] = assignCost(n, w, t);
    charge[w] = IntVar(*s, 0, 20);
    granted[w] = BoolVar(*s, 0, 1);
    element(*s, costs, task[w], charge[w]);
    rel(*s, task[w], IRT_EQ, assignWished(n, w), granted[w]);
  }
  distinctAsTarn(*s, task);
  IntVar highest(*s, 0, 20);
  max(*s, charge, highest, IPL_BND);
  rel(*s, highest, IRT_LQ, assignMaxCost);
  linear(*s, granted, IRT_GQ, assignMinWishes(n), IPL_BND);
  s->cost = IntVar(*s, 0, 20 * n);
  linear(*s, charge, IRT_EQ, s->cost, IPL_BND);
  s->hasCost = true;
  branch(*s, task, INT_VAR_SIZE_MIN(), INT_VALUES_MIN());
  return s;
}

int run(const char* model, int size, BenchResult* r) {
  BenchSpace* root = nullptr;
  void (*search)(BenchSpace*, BenchResult*) = nullptr;
  if (std::strcmp(model, "queens-all") == 0) {
    root = queens(size, INT_VAR_NONE());
    search = searchAll;
  } else if (std::strcmp(model, "queens-first") == 0) {
    root = queens(size, INT_VAR_NONE());
    search = searchFirst;
  } else if (std::strcmp(model, "queens-ff") == 0) {
    root = queens(size, INT_VAR_SIZE_MIN());
    search = searchFirst;
  } else if (std::strcmp(model, "queens-restart") == 0) {
    root = queens(size, INT_VAR_NONE());
    search = searchWithRestarts;
  } else if (std::strcmp(model, "queens-post") == 0) {
    root = queens(size, INT_VAR_NONE());
    search = nullptr;
  } else if (std::strcmp(model, "sendmore") == 0) {
    root = sendMore();
    search = searchAll;
  } else if (std::strcmp(model, "golomb") == 0 && size >= 3) {
    root = golomb(size);
    search = minimizeWithRestarts;
  } else if (std::strcmp(model, "golomb-bab") == 0 && size >= 3) {
    root = golomb(size);
    search = minimizeBab;
  } else if (std::strcmp(model, "magic") == 0 && size >= 1) {
    root = magic(size);
    search = searchFirst;
  } else if (std::strcmp(model, "assign") == 0 && size >= 1) {
    root = assign(size);
    search = minimizeWithRestarts;
  } else {
    return -1;
  }
  if (search) search(root, r);
  delete root;
  return 0;
}

}  // namespace

extern "C" int benchRun(const char* model, int size, BenchResult* result) {
  std::memset(result, 0, sizeof *result);
  result->cost = -1;
  if (benchIsScheduling(model)) return benchRunScheduling(model, size, result);
  // The base name, then any variant suffixes.
  std::string name(model);
  std::string::size_type plus = name.find('+');
  std::string variants = plus == std::string::npos ? "" : name.substr(plus);
  name.resize(std::min(plus, name.size()));
  withSpan = variants.find("+span") != std::string::npos;
  withChannels = variants.find("+chan") != std::string::npos;
  return run(name.c_str(), size, result);
}

extern "C" const char* benchSide(void) { return "gecode"; }
