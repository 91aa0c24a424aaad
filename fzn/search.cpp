// Depth-first search with an explicit stack of open alternatives. Each level
// saves a context and tries its first alternative; on failure the context is
// restored and the second alternative is posted in the level's own context,
// so that it is undone with the level above.
#include "search.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace fzn {

Search* Search::active_ = nullptr;

// Every solution of a satisfaction problem is wanted: restarts would find
// the same ones again, and the adaptive search labels by weighted degree
// without them.
Search::Search(std::vector<Phase> phases, Item::Goal goal, CSint* objective, SearchLimits limits)
    : phases_(std::move(phases)), goal_(goal), objective_(objective), limits_(limits), random_(limits.seed) {
  if (goal_ != Item::Satisfy || limits_.maxSolutions == 1) return;
  limits_.strategy.restarts.kind = CS_RESTART_NONE;
  if (!limits_.strategy.adaptive) return;
  limits_.strategy.adaptive = false;
  for (Phase& phase : phases_)
    if (phase.valChoice != ValChoice::Given) phase.varChoice = VarChoice::DomWdeg;
}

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
      case VarChoice::DomWdeg:
        return cs_findFreeVarDomWdeg(const_cast<CSint**>(phase.vars.data()), static_cast<int>(phase.vars.size()));
      case VarChoice::Activity:
        return cs_findFreeVarActivity(const_cast<CSint**>(phase.vars.data()), static_cast<int>(phase.vars.size()));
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
  // Without holes the value is plain arithmetic. {1, 2, 5} has width 5 but 3 values, so its median
  // (k = 1) is found by walking from 1 to 2.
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
      // Rounds the midpoint down for negative sums too, which keeps it below the max so both
      // halves are non-empty. For -2..-1 the sum -3 gives -2; truncation would give -1, and x <=
      // -1 would narrow nothing.
      return static_cast<int>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
    }
    default: return cs_getMin(v);
  }
}

// A warm start's value for v, the first variable left free in its order;
// its minimum once that value is gone.
static int givenValue(const Phase& phase, CSint* v) {
  size_t i = static_cast<size_t>(std::find(phase.vars.begin(), phase.vars.end(), v) - phase.vars.begin());
  return cs_isIn(v, phase.values[i]) ? phase.values[i] : cs_getMin(v);
}

