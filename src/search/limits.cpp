// Search limits and progress. The settings are copied when a group of
// searches starts; from then on the drivers call into here only when the
// group's attempt count passes nextCheck, the nearest of the node limit, the
// next progress report by count and the next clock read. The clock is read
// every clockEvery attempts, a number doubled or halved after each read to
// keep the reads about a millisecond apart, whatever a node costs.
#include "limits.h"

#include <algorithm>
#include <ctime>

#include "core/propagate.h"

namespace tarn {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kClockCloseNs = 1000000;    // reads closer: read less often
constexpr int64_t kClockFarNs = 4000000;      // reads farther: read more often
// Bounds what a sudden slowdown of the attempts can add to a stop's delay;
// at tens of nanoseconds an attempt, reads still come below a millisecond
// apart, and a read costs little more than one attempt.
constexpr int64_t kClockEveryMax = int64_t{1} << 14;

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * kNsPerSecond + ts.tv_nsec;
}

// Seconds as nanoseconds; 0 (none) for what is not a positive number.
int64_t secondsToNs(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds >= 9.0e9) return INT64_MAX;  // beyond any run
  return std::max<int64_t>(1, static_cast<int64_t>(seconds * kNsPerSecond));
}

bool needsClock(const SearchSettings& s) {
  return s.maxNs > 0 || (s.progress && s.progressNs > 0);
}

// nextCheck and checkAt from what is due next (see SearchWatch).
void schedule() {
  SearchWatch& w = g.watch;
  const SearchSettings& s = w.active;
  int64_t next = INT64_MAX;
  if (s.maxNodes > 0) next = std::min(next, s.maxNodes);
  if (s.progress && s.progressNodes > 0) next = std::min(next, w.nextProgress);
  if (needsClock(s)) next = std::min(next, w.nextClock);
  w.nextCheck = next;
  if (g.searchCancelled || w.groupStop) w.checkAt = -1;
  else w.checkAt = next == INT64_MAX ? INT64_MAX : next - w.nodeBase;
}

// Reads the clock when a read is due: whether the time limit is reached, and
// sets progressDue when the progress report by time is.
bool clockSaysStop(int64_t made, bool& progressDue) {
  SearchWatch& w = g.watch;
  if (!needsClock(w.active) || made < w.nextClock) return false;
  const int64_t now = nowNs();
  const int64_t gap = now - w.lastClockNs;
  if (gap < kClockCloseNs && w.clockEvery < kClockEveryMax) w.clockEvery *= 2;
  if (gap > kClockFarNs && w.clockEvery > 1) w.clockEvery /= 2;
  w.lastClockNs = now;
  w.nextClock = made + w.clockEvery;
  if (w.active.maxNs > 0 && now - w.startNs >= w.active.maxNs) return true;
  if (w.active.progress && w.active.progressNs > 0 && now >= w.nextProgressNs) {
    progressDue = true;
    w.nextProgressNs = now + w.active.progressNs;
  }
  return false;
}

// Calls the host's progress callback; false when it asks to stop.
bool reportProgress(int64_t made, int32_t depth) {
  const SearchWatch& w = g.watch;
  const CSsearchProgress progress{
      made,
      w.failBase + g.nbFails,
      static_cast<double>(nowNs() - w.startNs) / kNsPerSecond,
      depth,
      w.hasBest,
      w.best};
  return w.active.progress(&progress, w.active.progressData) != 0;
}

// The group's stop, when a limit or the callback calls for one at the
// attempt after made ones: 0 when the group goes on.
int32_t groupStopAt(int64_t made, int32_t depth) {
  SearchWatch& w = g.watch;
  const SearchSettings& s = w.active;
  if (s.maxNodes > 0 && made >= s.maxNodes) return CS_SEARCH_NODE_LIMIT;
  bool progressDue = false;
  if (clockSaysStop(made, progressDue)) return CS_SEARCH_TIME_LIMIT;
  if (s.progress && s.progressNodes > 0 && made >= w.nextProgress) {
    progressDue = true;
    w.nextProgress = made + s.progressNodes;
  }
  if (progressDue && !reportProgress(made, depth)) return CS_SEARCH_STOPPED;
  return 0;
}

}  // namespace

