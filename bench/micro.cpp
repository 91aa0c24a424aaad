// micro.cpp - micro-benchmarks of the engine's hot path.
//
// LeChain: events propagated per second through a chain x0 <= x1 <= ... <= xN
//   of N cs_Le constraints. Each iteration opens a context, raises x0's
//   minimum with cs_GE, lets the rise run down the whole chain, and restores.
// Trail: save, N narrowings of unconstrained variables, restore: the cost of
//   the trail and the domain update alone, for bound narrowings and for inner
//   removals (bitmap domains).
//
// OffsetCarry: N variables x with holes, each tied to x + 5 and x - 3 as in
//   the offset copies of N-queens; each iteration opens a context, removes an
//   inner value of every x + 5 and raises its minimum over a hole (both
//   carried to x, then to x - 3), and restores: the cost of one carried
//   change, counted in trail entries.
//
// Each benchmark reports ns per event (or per narrowing) and the allocations
// per event counted by the allocation layer over the timed loop, after a
// warm-up; the hot path must not allocate, so the program exits with status 1
// when any benchmark saw an allocation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/propagate.h"
#include "core/solver.h"
#include "tarn.h"

namespace {

bool allocationSeen = false;

// Times the benchmark loop around one step and sets the per-unit counters;
// one step makes `units` of `unit` (events, or narrowings).
template <typename Step>
void runMeasured(benchmark::State& state, const char* unit, int64_t units,
                 Step step) {
  for (int i = 0; i < 100; i++) step();  // warm the pools and free lists
  uint64_t allocationsBefore = tarn::allocationCount();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) step();
  auto stop = std::chrono::steady_clock::now();
  uint64_t allocations = tarn::allocationCount() - allocationsBefore;
  double total = static_cast<double>(units) *
                 static_cast<double>(state.iterations());
  double ns = std::chrono::duration<double, std::nano>(stop - start).count();
  std::string name(unit);
  state.counters[name + "s_per_iter"] = static_cast<double>(units);
  state.counters["ns_per_" + name] = ns / total;
  state.counters[name + "s_per_s"] = total / (ns * 1e-9);
  state.counters["allocs_per_" + name] =
      static_cast<double>(allocations) / total;
  if (allocations != 0) allocationSeen = true;
}

// Trail entries written by one call of step inside a context, then undone.
template <typename Step>
int64_t trailEntriesOf(Step step) {
  cs_saveContext();
  int32_t before = tarn::g.trail.count;
  step();
  int64_t entries = tarn::g.trail.count - before;
  cs_restoreContext();
  return entries;
}

void LeChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  cs_init();
  std::vector<CSint*> x(n + 1);
  for (int i = 0; i <= n; i++) x[i] = cs_createCSint(0, 1000000);
  for (int i = 0; i < n; i++) cs_Le(x[i], x[i + 1]);
  // Every narrowing of a watched variable writes one trail entry and queues
  // one event, so the trail height counts the events of one rise.
  auto step = [&] {
    cs_saveContext();
    if (!cs_GE(x[0], 1)) state.SkipWithError("the chain failed");
    cs_restoreContext();
  };
  int64_t events = trailEntriesOf([&] { cs_GE(x[0], 1); });
  if (events != n + 1) state.SkipWithError("unexpected event count");
  runMeasured(state, "event", events, step);
  cs_end();
}
BENCHMARK(LeChain)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Kind 0: raise the minimum of each variable by one; kind 1: remove an inner
// value of each, which works on the variable's bitmap.
void Trail(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool inner = state.range(1) == 1;
  cs_init();
  std::vector<CSint*> v(n);
  for (int i = 0; i < n; i++) v[i] = cs_createCSint(0, 100);
  auto narrowAll = [&] {
    for (int i = 0; i < n; i++) {
      if (inner)
        cs_NEQ(v[i], 50);
      else
        cs_GE(v[i], 1);
    }
  };
  auto step = [&] {
    cs_saveContext();
    narrowAll();
    cs_restoreContext();
  };
  int64_t entries = trailEntriesOf(narrowAll);
  if (entries != n) state.SkipWithError("unexpected trail height");
  runMeasured(state, "narrowing", entries, step);
  cs_end();
}
BENCHMARK(Trail)
    ->ArgNames({"narrowings", "inner"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

void OffsetCarry(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  cs_init();
  std::vector<CSint*> up(n);
  for (int i = 0; i < n; i++) {
    CSint* x = cs_createCSint(0, 40);
    cs_NEQ(x, 12);
    up[i] = cs_Add(x, CSINT(5));
    cs_Add(x, CSINT(-3));
  }
  auto narrowAll = [&] {
    for (int i = 0; i < n; i++) {
      cs_NEQ(up[i], 30);
      cs_GE(up[i], 17);
    }
  };
  auto step = [&] {
    cs_saveContext();
    narrowAll();
    cs_restoreContext();
  };
  int64_t changes = trailEntriesOf(narrowAll);
  if (changes != 6 * int64_t{n}) state.SkipWithError("unexpected trail height");
  runMeasured(state, "change", changes, step);
  cs_end();
}
BENCHMARK(OffsetCarry)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (allocationSeen) {
    std::fprintf(stderr, "allocations on the hot path: see the allocs_per_ counters\n");
    return 1;
  }
  return 0;
}