// The two alternatives of the next choice; false when every variable of
// every phase is fixed.
bool Search::choose(Branch& first, Branch& second) {
  for (const Phase& phase : phases_) {
    CSint* v = select(phase);
    if (!v) continue;
    int value = phase.valChoice == ValChoice::Given ? givenValue(phase, v) : pickValue(v, phase.valChoice);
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
  // Nothing is below INT_MIN, so a best value there fails at once and the remaining alternatives
  // are cut.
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

// The failure limit of run k of a restart sequence, as the library's
// CS_RESTART_* define it; 0 for none.
static int64_t restartLimit(const Restarts& r, int64_t k) {
  constexpr double cap = INT_MAX;
  switch (r.kind) {
    case CS_RESTART_CONSTANT: return r.scale;
    case CS_RESTART_LINEAR: return static_cast<int64_t>(std::min(cap, double(r.scale) * double(k + 1)));
    case CS_RESTART_GEOMETRIC: return static_cast<int64_t>(std::min(cap, r.scale * std::pow(r.factor, double(k))));
    case CS_RESTART_LUBY: {
      // luby(i): 2^(j-1) when i = 2^j - 1, else luby(i - 2^(j-1) + 1).
      int64_t i = k + 1;
      for (;;) {
        int64_t j = 1;
        while ((int64_t{1} << j) - 1 < i) j++;
        if ((int64_t{1} << j) - 1 == i)
          return static_cast<int64_t>(std::min(cap, double(r.scale) * double(int64_t{1} << (j - 1))));
        i -= (int64_t{1} << (j - 1)) - 1;
      }
    }
    default: return 0;
  }
}

Search::~Search() { cs_freeSearchNotify(notify_); }

Search::Outcome Search::run(const std::function<void()>& solution) {
  samplePropagations();
  report_ = &solution;
  runLimit_ = restartLimit(limits_.strategy.restarts, 0);
  Outcome outcome = limits_.strategy.adaptive ? adaptive() : explore(solution);
  samplePropagations();
  return outcome;
}

// A run of the annotated search that reached its failure limit goes back to
// the root, where the next run starts with the next limit.
bool Search::restartDue() {
  if (runLimit_ <= 0 || ++runFailures_ < runLimit_) return false;
  while (!stack_.empty()) {
    stack_.pop_back();
    cs_restoreContext();
  }
  runFailures_ = 0;
  runLimit_ = restartLimit(limits_.strategy.restarts, ++run_);
  counters_.restarts.store(run_, relaxed);
  return true;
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
    if (!consistent) {
      counters_.failures.store(counters_.failures.load(relaxed) + 1, relaxed);
      // From the root again, under the bound of the best solution.
      if (restartDue()) consistent = bound();
    }
  }
}

// ---- The adaptive search ----

// No-goods kept from the complete runs' cut-offs: the oldest go first.
constexpr int kMaxNoGoods = 20000;
// The failures of the first complete run before the neighbourhoods start;
// each round doubles it, and the neighbourhoods of a round fail as often.
constexpr int kFirstRound = 1000;
// The failures one neighbourhood may take.
constexpr int kNeighbourhoodFails = 200;
// The failures a warm start's run may take.
constexpr int kWarmStartFails = 1000;
// The restarts of the adaptive search when no annotation gives them.
constexpr int kLubyScale = 100;

CSlearningOptions Search::learning(int maxFails, CSnoGoodSet* noGoods) const {
  const Restarts& r = limits_.strategy.restarts;
  CSlearningOptions o{};
  o.selection = CS_SELECT_DOM_WDEG;
  o.restarts = r.given ? r.kind : CS_RESTART_LUBY;
  o.scale = r.given ? r.scale : kLubyScale;
  o.factor = r.factor;
  o.maxFails = maxFails;
  o.noGoods = noGoods;
  o.notify = notify_;
  return o;
}

// The progress callback keeps the watchdog's counters current during a
// library search; the notification counts its restarts.
CSbool Search::progress(const CSsearchProgress* p, void* self) {
  Search& s = *static_cast<Search*>(self);
  s.counters_.nodes.store(s.baseNodes_ + p->nodes, relaxed);
  s.counters_.failures.store(s.baseFailures_ + p->failures, relaxed);
  if (p->depth > s.counters_.peakDepth.load(relaxed)) s.counters_.peakDepth.store(p->depth, relaxed);
  return 1;
}

void Search::runStarts(int, CSint**, int, void* self) {
  Search& s = *static_cast<Search*>(self);
  if (s.runsInCall_++ > 0) s.counters_.restarts.store(s.counters_.restarts.load(relaxed) + 1, relaxed);
}

void Search::beginCall() {
  active_ = this;
  runsInCall_ = 0;
}

void Search::endCall() {
  baseNodes_ += cs_getNbChoicePoints();
  baseFailures_ += cs_getNbFails();
  counters_.nodes.store(baseNodes_, relaxed);
  counters_.failures.store(baseFailures_, relaxed);
  samplePropagations();
}

// A solution in place: the incumbent, the bound, the report.
void Search::record() {
  solutions_++;
  for (size_t i = 0; i < vars_.size(); i++) incumbent_[i] = cs_getMin(vars_[i]);
  if (goal_ != Item::Satisfy) {
    hasBound_ = true;
    best_ = cs_getValue(objective_);
  }
  (*report_)();
}

void Search::found(CSint**, int, CSint*) { active_->record(); }

// Whether the last learning search with this failure limit exhausted its
// tree: the minimisation tells a reached limit from an exhausted tree only
// by its failures, which must stay below the limit.
bool Search::exhausted(int maxFails) {
  return cs_getSearchStatus() == CS_SEARCH_COMPLETE && (maxFails <= 0 || cs_getNbFails() < maxFails);
}

Search::Outcome Search::adaptive() {
  // The default phases are the last two: the decisions, then the rest.
  std::unordered_set<CSint*> listed{objective_};
  for (size_t p = 0; p < phases_.size(); p++) {
    if (p + 1 == phases_.size() && p > 0) decisions_ = vars_.size();
    for (CSint* v : phases_[p].vars)
      if (listed.insert(v).second) vars_.push_back(v);
  }
  if (decisions_ == 0) decisions_ = vars_.size();
  // The cost is labelled last in the array, at its smallest value first:
  // the objective at its best.
  if (goal_ != Item::Satisfy) {
    cost_ = goal_ == Item::Minimize ? objective_ : cs_Sub(CSINT(0), objective_);
    if (!cost_) return explore(*report_);
    vars_.push_back(cost_);
  }
  incumbent_.assign(vars_.size(), 0);
  if (vars_.empty()) return explore(*report_);
  cs_setSearchSeed(limits_.seed);
  notify_ = cs_createSearchNotify(this);
  cs_searchNotifySetSearchStart(notify_, &Search::runStarts);
  cs_setSearchProgress(&Search::progress, 256, 0, this);
  noGoods_ = cs_createNoGoodSet(vars_.data(), static_cast<int>(vars_.size()), nullptr, kMaxNoGoods, nullptr, nullptr);
  Outcome outcome = goal_ == Item::Satisfy ? learnSatisfy() : learnOptimise();
  cs_setSearchProgress(nullptr, 0, 0, nullptr);
  return outcome;
}

Search::Outcome Search::learnSatisfy() {
  warmStart();
  if (solutions_ > 0) return Outcome::Stopped;
  CSlearningOptions o = learning(0, noGoods_);
  beginCall();
  bool solved = cs_searchLearning(vars_.data(), static_cast<int>(vars_.size()), &o);
  endCall();
  if (solved) {
    record();
    return Outcome::Stopped;
  }
  return cs_getSearchStatus() == CS_SEARCH_COMPLETE ? Outcome::Complete : Outcome::Stopped;
}

// Runs of the complete search, each with twice the failures of the last,
// with as many failures of neighbourhoods in between under free search, a
// quarter as many after neighbourhoods that improved nothing; the search is
// complete once a run is.
Search::Outcome Search::learnOptimise() {
  warmStart();
  bool lns = limits_.strategy.neighbourhoods;
  if (lns) counters_.neighbourhoods.store(0, relaxed);
  bool improving = true;
  for (int64_t round = kFirstRound;; round = std::min<int64_t>(round * 2, INT_MAX)) {
    if (completeRun(lns ? static_cast<int>(round) : 0)) return Outcome::Complete;
    if (!lns) return Outcome::Stopped;
    if (!hasBound_) continue;
    int64_t before = solutions_;
    neighbourhoods(improving ? round : round / 4);
    improving = solutions_ > before;
  }
}

// One run from the root under the incumbent's bound; true when it exhausted
// the tree, which proves the last solution optimal (or that there is none).
bool Search::completeRun(int maxFails) {
  int level = cs_saveContext();
  bool complete = true;
  if (bound()) {
    CSlearningOptions o = learning(maxFails, noGoods_);
    beginCall();
    cs_minimizeLearning(vars_.data(), static_cast<int>(vars_.size()), cost_, &Search::found, &o);
    endCall();
    complete = exhausted(maxFails);
  }
  cs_restoreContextUntil(level);
  return complete;
}

// Neighbourhoods until they failed failures times: the incumbent with a
// random share of its decisions freed, searched for a better solution with a
// failure limit. The share grows after a neighbourhood that was exhausted
// and shrinks after one that reached its limit. Their no-goods would hold
// only under their fixings: none are recorded.
void Search::neighbourhoods(int64_t failures) {
  for (int64_t spent = 0; spent < failures;) {
    int level = cs_saveContext();
    int64_t before = solutions_;
    bool done = true;
    if (bound() && relaxIncumbent()) {
      CSlearningOptions o = learning(kNeighbourhoodFails, nullptr);
      o.restarts = CS_RESTART_NONE;
      beginCall();
      cs_minimizeLearning(vars_.data(), static_cast<int>(vars_.size()), cost_, &Search::found, &o);
      endCall();
      done = exhausted(kNeighbourhoodFails);
      spent += cs_getNbFails();
    }
    spent++;
    cs_restoreContextUntil(level);
    counters_.neighbourhoods.store(counters_.neighbourhoods.load(relaxed) + 1, relaxed);
    if (solutions_ > before)
      counters_.improvingNeighbourhoods.store(counters_.improvingNeighbourhoods.load(relaxed) + 1, relaxed);
    relaxed_ = done ? std::min(0.9, relaxed_ * 1.05) : std::max(0.02, relaxed_ * 0.97);
  }
}

// Fixes each decision to its value in the incumbent but for the freed share;
// false when that fails.
bool Search::relaxIncumbent() {
  std::uniform_real_distribution<double> share(0, 1);
  for (size_t i = 0; i < decisions_; i++)
    if (share(random_) >= relaxed_ && !cs_EQ(vars_[i], incumbent_[i])) return false;
  return true;
}

// Fixes the warm starts' values in their order, each that fails with those
// before it left out; false when none could be fixed.
bool Search::fixWarmStart() {
  size_t fixed = 0;
  for (const Phase& phase : phases_) {
    if (phase.valChoice != ValChoice::Given) continue;
    for (size_t i = 0; i < phase.vars.size(); i++) {
      int level = cs_saveContext();
      if (cs_EQ(phase.vars[i], phase.values[i])) fixed++;
      else cs_restoreContextUntil(level);
    }
  }
  return fixed > 0;
}

// A first run with a failure limit under the warm starts' values; a
// satisfaction problem keeps the solution it finds in place.
void Search::warmStart() {
  int level = cs_saveContext();
  if (fixWarmStart()) {
    CSlearningOptions o = learning(kWarmStartFails, nullptr);
    beginCall();
    if (goal_ == Item::Satisfy) {
      if (cs_searchLearning(vars_.data(), static_cast<int>(vars_.size()), &o)) {
        endCall();
        record();
        return;
      }
    } else {
      cs_minimizeLearning(vars_.data(), static_cast<int>(vars_.size()), cost_, &Search::found, &o);
    }
    endCall();
  }
  cs_restoreContextUntil(level);
}

}  // namespace fzn