SearchScope::SearchScope()
    : outerStop(g.watch.stop),
      outerLevelBase(g.watch.levelBase),
      groupStoppedBefore(g.watch.depth > 0 && g.watch.groupStop) {
  SearchWatch& w = g.watch;
  w.stop = 0;
  w.levelBase = g.levels.count;
  if (w.depth++ > 0) return;
  w.active = w.settings;
  g.nbChoicePoints = g.nbFails = 0;  // so that the bases start from nothing
  w.nodeBase = w.failBase = 0;
  w.groupStop = 0;
  w.hasBest = 0;
  w.clockEvery = 1;
  w.nextClock = 0;
  w.nextProgress = w.active.progressNodes;
  w.startNs = w.lastClockNs = needsClock(w.active) ? nowNs() : 0;
  w.nextProgressNs = w.startNs + w.active.progressNs;
}

SearchScope::~SearchScope() {
  SearchWatch& w = g.watch;
  w.stop = outerStop;
  w.levelBase = outerLevelBase;
  if (--w.depth == 0) w.checkAt = g.searchCancelled ? -1 : INT64_MAX;
}

CSbool SearchScope::end(bool result, bool stopsAtSolution) {
  SearchWatch& w = g.watch;
  if (result && stopsAtSolution) w.status = CS_SEARCH_SOLUTION;
  else if (w.stop) w.status = w.stop;
  else if (w.groupStop && !groupStoppedBefore) w.status = w.groupStop;
  else w.status = CS_SEARCH_COMPLETE;
  return result;
}

CSbool SearchScope::refuse() {
  g.watch.status = CS_SEARCH_REFUSED;
  return 0;
}

void resetSearchCounters() {
  SearchWatch& w = g.watch;
  if (w.depth > 0) {
    w.nodeBase += g.nbChoicePoints;
    w.failBase += g.nbFails;
  }
  g.nbFails = 0;
  g.nbChoicePoints = 0;
  g.searchCancelled = 0;
  g.learning = 0;  // a learning selection or search turns it back on
  updateEventShift();
  if (w.depth > 0) schedule();
  else w.checkAt = INT64_MAX;
}

// The attempt just counted is taken off while the limits are checked, so
// that the callback reads the counters of the attempts made; it stays off
// when the search stops there.
bool limitStops(int32_t depth) {
  SearchWatch& w = g.watch;
  if (w.depth == 0) return false;  // a driver run outside the entry points
  g.nbChoicePoints--;
  if (!w.groupStop) w.groupStop = groupStopAt(w.nodeBase + g.nbChoicePoints, depth);
  if (w.groupStop) {
    noteStop(w.groupStop);
    w.checkAt = -1;
    return true;
  }
  g.nbChoicePoints++;
  schedule();
  return false;
}

bool mustStop(int32_t depth) {
  if (g.searchCancelled) {
    noteStop(CS_SEARCH_CANCELLED);
    return true;
  }
  return limitStops(depth);
}

void releaseSearchState() {
  release(g.best.values);
  g.best = BestRecord{};
  g.watch = SearchWatch{};
  g.watch.checkAt = INT64_MAX;
}

}  // namespace tarn

using tarn::g;

extern "C" void cs_setSearchLimits(long long nodes, double seconds) {
  g.watch.settings.maxNodes = nodes > 0 ? nodes : 0;
  g.watch.settings.maxNs = tarn::secondsToNs(seconds);
}

extern "C" void cs_setSearchProgress(CSprogressCallback callback,
                                     long long everyNodes, double everySeconds,
                                     void* userData) {
  tarn::SearchSettings& s = g.watch.settings;
  s.progress = callback;
  s.progressData = userData;
  s.progressNodes = everyNodes > 0 ? everyNodes : 0;
  s.progressNs = tarn::secondsToNs(everySeconds);
}

extern "C" int cs_getSearchStatus(void) { return g.watch.status; }
