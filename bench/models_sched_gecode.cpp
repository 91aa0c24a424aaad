// models_sched_gecode.cpp - the scheduling benchmarks on the reference
// solver, twins of models_sched_tarn.c. The resources are Gecode's unary and
// cumulative at IPL_BASIC: overload checking and time-tabling, the strength
// closest to Tarn's timetable and energy reasoning. Precedences and the
// makespan are bounds-propagated linear relations, as cs_Add and cs_Le are.
#include <gecode/int.hh>
#include <gecode/minimodel.hh>
#include <gecode/search.hh>

#include <cstring>

#include "bench_sched.h"

using namespace Gecode;

namespace {

class SchedSpace : public Space {
 public:
  IntVarArray starts;  // branched, in task order; the reported solution
  IntVar makespan;     // the cost

  SchedSpace() = default;
  SchedSpace(SchedSpace& other) : Space(other) {
    starts.update(*this, other.starts);
    makespan.update(*this, other.makespan);
  }
  Space* copy() override { return new SchedSpace(*this); }
};

SchedSpace* build(const SchedInstance& p, bool single) {
  auto* s = new SchedSpace;
  s->starts = IntVarArray(*s, p.tasks, 0, p.horizon);
  s->makespan = IntVar(*s, 0, p.horizon);
  for (int t = 0; t < p.tasks; t++) {
    rel(*s, s->starts[t] <= p.horizon - p.duration[t]);
    rel(*s, s->starts[t] + p.duration[t] <= s->makespan, IPL_BND);
  }
  for (int k = 0; k < p.precedences; k++)
    rel(*s, s->starts[p.before[k]] + p.duration[p.before[k]] <= s->starts[p.after[k]], IPL_BND);
  for (int k = 0; k < p.resources; k++) {
    if (p.unary) {
      IntVarArgs on;
      IntArgs lengths;
      for (int t = 0; t < p.tasks; t++) {
        if (!p.demand[k][t]) continue;
        on << s->starts[t];
        lengths << p.duration[t];
      }
      unary(*s, on, lengths, IPL_BASIC);
      continue;
    }
    IntArgs lengths(p.tasks), demands(p.tasks);
    for (int t = 0; t < p.tasks; t++) {
      lengths[t] = p.duration[t];
      demands[t] = p.demand[k][t];
    }
    // The single-resource family compares with the reference's default
    // cumulative (time-tabling and edge-finding).
    cumulative(*s, p.capacity[k], s->starts, lengths, demands, single ? IPL_DEF : IPL_BASIC);
  }
  branch(*s, s->starts, tiebreak(INT_VAR_MIN_MIN(), INT_VAR_MAX_MIN()), INT_VALUES_MIN());
  return s;
}

void keep(const SchedSpace& s, BenchResult* r) {
  for (int i = 0; i < s.starts.size(); i++) r->solution[i] = s.starts[i].val();
  r->valueCount = s.starts.size();
  r->cost = s.makespan.min();
  r->solutions++;
}

// Restart branch and bound from the root, as cs_minimize; with limit > 0 the
// runs stop after limit failures in all.
void minimize(SchedSpace* root, BenchResult* r, long long limit) {
  if (root->status() == SS_FAILED) return;
  for (;;) {
    Search::Options options;
    if (limit > 0) {
      long long left = limit - r->fails;
      if (left <= 0) return;
      options.stop = Search::Stop::fail(static_cast<unsigned long>(left));
    }
    DFS<SchedSpace> engine(root, options);
    SchedSpace* s = engine.next();
    Search::Statistics st = engine.statistics();
    r->choicePoints += static_cast<long long>(st.node) - 1;  // root not counted
    r->fails += static_cast<long long>(st.fail);
    if (!s) return;
    keep(*s, r);
    delete s;
    rel(*root, root->makespan, IRT_LE, static_cast<int>(r->cost));
    if (root->status() == SS_FAILED) return;
  }
}

// The first solution within limit failures.
void firstWithin(SchedSpace* root, BenchResult* r, unsigned long limit) {
  if (root->status() == SS_FAILED) return;
  Search::Options options;
  options.stop = Search::Stop::fail(limit);
  DFS<SchedSpace> engine(root, options);
  SchedSpace* s = engine.next();
  Search::Statistics st = engine.statistics();
  r->choicePoints = static_cast<long long>(st.node) - 1;  // root not counted
  r->fails = static_cast<long long>(st.fail);
  if (!s) return;
  keep(*s, r);
  delete s;
}

}  // namespace

extern "C" int benchRunScheduling(const char* model, int size, BenchResult* r) {
  const SchedInstance* p = benchSchedInstance(model, size);
  if (!p) return -1;
  bool single = std::strcmp(model, "single") == 0;
  SchedSpace* root = build(*p, single);
  if (single)
    firstWithin(root, r, BENCH_SCHED_SINGLE_FAIL_LIMIT);
  else
    minimize(root, r, std::strcmp(model, "jobshop") == 0 ? 0 : BENCH_SCHED_FAIL_LIMIT);
  delete root;
  return 0;
}
