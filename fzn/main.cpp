// fzn-tarn: solves a FlatZinc model with Tarn and prints its solutions in
// the form the MiniZinc tool chain reads.
//
//   fzn-tarn [-a] [-i] [-n N] [-f] [-s] [-t MS] [-r SEED] [-p N] model.fzn
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "model.h"
#include "parser.h"
#include "search.h"

namespace {

using Clock = std::chrono::steady_clock;

// maxSolutions starts at -1 so that solve can tell an explicit -n 0 from a missing flag.
struct Options {
  bool all = false;           // -a / -i: every solution, every improving one
  int64_t maxSolutions = -1;  // -n: solutions wanted, -1 when not given
  bool freeSearch = false;    // -f: ignore the search annotations
  bool statistics = false;    // -s
  int64_t timeLimit = 0;      // -t: milliseconds, 0 for none
  unsigned seed = 0;          // -r
  std::string file;           // the model
};

// Exits with status 2, distinct from the 1 used for unreadable or malformed models. It is reached
// only before cs_init, so there is nothing of Tarn's to close.
[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "fzn-tarn: %s\nusage: fzn-tarn [-a] [-i] [-n N] [-f] [-s] [-t MS] [-r SEED] [-p N] model.fzn\n",
               message);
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
    else if (a == "-t" || a == "--time-limit") o.timeLimit = number(argc, argv, i);
    else if (a == "-r" || a == "--random-seed") o.seed = static_cast<unsigned>(number(argc, argv, i));
    else if (a == "-p" || a == "--parallel") {
      // The number is read even though it has no effect on the search; otherwise it would be taken
      // for the model file.
      if (number(argc, argv, i) > 1) std::fprintf(stderr, "fzn-tarn: note: the search runs on one thread\n");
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

// Flushing after each text lets a reader see a solution at once, even if the run is later cut
// short.
void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// search is null when the model was already inconsistent after building, and its counters are then
// printed as 0. Each doubled percent sign prints one, so lines start with three.
void printStatistics(const fzn::Model& model, const fzn::Search* search, double seconds, bool complete,
                     bool hasObjective, int objective) {
  std::printf("%%%%%%mzn-stat: nodes=%lld\n", static_cast<long long>(search ? search->nodes() : 0));
  std::printf("%%%%%%mzn-stat: failures=%lld\n", static_cast<long long>(search ? search->failures() : 0));
  std::printf("%%%%%%mzn-stat: restarts=0\n");
  std::printf("%%%%%%mzn-stat: variables=%d\n", model.variableCount());
  std::printf("%%%%%%mzn-stat: propagators=%d\n", model.constraintCount());
  std::printf("%%%%%%mzn-stat: peakDepth=%d\n", search ? search->peakDepth() : 0);
  std::printf("%%%%%%mzn-stat: solveTime=%.6f\n", seconds);
  if (hasObjective) {
    std::printf("%%%%%%mzn-stat: objective=%d\n", objective);
    // The objective is also its own bound only when the search ran to completion.
    if (complete) std::printf("%%%%%%mzn-stat: objectiveBound=%d\n", objective);
  }
  std::printf("%%%%%%mzn-stat-end\n");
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

int solve(const Options& options, const std::vector<fzn::Item>& items, Clock::time_point start,
          fzn::Model& model) {
  model.build(items);
  // An inconsistency found while posting is reported without creating a Search.
  if (model.unsatisfiable()) {
    std::puts("=====UNSATISFIABLE=====");
    if (options.statistics) printStatistics(model, nullptr, 0, true, false, 0);
    return 0;
  }
  fzn::SearchLimits limits;
  // An explicit -n is passed on as given. Without it the limit is 0 with -a and 1 otherwise.
  limits.maxSolutions = options.maxSolutions >= 0 ? options.maxSolutions : (options.all ? 0 : 1);
  limits.hasDeadline = options.timeLimit > 0;
  // The deadline counts from program start, so parsing and building use up part of the time limit,
  // whereas solveTime below covers the search alone.
  limits.deadline = start + std::chrono::milliseconds(options.timeLimit);
  limits.seed = options.seed;
  fzn::Search search(model.phases(options.freeSearch), model.goal(), model.objective(), limits);
  Clock::time_point searchStart = Clock::now();
  int objective = 0;
  // When optimising, only the best solution is printed unless every
  // improving one was asked for.
  bool printEach = model.goal() == fzn::Item::Satisfy || options.all;
  std::string best;
  // The callback saves the objective and the text while the values can be read. When only the best
  // is wanted, each improving solution overwrites the one before.
  fzn::Search::Outcome outcome = search.run([&] {
    if (model.objective()) objective = cs_getValue(model.objective());
    if (printEach) print(solutionText(model));
    else best = solutionText(model);
  });
  // best is still empty when solutions were printed one by one or none was found, and then nothing
  // is written.
  print(best);
  bool complete = outcome == fzn::Search::Outcome::Complete;
  // A completed search either closes the list of solutions or proves that there are none. A search
  // cut short reports unknown only if it found nothing; otherwise the printed solutions stand
  // without a closing line.
  if (complete) std::puts(search.solutions() ? "==========" : "=====UNSATISFIABLE=====");
  else if (!search.solutions()) std::puts("=====UNKNOWN=====");
  if (options.statistics) {
    double seconds = std::chrono::duration<double>(Clock::now() - searchStart).count();
    printStatistics(model, &search, seconds, complete, model.objective() && search.solutions(), objective);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Clock::time_point start = Clock::now();
  Options options = parseOptions(argc, argv);
  std::string text = readFile(options.file);
  cs_init();
  int status = 0;
  // The model owns arrays that the constraints read until cs_end.
  fzn::Model model;
  // A parse error is caught here so that the output is still flushed and cs_end still runs before
  // status 1 is returned.
  try {
    status = solve(options, fzn::parse(text), start, model);
  } catch (const fzn::ParseError& e) {
    std::fprintf(stderr, "fzn-tarn: %s:%d: %s\n", options.file.c_str(), e.line, e.what());
    status = 1;
  }
  std::fflush(stdout);
  cs_end();
  return status;
}
