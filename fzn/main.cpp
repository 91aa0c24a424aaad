// fzn-tarn: solves a FlatZinc model with Tarn and prints its solutions in
// the form the MiniZinc tool chain reads.
//
//   fzn-tarn [-a] [-i] [-n N] [-f] [-s] [--count-propagations] [-t MS]
//            [-r SEED] [-p N] [--paths FILE] model.fzn
//
// An error names the MiniZinc model's line where a path map says it: the
// one given with --paths, else model.paths beside model.fzn.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "model.h"
#include "parser.h"
#include "report.h"
#include "search.h"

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
  std::string file;           // the model
  std::string paths;          // --paths: the model's path map, if given
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "fzn-tarn: %s\nusage: fzn-tarn [-a] [-i] [-n N] [-f] [-s] [--count-propagations] [-t MS] [-r SEED] [-p N] "
               "[--paths FILE] model.fzn\n", message);
  std::exit(2);
}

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
    } else if (!a.empty() && a[0] == '-') usage(("unknown flag " + a).c_str());
    else if (o.file.empty()) o.file = a;
    else usage("more than one model given");
  }
  if (o.file.empty()) usage("no model given");
  return o;
}

void printValue(std::string& out, const fzn::Value& v) {
  int value = v.kind == fzn::Value::Var ? cs_getValue(v.var) : v.value;
  if (v.isBool) out += value ? "true" : "false";
  else out += std::to_string(value);
}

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

// The parallel search (-p N): the library's parallel driver splits and
// labels the phases' variables, chosen as the phases choose them, with
// values in increasing order; the solutions are printed by the parent.
struct Parallel {
  std::vector<fzn::Phase> phases;  // the phases, for the selection
  const fzn::Model* model;         // what the solutions print
  fzn::Report* report;             // where they go
  int64_t wanted;                  // solutions of a satisfaction; 0: all
  int64_t reported;                // solutions printed so far
} parallel;

CSint* selectByPhases(CSint**, int) {
  for (const fzn::Phase& phase : parallel.phases)
    if (CSint* v = fzn::Search::select(phase)) return v;
  return nullptr;
}

void reportSolution(CSint**, int) {
  parallel.report->solution(solutionText(*parallel.model), 0);
  if (++parallel.reported == parallel.wanted) cs_cancelSearch();
}

void reportCost(CSint**, int, CSint* cost) {
  parallel.report->solution(solutionText(*parallel.model), cs_getMin(cost));
}

void solveParallel(const Options& options, const fzn::Model& model, fzn::Report& report,
                   int64_t wanted) {
  parallel = Parallel{model.phases(options.freeSearch), &model, &report, wanted, 0};
  std::vector<CSint*> vars;
  for (const fzn::Phase& phase : parallel.phases) vars.insert(vars.end(), phase.vars.begin(), phase.vars.end());
  fzn::SearchCounters counters;
  report.searchStarts(&counters);
  const int n = static_cast<int>(vars.size());
  if (model.goal() == fzn::Item::Satisfy) cs_parallelFindAll(vars.data(), n, selectByPhases, reportSolution, options.workers);
  else if (model.goal() == fzn::Item::Minimize)
    cs_parallelMinimize(vars.data(), n, selectByPhases, model.objective(), reportCost, options.workers);
  else cs_parallelMaximize(vars.data(), n, selectByPhases, model.objective(), reportCost, options.workers);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  counters.nodes = stats.nodes;
  counters.failures = stats.failures;
  if (options.statistics)
    std::printf("%%%%%%mzn-stat: workers=%d\n%%%%%%mzn-stat: subproblems=%d\n", stats.workers, stats.subproblems);
  report.finish(cs_getSearchStatus() == CS_SEARCH_COMPLETE);
}

void solve(const Options& options, const std::string& text, fzn::Model& model, fzn::Report& report) {
  CSprofiler* profiler = propagationCounter(options);
  model.build(fzn::parse(text), std::max(lastLine(text), 1));
  report.setModel(model.variableCount(), model.constraintCount(), model.goal() != fzn::Item::Satisfy);
  if (model.unsatisfiable()) {
    report.finish(true);
    return;
  }
  fzn::SearchLimits limits;
  limits.maxSolutions = options.maxSolutions >= 0 ? options.maxSolutions : (options.all ? 0 : 1);
  if (options.workers > 1) return solveParallel(options, model, report, limits.maxSolutions);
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
  fzn::Watchdog watchdog(report, options.timeLimit > 0, start + std::chrono::milliseconds(options.timeLimit));
  std::string text = readFile(options.file);
  cs_init();
  int status = 0;
  // The model owns arrays that the constraints read until cs_end.
  fzn::Model model;
  try {
    solve(options, text, model, report);
  } catch (const fzn::ParseError& e) {
    report.abandon();
    fzn::PathMap map;
    bool mapped = map.load(options.paths.empty() ? fzn::pathsBeside(options.file) : options.paths);
    std::fputs(fzn::errorMessage(options.file, text, e.line, e.what(), mapped ? &map : nullptr).c_str(),
               stderr);
    status = 1;
  }
  std::fflush(stdout);
  cs_end();
  return status;
}
