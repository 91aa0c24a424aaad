// fzn-tarn: solves a FlatZinc model with Tarn and prints its solutions in
// the form the MiniZinc tool chain reads.
//
//   fzn-tarn [-a] [-i] [-n N] [-f] [-s] [--count-propagations] [-t MS]
//            [-r SEED] [-p N] [--portfolio] [--mpi] [--paths FILE] model.fzn
//
// With --mpi it runs as one rank of an MPI job (mpirun -n K fzn-tarn --mpi
// model.fzn): every rank builds the model, rank 0 hands its subproblems
// out to the others and prints.
//
// An error names the MiniZinc model's line where a path map says it: the
// one given with --paths, else model.paths beside model.fzn.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "errors.h"
#include "model.h"
#include "parser.h"
#include "report.h"
#include "search.h"
#ifdef TARN_FZN_MPI
#include "cluster.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  bool all = false;           // -a / -i: every solution, every improving one
  int64_t maxSolutions = -1;  // -n: solutions wanted, -1 when not given
  bool freeSearch = false;    // -f: ignore the search annotations
  bool statistics = false;    // -s
  bool propagations = false;  // --count-propagations: -s counts them too,
                              // at a profiler's cost
  int64_t timeLimit = 0;      // -t: milliseconds, 0 for none
  unsigned seed = 0;          // -r
  int workers = 1;            // -p: worker processes
  bool portfolio = false;     // --portfolio: workers race on the whole problem
  bool mpi = false;           // --mpi: a rank of an MPI job
  std::string file;           // the model
  std::string paths;          // --paths: the model's path map, if given
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "fzn-tarn: %s\nusage: fzn-tarn [-a] [-i] [-n N] [-f] [-s] [--count-propagations] [-t MS] [-r SEED] [-p N] "
               "[--portfolio] [--mpi] [--paths FILE] model.fzn\n", message);
  std::exit(2);
}

// Advances i onto the number, so the caller's loop continues with the argument after it. The whole
// text must be a number: "5x" and an empty argument are refused, as are negative values.
int64_t number(int argc, char** argv, int& i) {
  if (i + 1 >= argc) usage("a flag needs a number");
  char* end = nullptr;
  long long value = std::strtoll(argv[++i], &end, 10);
  if (!*argv[i] || *end || value < 0) usage("a flag needs a non-negative number");
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-a" || a == "-i" || a == "--all-solutions" || a == "--intermediate") o.all = true;
    else if (a == "-n" || a == "--num-solutions") o.maxSolutions = number(argc, argv, i);
    else if (a == "-f" || a == "--free-search") o.freeSearch = true;
    else if (a == "-s" || a == "--statistics") o.statistics = true;
    else if (a == "--count-propagations") o.propagations = true;
    else if (a == "-t" || a == "--time-limit") o.timeLimit = number(argc, argv, i);
    else if (a == "-r" || a == "--random-seed") o.seed = static_cast<unsigned>(number(argc, argv, i));
    else if (a == "--paths") {
      if (i + 1 >= argc) usage("--paths needs a file");
      o.paths = argv[++i];
    } else if (a == "-p" || a == "--parallel") {
      o.workers = static_cast<int>(std::clamp<int64_t>(number(argc, argv, i), 1, 1024));
    } else if (a == "--portfolio") {
      o.portfolio = true;
    } else if (a == "--mpi") {
#ifndef TARN_FZN_MPI
      usage("--mpi is not available: this fzn-tarn was built without MPI");
#endif
      o.mpi = true;
    } else if (!a.empty() && a[0] == '-') usage(("unknown flag " + a).c_str());
    else if (o.file.empty()) o.file = a;
    else usage("more than one model given");
  }
  if (o.file.empty()) usage("no model given");
  return o;
}

// A variable is read through cs_getValue, so the text must be built while the solution's values
// are in place, that is, inside the search callback.
void printValue(std::string& out, const fzn::Value& v) {
  int value = v.kind == fzn::Value::Var ? cs_getValue(v.var) : v.value;
  if (v.isBool) out += value ? "true" : "false";
  else out += std::to_string(value);
}

