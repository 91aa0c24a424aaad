// Depth-first search with an explicit stack of open alternatives. Each level
// saves a context and tries its first alternative; on failure the context is
// restored and the second alternative is posted in the level's own context,
// so that it is undone with the level above.
#include "search.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fzn {

Search::Search(std::vector<Phase> phases, Item::Goal goal, CSint* objective, SearchLimits limits)
    : phases_(std::move(phases)), goal_(goal), objective_(objective), limits_(limits), random_(limits.seed) {}

CSint* Search::select(const Phase& phase) {
  CSint* best = nullptr;
  int64_t bestKey = 0, bestTie = 0;
  for (CSint* v : phase.vars) {
    if (!cs_isFree(v)) continue;
    int64_t key = 0, tie = 0;
    switch (phase.varChoice) {
      case VarChoice::InputOrder: return v;
      case VarChoice::FirstFail: key = cs_getNbElements(v); break;
      case VarChoice::AntiFirstFail: key = -int64_t{cs_getNbElements(v)}; break;
      case VarChoice::Smallest: key = cs_getMin(v); break;
      case VarChoice::Largest: key = -int64_t{cs_getMax(v)}; break;
      case VarChoice::Occurrence: key = -int64_t{cs_getNbConstraints(v)}; break;
      case VarChoice::MostConstrained:
        key = cs_getNbElements(v);
        tie = -int64_t{cs_getNbConstraints(v)};
        break;
    }
    if (!best || key < bestKey || (key == bestKey && tie < bestTie)) {
      best = v;
      bestKey = key;
      bestTie = tie;
    }
  }
  return best;
}

// The k-th value of v's domain, counted from 0.
static int nthValue(CSint* v, int64_t k) {
  int64_t width = int64_t{cs_getMax(v)} - cs_getMin(v) + 1;
  if (width == cs_getNbElements(v)) return static_cast<int>(cs_getMin(v) + k);
  int value = cs_getMin(v);
  while (k-- > 0) value = cs_getNextValue(v, value);
  return value;
}

int Search::pickValue(CSint* v, ValChoice choice) {
  switch (choice) {
    case ValChoice::Max: return cs_getMax(v);
    case ValChoice::Median: return nthValue(v, (int64_t{cs_getNbElements(v)} - 1) / 2);
    case ValChoice::Random: {
      std::uniform_int_distribution<int64_t> pick(0, int64_t{cs_getNbElements(v)} - 1);
      return nthValue(v, pick(random_));
    }
    case ValChoice::Split:
    case ValChoice::ReverseSplit: {
      int64_t sum = int64_t{cs_getMin(v)} + cs_getMax(v);
      return static_cast<int>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
    }
    default: return cs_getMin(v);
  }
}

// The two alternatives of the next choice; false when every variable of
// every phase is fixed.
bool Search::choose(Branch& first, Branch& second) {
  for (const Phase& phase : phases_) {
    CSint* v = select(phase);
    if (!v) continue;
    int value = pickValue(v, phase.valChoice);
    if (phase.valChoice == ValChoice::Split) {
      first = {v, Kind::Le, value};
      second = {v, Kind::Gt, value};
    } else if (phase.valChoice == ValChoice::ReverseSplit) {
      first = {v, Kind::Gt, value};
      second = {v, Kind::Le, value};
    } else {
      first = {v, Kind::Eq, value};
      second = {v, Kind::Neq, value};
    }
    return true;
  }
  return false;
}

bool Search::apply(const Branch& b) {
  switch (b.kind) {
    case Kind::Eq: return cs_EQ(b.var, b.value);
    case Kind::Neq: return cs_NEQ(b.var, b.value);
    case Kind::Le: return cs_LE(b.var, b.value);
    default: return cs_GT(b.var, b.value);
  }
}

// Keeps the objective strictly better than the best solution so far.
bool Search::bound() {
  if (!hasBound_) return true;
  if (goal_ == Item::Minimize) return best_ > INT_MIN && cs_LT(objective_, best_);
  return best_ < INT_MAX && cs_GT(objective_, best_);
}

// Only this thread writes the counters; the watchdog reads them.
constexpr auto relaxed = std::memory_order_relaxed;

// The nodes between two samples of the propagations: the profile has one
// line a kind of constraint, so a sample costs about as much as a node.
constexpr int64_t kSampleEvery = 1024;

// Each line after "__DATA__" ends with "\tcalls\tfailures".
int64_t profiledCalls(CSprofiler* profiler) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  if (!stream) return 0;
  cs_profilerWrite(profiler, stream);
  std::fclose(stream);
  int64_t calls = 0;
  const char* data = std::strstr(text, "__DATA__\n");
  for (const char* line = data ? std::strchr(data, '\n') : nullptr; line && line[1]; line = std::strchr(line + 1, '\n')) {
    const char* end = std::strchr(line + 1, '\n');
    const char* last = end ? end : line + std::strlen(line);
    int tabs = 0;
    const char* field = last;
    while (field > line + 1 && tabs < 2)
      if (*--field == '\t') tabs++;
    if (tabs == 2) calls += std::strtoll(field + 1, nullptr, 10);
  }
  std::free(text);
  return calls;
}

void Search::samplePropagations() {
  if (limits_.profiler) counters_.propagations.store(profiledCalls(limits_.profiler), relaxed);
}

void Search::newNode(int depth) {
  int64_t nodes = counters_.nodes.load(relaxed) + 1;
  counters_.nodes.store(nodes, relaxed);
  if (depth > counters_.peakDepth.load(relaxed)) counters_.peakDepth.store(depth, relaxed);
  if (nodes % kSampleEvery == 0) samplePropagations();
}

Search::Outcome Search::run(const std::function<void()>& solution) {
  samplePropagations();
  Outcome outcome = explore(solution);
  samplePropagations();
  return outcome;
}

Search::Outcome Search::explore(const std::function<void()>& solution) {
  bool consistent = true;
  for (;;) {
    if (consistent) {
      Branch first, second;
      if (!choose(first, second)) {
        solutions_++;
        if (goal_ != Item::Satisfy) {
          hasBound_ = true;
          best_ = cs_getValue(objective_);
        }
        solution();
        if (goal_ == Item::Satisfy && limits_.maxSolutions > 0 && solutions_ >= limits_.maxSolutions)
          return Outcome::Stopped;
        consistent = false;
        continue;
      }
      cs_saveContext();
      stack_.push_back(second);
      newNode(static_cast<int>(stack_.size()));
      consistent = apply(first) && bound();
    } else {
      if (stack_.empty()) return Outcome::Complete;
      Branch second = stack_.back();
      stack_.pop_back();
      cs_restoreContext();
      newNode(0);
      consistent = apply(second) && bound();
    }
    if (!consistent) counters_.failures.store(counters_.failures.load(relaxed) + 1, relaxed);
  }
}

}  // namespace fzn