// A scalar gives "x = 3;" and an array "a = array1d(1..2, [4, 5]);", with one lo..hi range per
// dimension before the flat list of items. The dashed line ends each solution.
std::string solutionText(const fzn::Model& model) {
  std::string out;
  for (const fzn::Output& o : model.outputs()) {
    out += o.name + " = ";
    if (!o.isArray) {
      printValue(out, o.value);
    } else {
      out += "array" + std::to_string(o.dims.size()) + "d(";
      for (auto& [lo, hi] : o.dims) out += std::to_string(lo) + ".." + std::to_string(hi) + ", ";
      out += "[";
      for (size_t i = 0; i < o.value.items.size(); i++) {
        if (i) out += ", ";
        printValue(out, o.value.items[i]);
      }
      out += "])";
    }
    out += ";\n";
  }
  out += "----------\n";
  return out;
}

// A file that cannot be opened ends the process with status 1; main calls this before cs_init.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fzn-tarn: cannot open %s\n", path.c_str());
    std::exit(1);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file's last line, where a missing item is reported.
int lastLine(const std::string& text) {
  int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return !text.empty() && text.back() == '\n' ? lines - 1 : lines;
}

// With statistics, a profiler counts the propagations from the first
// posting on; every constraint is posted under one label, so that its
// profile has one line a kind of constraint. The profiler makes the search
// slower (by half on small constraints), so only --count-propagations asks
// for it.
CSprofiler* propagationCounter(const Options& options) {
  if (!options.statistics || !options.propagations) return nullptr;
  cs_setProfilerLocator(nullptr, [](void*) -> const char* { return "fzn-tarn"; }, nullptr);
  CSprofiler* profiler = cs_createProfiler(0);
  cs_enableProfiler(profiler);
  return profiler;
}

// The library's drivers (-p N, --portfolio, --mpi) label the phases'
// variables, chosen as the phases choose them, with values in increasing
// order; the process that drives prints the solutions.
struct Driven {
  std::vector<fzn::Phase> phases;  // the phases, for the selection
  const fzn::Model* model;         // what the solutions print
  fzn::Report* report;             // where they go
  int64_t wanted;                  // solutions of a satisfaction; 0: all
  int64_t reported;                // solutions printed so far
} driven;

// Where the driver's workers are: forked processes, or the other ranks of
// an MPI job (transport), of which this process may be one (worker).
struct Ranks {
  const CStransport* transport;  // null: forked workers
  bool worker;                   // this process is a worker rank
};

CSint* selectByPhases(CSint**, int) {
  for (const fzn::Phase& phase : driven.phases)
    if (CSint* v = fzn::Search::select(phase)) return v;
  return nullptr;
}

void reportSolution(CSint**, int) {
  driven.report->solution(solutionText(*driven.model), 0);
  if (++driven.reported == driven.wanted) cs_cancelSearch();
}

void reportCost(CSint**, int, CSint*) {
  driven.report->solution(solutionText(*driven.model), cs_getMin(driven.model->objective()));
}

// The split search over the phases' variables, on forked workers or on the
// ranks of transport.
void runSplit(const fzn::Model& model, std::vector<CSint*>& vars, int workers,
              const CStransport* t) {
  CSint** v = vars.data();
  const int n = static_cast<int>(vars.size());
  CSint* cost = model.objective();
  if (model.goal() == fzn::Item::Satisfy) {
    if (t) cs_distributedFindAll(v, n, selectByPhases, reportSolution, t);
    else cs_parallelFindAll(v, n, selectByPhases, reportSolution, workers);
  } else if (model.goal() == fzn::Item::Minimize) {
    if (t) cs_distributedMinimize(v, n, selectByPhases, cost, reportCost, t);
    else cs_parallelMinimize(v, n, selectByPhases, cost, reportCost, workers);
  } else {
    if (t) cs_distributedMaximize(v, n, selectByPhases, cost, reportCost, t);
    else cs_parallelMaximize(v, n, selectByPhases, cost, reportCost, workers);
  }
}

// The portfolio: the workers race the adaptive search's learning search
// over every variable (the cost, negated to maximise, last), each with its
// own seed and selection.
void runPortfolio(const fzn::Model& model, int workers) {
  std::vector<CSint*> vars;
  std::unordered_set<CSint*> listed{model.objective()};
  for (const fzn::Phase& phase : driven.phases)
    for (CSint* v : phase.vars)
      if (listed.insert(v).second) vars.push_back(v);
  CSint* cost = model.goal() == fzn::Item::Minimize ? model.objective()
                                                     : cs_Sub(CSINT(0), model.objective());
  if (!cost) return;
  vars.push_back(cost);
  const CSlearningOptions options{CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 100, 2.0, 0, nullptr, nullptr};
  cs_portfolioMinimize(vars.data(), static_cast<int>(vars.size()), cost, reportCost, &options, workers);
}

bool usesPortfolio(const Options& options, const fzn::Model& model) {
  return model.goal() != fzn::Item::Satisfy && !options.mpi &&
         (options.portfolio || (options.freeSearch && options.workers > 1));
}

void solveDriven(const Options& options, const fzn::Model& model, fzn::Report& report,
                 int64_t wanted, const Ranks& ranks) {
  driven = Driven{model.phases(options.freeSearch), &model, &report, wanted, 0};
  std::vector<CSint*> vars;
  for (const fzn::Phase& phase : driven.phases) vars.insert(vars.end(), phase.vars.begin(), phase.vars.end());
  if (ranks.worker) {
    CSint* cost = model.goal() == fzn::Item::Satisfy ? nullptr : model.objective();
    cs_distributedWorker(vars.data(), static_cast<int>(vars.size()), selectByPhases, cost, ranks.transport);
    return;
  }
  fzn::SearchCounters counters;
  report.searchStarts(&counters);
  if (usesPortfolio(options, model)) runPortfolio(model, options.workers);
  else runSplit(model, vars, options.workers, ranks.transport);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  counters.nodes = stats.nodes;
  counters.failures = stats.failures;
  if (options.statistics)
    std::printf("%%%%%%mzn-stat: workers=%d\n%%%%%%mzn-stat: subproblems=%d\n", stats.workers, stats.subproblems);
  report.finish(cs_getSearchStatus() == CS_SEARCH_COMPLETE);
}

void solve(const Options& options, const std::string& text, fzn::Model& model, fzn::Report& report,
           const Ranks& ranks) {
  CSprofiler* profiler = propagationCounter(options);
  model.build(fzn::parse(text), std::max(lastLine(text), 1));
  report.setModel(model.variableCount(), model.constraintCount(), model.goal() != fzn::Item::Satisfy);
  if (model.unsatisfiable()) {
    report.finish(true);
    return;
  }
  fzn::SearchLimits limits;
  limits.maxSolutions = options.maxSolutions >= 0 ? options.maxSolutions : (options.all ? 0 : 1);
  if (options.workers > 1 || options.mpi || options.portfolio) return solveDriven(options, model, report, limits.maxSolutions, ranks);
  limits.seed = options.seed;
  limits.profiler = profiler;
  limits.strategy = model.strategy(options.freeSearch);
  fzn::Search search(model.phases(options.freeSearch), model.goal(), model.objective(), limits);
  report.searchStarts(&search.counters());
  fzn::Search::Outcome outcome = search.run([&] {
    report.solution(solutionText(model), model.objective() ? cs_getValue(model.objective()) : 0);
  });
  report.finish(outcome == fzn::Search::Outcome::Complete);
}

}  // namespace

int main(int argc, char** argv) {
  Clock::time_point start = Clock::now();
  Options options = parseOptions(argc, argv);
  fzn::Report report(options.statistics, options.all, start);
  // The ranks of an MPI job end the search together at the deadline or a
  // signal, rank 0 printing the best solution.
  std::atomic<bool> stopAsked{false};
  fzn::Watchdog watchdog(report, options.timeLimit > 0, start + std::chrono::milliseconds(options.timeLimit),
                         options.mpi ? &stopAsked : nullptr);
  Ranks ranks{nullptr, false};
#ifdef TARN_FZN_MPI
  std::optional<fzn::Cluster> cluster;
  if (options.mpi) {
    cluster.emplace(&argc, &argv, stopAsked);
    ranks = Ranks{&cluster->transport(), cluster->rank() != 0};
  }
#endif
  if (ranks.worker) report.abandon();  // rank 0 alone prints
  std::string text = readFile(options.file);
  cs_init();
  int status = 0;
  // The model owns arrays that the constraints read until cs_end.
  fzn::Model model;
  try {
    solve(options, text, model, report, ranks);
  } catch (const fzn::ParseError& e) {
    report.abandon();
    fzn::PathMap map;
    bool mapped = map.load(options.paths.empty() ? fzn::pathsBeside(options.file) : options.paths);
    if (!ranks.worker) std::fputs(fzn::errorMessage(options.file, text, e.line, e.what(), mapped ? &map : nullptr).c_str(),
               stderr);
    status = 1;
  }
  std::fflush(stdout);
#ifdef TARN_FZN_MPI
  // A rank taken for lost may still be searching: the job ends at once.
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  if (cluster && !ranks.worker && stats.deaths > 0) cluster->abort();
#endif
  cs_end();
  return status;
}
