// Scheduling resources: cs_Cumulative (a renewable resource of variable
// capacity shared by tasks with variable starts, durations and heights) and
// cs_Disjunctive (tasks that may not overlap: the same resource with every
// height and the capacity equal to one).
//
// Task i starts at starts[i], runs durations[i] time units and uses
// heights[i] units while it runs; at every time point the running tasks'
// heights add up to at most the capacity. Per task, from the current
// bounds: est and lst (start min and max), ect = est + dmin (earliest
// completion), lctMin = lst + dmin, lct = lst + dmax. Its compulsory part
// [lst, ect) is where it runs wherever it is placed; intervals are
// half-open. The filtering combines
//   - bounds between heights, durations and capacity;
//   - a timetable over the compulsory parts (overload, capacity minimum,
//     height maxima);
//   - energetic reasoning over intervals [est, lctMin) of the tasks: the
//     energy the free parts must spend there bounds the capacity from below,
//     detects overloads and narrows heights and execution windows;
//   - a private execution window per task (an internal domain: the task
//     runs only inside [W min, W max]), narrowed by energy and fed back
//     into the start and duration variables.
// Window bounds derived from energy are kept as computed: moving them on
// to another task's earliest completion or latest start would be valid only
// when that task actually ends or starts there, and loses schedules.
//
// Times are computed in 64 bits, energies in 128 bits, so no sum of bounds
// overflows; a bound is clamped to 32 bits only when it narrows a variable.
#include <climits>
#include <cstddef>

#include "core/contract.h"
#include "core/propagate.h"

using namespace tarn;

namespace {

using Wide = __int128;

// Shared by the four Constraints of a resource; freed with the last of them,
// so no side outlives what it reads, whichever attachments a memory failure
// left behind.
struct CumulativeData {
  DeferredRun job;     // the filter, run once per fixpoint; queued while
                       // woken tasks or a capacity move wait for it
  int32_t holders;     // Constraints (and the posting, while it runs) holding it
  CSint** starts;      // the caller's arrays, not copies
  CSint** durations;
  CSint** heights;
  CSint* capacity;     // the capacity variable
  int32_t n;           // number of tasks
  CSint* windows;      // n internal domains, one per task; follow this record
  int32_t* order;      // task indices sorted by est, then free energy; not trailed
  struct Part* parts;  // the compulsory parts as the running filter began
  int32_t partCount;   // entries of parts in use
  struct Task* tasks;  // the tasks' bounds while the filter runs (snapshot)
  int32_t* woken;      // tasks woken since the queued run was queued
  int32_t wokenCount;  // entries of woken in use (meaningful while queued)
  uint8_t* isWoken;    // per task: 1 when listed in woken
  bool capacityMoved;  // the capacity moved since the run was queued
};

// A compulsory part [lst, ect) of height hmin.
struct Part {
  int64_t lst, ect, hmin;
};

CumulativeData* dataOf(Attachment* at) {
  return *static_cast<CumulativeData**>(at->constraint->data);
}

void dropData(CumulativeData* d) {
  if (--d->holders > 0) return;
  cancelRun(&d->job);
  // The windows are narrowed by bounds only and never get a bitmap.
  release(d);
}

void letGo(void* holder) { dropData(*static_cast<CumulativeData**>(holder)); }

struct Task {
  int64_t est, lst, dmin, dmax, hmin, hmax;
  bool startFree = false;  // set in snapshots only
  int64_t ect() const { return est + dmin; }
  int64_t lctMin() const { return lst + dmin; }
  int64_t lct() const { return lst + dmax; }
  bool hasCompulsoryPart() const { return lst < ect(); }
};

Task taskOf(const CumulativeData* d, int32_t i) {
  const CSint* s = d->starts[i];
  const CSint* du = d->durations[i];
  const CSint* h = d->heights[i];
  return Task{s->min, s->max, du->min, du->max, h->min, h->max};
}

// The filter reads the tasks from a snapshot, not through three variables
// each time. Only the filter's own height narrowings change a task while it
// runs (a window has no attachment, so narrowing one wakes nothing), and
// each that changes a height takes a new snapshot: a height variable may
// also be another task's start or duration, and a narrowing outside a
// propagation loop runs the propagation at once.
void snapshot(CumulativeData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    d->tasks[i] = taskOf(d, i);
    d->tasks[i].startFree = d->starts[i]->nbElements > 1;
  }
}

const Task& cached(const CumulativeData* d, int32_t i) { return d->tasks[i]; }

int64_t capMin(const CumulativeData* d) { return d->capacity->min; }
int64_t capMax(const CumulativeData* d) { return d->capacity->max; }

// a becomes a lower (upper) bound of v; false when v has no value left.
template <typename E>
bool raiseTo(CSint* v, E a) {
  if (a <= v->min) return true;
  return a <= v->max && narrowMin(v, static_cast<int32_t>(a));
}
template <typename E>
bool lowerTo(CSint* v, E a) {
  if (a >= v->max) return true;
  return a >= v->min && narrowMax(v, static_cast<int32_t>(a));
}

int64_t maxOf(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t minOf(int64_t a, int64_t b) { return a < b ? a : b; }

// The end of task t's window. A window is an int domain: one whose task may
// complete after INT_MAX keeps INT_MAX as its end, which stands for that
// completion and not for a narrowing.
int64_t windowEnd(const CSint* w, const Task& t) {
  return w->max == INT_MAX ? maxOf(INT_MAX, t.lct()) : w->max;
}
int64_t overlap(int64_t lo, int64_t hi, int64_t a, int64_t b) {
  return maxOf(minOf(hi, b) - maxOf(lo, a), 0);
}

// --- auxiliary measures ------------------------------------------------------

// Lists the compulsory parts for cpEnergy. Parts only grow while a filter
// runs, so a list made at its start can only underestimate their energy,
// which weakens a bound and never invalidates one.
void listParts(CumulativeData* d) {
  d->partCount = 0;
  for (int32_t j = 0; j < d->n; j++) {
    const Task& t = cached(d, j);
    if (t.hasCompulsoryPart() && t.hmin > 0) d->parts[d->partCount++] = Part{t.lst, t.ect(), t.hmin};
  }
}

// Energy of the listed compulsory parts inside [a, b).
template <typename E>
E cpEnergy(const CumulativeData* d, int64_t a, int64_t b) {
  E e = 0;
  if (a >= b) return e;
  for (int32_t k = 0; k < d->partCount; k++) {
    const Part& p = d->parts[k];
    if (p.lst < b && p.ect > a) e += static_cast<E>(minOf(b, p.ect) - maxOf(a, p.lst)) * p.hmin;
  }
  return e;
}

// a / h, in 64 bits whenever a fits (nearly always).
Wide quotient(Wide a, int64_t h) {
  if (a >= INT64_MIN && a <= INT64_MAX) return static_cast<int64_t>(a) / h;
  return a / h;
}
int64_t quotient(int64_t a, int64_t h) { return a / h; }

// The highest total height of the compulsory parts over one time point of
// [a, b): split at the first part that meets the interval without covering
// it, else sum the parts covering it. Pieces are disjoint, so the recursion
// visits at most one piece per part boundary.
Wide profilePeak(const CumulativeData* d, int64_t a, int64_t b) {
  if (a >= b) return 0;
  Wide covering = 0;
  for (int32_t j = 0; j < d->n; j++) {
    Task t = taskOf(d, j);
    if (t.hmin == 0 || !t.hasCompulsoryPart() || t.lst >= b || t.ect() <= a) continue;
    if (t.lst <= a && t.ect() >= b) {
      covering += t.hmin;
      continue;
    }
    int64_t cut1 = t.lst > a ? t.lst : t.ect();
    int64_t cut2 = t.ect() < b ? t.ect() : cut1;
    Wide peak = profilePeak(d, a, cut1);
    Wide mid = profilePeak(d, cut1, cut2);
    Wide right = profilePeak(d, cut2, b);
    if (mid > peak) peak = mid;
    return right > peak ? right : peak;
  }
  return covering;
}

// Time the free part of task t spends in [a, b) when it starts as early
// (left) or as late (right) as possible.
int64_t leftOverlap(const Task& t, int64_t a, int64_t b) {
  return overlap(t.est, minOf(t.lst, t.ect()), a, b);
}
int64_t rightOverlap(const Task& t, int64_t a, int64_t b) {
  return overlap(maxOf(t.lst, t.ect()), t.lctMin(), a, b);
}

// Insertion sort: stable, allocation-free, and quick on the nearly sorted
// order left by the previous call.
template <typename E>
void sortTasks(CumulativeData* d) {
  auto before = [d](int32_t x, int32_t y) {
    const Task& a = cached(d, x);
    const Task& b = cached(d, y);
    if (a.est != b.est) return a.est < b.est;
    E fa = static_cast<E>(minOf(a.lst, a.ect()) - a.est) * a.hmin;
    E fb = static_cast<E>(minOf(b.lst, b.ect()) - b.est) * b.hmin;
    return fa > fb;
  };
  for (int32_t k = 1; k < d->n; k++) {
    int32_t x = d->order[k];
    int32_t m = k;
    for (; m > 0 && before(x, d->order[m - 1]); m--) d->order[m] = d->order[m - 1];
    d->order[m] = x;
  }
}

// --- bounds and timetable ----------------------------------------------------

// A task that runs must fit under the capacity; one that cannot must not run.
bool heightFitsCapacity(CumulativeData* d, int32_t i) {
  Task t = taskOf(d, i);
  if (t.dmin > 0 && t.hmax > capMax(d)) {
    if (t.hmin > capMax(d) || !lowerTo(d->heights[i], capMax(d))) return false;
  }
  t = taskOf(d, i);
  if (t.hmin > capMax(d) && t.dmax > 0) {
    if (t.dmin > 0 || !lowerTo(d->durations[i], 0)) return false;
  }
  return true;
}

bool cumulativeBounds(CumulativeData* d) {
  int64_t m = INT_MIN;
  for (int32_t i = 0; i < d->n; i++) {
    if (d->durations[i]->min > 0 && d->heights[i]->min > m) m = d->heights[i]->min;
    if (!heightFitsCapacity(d, i)) return false;
  }
  return raiseTo(d->capacity, m);
}

struct Span {
  int64_t from, to;
};

bool cumulativePrepare(CumulativeData* d, Span& span) {
  span = Span{INT64_MAX, INT64_MIN};
  for (int32_t i = 0; i < d->n; i++) {
    if (!heightFitsCapacity(d, i)) return false;
    Task t = taskOf(d, i);
    span.from = minOf(span.from, t.est);
    span.to = maxOf(span.to, t.lct());
  }
  if (profilePeak(d, span.from, span.to) > capMax(d)) return false;
  for (int32_t i = 0; i < d->n; i++) {
    Task t = taskOf(d, i);
    if (!t.hasCompulsoryPart() || t.hmin == t.hmax || t.hmax <= 0) continue;
    Wide bound = t.hmin + capMax(d) - profilePeak(d, t.lst, t.ect());
    if (!lowerTo(d->heights[i], bound)) return false;
  }
  return true;
}

// The timetable over task k's compulsory part: the capacity covers its
// peak, and every task whose part overlaps it fits under the capacity.
bool compulsoryPartCheck(CumulativeData* d, int32_t k) {
  Task tk = taskOf(d, k);
  Wide peak = profilePeak(d, tk.lst, tk.ect());
  if (peak > capMax(d) || !raiseTo(d->capacity, peak)) return false;
  for (int32_t j = 0; j < d->n; j++) {
    Task tj = taskOf(d, j);
    int64_t lo = maxOf(tk.lst, tj.lst), hi = minOf(tk.ect(), tj.ect());
    if (lo >= hi) continue;
    Wide bound = capMax(d) + tj.hmin - profilePeak(d, lo, hi);
    if (tj.hmin > bound || !lowerTo(d->heights[j], bound)) return false;
  }
  return true;
}

// --- energy ------------------------------------------------------------------

// Window bounds from the free energy next to task i's compulsory part.
template <typename E>
bool windowEnergy(CumulativeData* d, int32_t i) {
  const Task& t = cached(d, i);
  CSint* w = &d->windows[i];
  E cap = capMax(d);
  E length = t.lst - t.est;
  E need = length * t.hmin;
  E a = length * cap - cpEnergy<E>(d, t.est, t.lst);
  if (a < need && !raiseTo(w, t.lst - quotient(a, t.hmin))) return false;
  a = length * cap - cpEnergy<E>(d, t.ect(), t.lctMin());
  if (a < need && !lowerTo(w, t.ect() + quotient(a, t.hmin))) return false;
  if (t.dmin < t.dmax) {
    E k = t.lct() - t.ect();
    a = k * cap - cpEnergy<E>(d, t.ect(), t.lct());
    if (a < k * t.hmin && !lowerTo(w, t.ect() + quotient(a, t.hmin))) return false;
    k = t.lct() - t.lctMin();
    a = k * cap - cpEnergy<E>(d, t.lctMin(), t.lct());
    if (a < k * t.hmin && !lowerTo(w, t.lctMin() + quotient(a, t.hmin))) return false;
  }
  return windowEnd(w, t) - w->min >= t.dmin;
}

// A task taking part in the energy of an interval: its start is free and it
// has both a duration and a height.
bool active(const Task& t) { return t.startFree && t.dmin >= 1 && t.hmin >= 1; }

// The window of task i against the compulsory profile next to its own
// part inside [a, b): after its latest start and before its earliest
// completion. Each exact energy is computed only when its cheap bound,
// taken with all of [a, b)'s compulsory energy, does not already show that
// nothing would narrow.
template <typename E>
bool squeezeByProfile(CumulativeData* d, int32_t i, const Task& t, int64_t a, int64_t b,
                      int64_t cp, E compulsory) {
  CSint* w = &d->windows[i];
  E cap = capMax(d);
  if (t.lst < b) {
    int64_t lo = maxOf(t.lst, a);
    E y = lo + cp + quotient((b - lo) * cap - compulsory, t.hmin);
    if (y < b && y < w->max) {
      y = lo + cp + quotient((b - lo) * cap - cpEnergy<E>(d, lo, b), t.hmin);
      if (y < b && y < w->max && !lowerTo(w, y)) return false;
    }
  }
  if (a < t.ect()) {
    int64_t hi = minOf(t.ect(), b);
    E x = hi - quotient((hi - a) * cap - compulsory, t.hmin) - cp;
    if (x > a && x > w->min) {
      x = hi - quotient((hi - a) * cap - cpEnergy<E>(d, a, hi), t.hmin) - cp;
      if (x > a && x > w->min && !raiseTo(w, x)) return false;
    }
  }
  return true;
}

// The narrowings of task i's height and window from the energy left for
// its free part in [a, b) (left: what the other free parts leave).
template <typename E>
bool squeezeTask(CumulativeData* d, int32_t i, int64_t a, int64_t b, E left, E compulsory) {
  Task t = cached(d, i);
  CSint* w = &d->windows[i];
  int64_t lt = leftOverlap(t, a, b), rt = rightOverlap(t, a, b);
  int64_t m = minOf(lt, rt);
  int64_t cp = maxOf(minOf(t.ect(), b) - maxOf(t.lst, a), 0);
  E energy = left + static_cast<E>(m) * t.hmin;
  if (a <= t.est && t.lctMin() <= b && m > 0) {
    E h = quotient(energy, m);
    int32_t before = d->heights[i]->max;
    if (h < t.hmax && (h < t.hmin || !lowerTo(d->heights[i], h))) return false;
    if (d->heights[i]->max != before) snapshot(d);
  }
  if (energy < static_cast<E>(lt) * t.hmin) {
    E x = b - cp - quotient(energy, t.hmin);
    if (w->min < x && !raiseTo(w, x)) return false;
  }
  if (energy < static_cast<E>(rt) * t.hmin) {
    E y = a + cp + quotient(energy, t.hmin);
    if (y < w->max && !lowerTo(w, y)) return false;
  }
  if (!squeezeByProfile<E>(d, i, t, a, b, cp, compulsory)) return false;
  return windowEnd(w, t) - w->min >= t.dmin;
}

// The energy of [a, b): overload, a lower bound for the capacity (raised in
// capLB), then the narrowings of each task that meets the interval. The
// scans stop at the first task in order that starts at or after b.
template <typename E>
bool intervalCheck(CumulativeData* d, int64_t a, int64_t b, E& capLB) {
  E delta = b - a;
  E compulsory = cpEnergy<E>(d, a, b);
  E room = delta * capMax(d) - compulsory;
  E used = 0;
  for (int32_t k = 0; k < d->n; k++) {
    int32_t i = d->order[k];
    const Task& t = cached(d, i);
    if (t.est >= b) break;
    if (t.lctMin() <= a || !active(t)) continue;
    used += static_cast<E>(minOf(leftOverlap(t, a, b), rightOverlap(t, a, b))) * t.hmin;
    if (room - used < 0) return false;
  }
  E average = quotient(compulsory + used + delta - 1, static_cast<int64_t>(delta));
  if (average > capLB) capLB = average;
  for (int32_t k = 0; k < d->n; k++) {
    int32_t i = d->order[k];
    const Task& t = cached(d, i);
    if (t.est >= b) break;
    if (t.lct() <= a || !active(t)) continue;
    if (!squeezeTask<E>(d, i, a, b, room - used, compulsory)) return false;
  }
  return true;
}

// Windows back into the start and duration variables, one bound per task.
bool windowsToTasks(CumulativeData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    Task t = taskOf(d, i);
    const CSint* w = &d->windows[i];
    if (t.est < w->min) {
      if (!raiseTo(d->starts[i], w->min)) return false;
    } else if (t.lctMin() > windowEnd(w, t)) {
      if (!lowerTo(d->starts[i], windowEnd(w, t) - t.dmin)) return false;
    } else if (t.est + t.dmax > windowEnd(w, t)) {
      if (!lowerTo(d->durations[i], windowEnd(w, t) - t.est)) return false;
    }
  }
  return true;
}

// The filter with energies of type E.
template <typename E>
bool filterWith(CumulativeData* d, Span span) {
  E capLB = capMin(d);
  sortTasks<E>(d);
  listParts(d);
  for (int32_t i = 0; i < d->n; i++) {
    const Task& t = cached(d, i);
    if (!raiseTo(&d->windows[i], t.est) || !lowerTo(&d->windows[i], t.lct())) return false;
  }
  for (int32_t i = 0; i < d->n; i++) {
    const Task& t = cached(d, i);
    if (active(t) && t.hasCompulsoryPart() && !windowEnergy<E>(d, i)) return false;
  }
  int64_t prevA = INT64_MIN, prevB = INT64_MIN;
  for (int32_t k = 0; k < d->n; k++) {
    Task t = cached(d, d->order[k]);
    int64_t a = t.est, b = t.lctMin();
    if (b <= span.from || a >= span.to || t.dmin < 1 || t.hmin <= 0) continue;
    if (a == prevA && b == prevB) continue;
    if (!intervalCheck<E>(d, a, b, capLB)) return false;
    prevA = a;
    prevB = b;
  }
  if (capLB > capMax(d) || !raiseTo(d->capacity, capLB)) return false;
  return windowsToTasks(d);
}

// Whether every energy the filter forms fits 64 bits. Each is a sum of at
// most n + 2 terms, every one a length within the tasks' horizon times a
// height or the capacity; bounds only shrink while the filter runs.
bool energiesFit64(const CumulativeData* d) {
  int64_t from = INT64_MAX, to = INT64_MIN, height = maxOf(capMax(d), 1);
  for (int32_t i = 0; i < d->n; i++) {
    const Task& t = cached(d, i);
    from = minOf(from, t.est);
    to = maxOf(to, t.lct());
    height = maxOf(height, t.hmax);
  }
  Wide bound = static_cast<Wide>(maxOf(to - from, 0) + 1) * height * (d->n + 2);
  return bound < static_cast<Wide>(1) << 62;
}

bool cumulativeFilter(CumulativeData* d, Span span) {
  snapshot(d);
  return energiesFit64(d) ? filterWith<int64_t>(d, span) : filterWith<Wide>(d, span);
}

// --- handlers ----------------------------------------------------------------

bool irrelevant(const Task& t) { return t.hmax < 1 || t.dmax < 1; }

// Resources of fewer tasks filter at each event, before the other
// constraints see it. Their filter costs little, and its pushes, made
// first, leave the cheaper constraints' smaller moves of the same bounds
// stale: deferred, each move of a precedence chain runs through the chain
// before the resource moves it further (on a 10 x 10 job shop that takes
// 2.7 times the bound changes and 2.6 times the instructions). From 12
// tasks on, the filter's cost dominates and runs once per fixpoint; the
// limit is measured on the bench/run.sh scheduling rows.
constexpr int32_t kDeferFrom = 12;

// The record holding job.
CumulativeData* owner(DeferredRun* job) {
  return reinterpret_cast<CumulativeData*>(reinterpret_cast<char*>(job) -
                                           offsetof(CumulativeData, job));
}

// What the handlers recorded for the queued run is kept until the next
// wake finds the run no longer queued (it ran, or a failure dropped it).
void forgetWakes(CumulativeData* d) {
  for (int32_t k = 0; k < d->wokenCount; k++) d->isWoken[d->woken[k]] = 0;
  d->wokenCount = 0;
  d->capacityMoved = false;
}

// The filtering for one moved task (-1: the capacity) at once.
bool filterNow(CumulativeData* d, int32_t i) {
  Span span;
  if (i < 0) return cumulativePrepare(d, span) && cumulativeFilter(d, span);
  Task t = taskOf(d, i);
  if (t.hasCompulsoryPart() && t.hmin >= 1 && !compulsoryPartCheck(d, i)) return false;
  t = taskOf(d, i);
  return cumulativeFilter(d, Span{t.est, t.lct()});
}

// Records that task i (-1: the capacity) moved and queues the filter run
// for the event (x, kind, oldValue, newValue); a small resource filters at
// once.
bool wake(CumulativeData* d, int32_t i, CSint* x, int32_t kind, int32_t oldValue,
          int32_t newValue) {
  if (d->n < kDeferFrom) return filterNow(d, i);
  if (!d->job.queued) forgetWakes(d);
  if (i < 0) {
    d->capacityMoved = true;
  } else if (!d->isWoken[i]) {
    d->isWoken[i] = 1;
    d->woken[d->wokenCount++] = i;
  }
  deferRun(&d->job, x, kind, oldValue, newValue);
  return true;
}

// The deferred filter: the timetable over each woken task's compulsory
// part, then the filter over the span of the woken tasks (all of the
// resource when the capacity moved). The list is read as it stands: a
// narrowing here wakes no handler before this returns.
bool runFilter(DeferredRun* job) {
  CumulativeData* d = owner(job);
  Span span{INT64_MAX, INT64_MIN};
  if (d->capacityMoved && !cumulativePrepare(d, span)) return false;
  for (int32_t k = 0; k < d->wokenCount; k++) {
    int32_t i = d->woken[k];
    Task t = taskOf(d, i);
    if (irrelevant(t)) continue;
    if (t.hasCompulsoryPart() && t.hmin >= 1 && !compulsoryPartCheck(d, i)) return false;
    t = taskOf(d, i);
    span.from = minOf(span.from, t.est);
    span.to = maxOf(span.to, t.lct());
  }
  return span.from > span.to || cumulativeFilter(d, span);
}

template <int32_t Kind>
bool startChanged(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  CumulativeData* d = dataOf(at);
  int32_t i = at->argument;
  return irrelevant(taskOf(d, i)) || wake(d, i, x, Kind, oldValue, newValue);
}

template <int32_t Kind>
bool durationChanged(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  CumulativeData* d = dataOf(at);
  int32_t i = at->argument;
  Task t = taskOf(d, i);
  if (irrelevant(t)) return true;
  if (t.dmin > 0) {
    if (t.hmax > capMax(d) && (t.hmin > capMax(d) || !lowerTo(d->heights[i], capMax(d))))
      return false;
    if (t.hmin > capMax(d) || !raiseTo(d->capacity, t.hmin)) return false;
  }
  return wake(d, i, x, Kind, oldValue, newValue);
}

template <int32_t Kind>
bool heightChanged(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  CumulativeData* d = dataOf(at);
  int32_t i = at->argument;
  Task t = taskOf(d, i);
  if (irrelevant(t)) return true;
  if (t.hmin > 0) {
    if (t.dmin > 0 && (t.hmin > capMax(d) || !raiseTo(d->capacity, t.hmin))) return false;
    if (t.hmin > capMax(d)) {
      if (t.dmin > 0) return false;
      return t.dmax < 1 || lowerTo(d->durations[i], 0);
    }
  }
  return wake(d, i, x, Kind, oldValue, newValue);
}

template <int32_t Kind>
bool capacityChanged(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  return wake(dataOf(at), -1, x, Kind, oldValue, newValue);
}

constexpr HandlerTable kStartTable = {startChanged<0>, startChanged<1>, startChanged<2>,
                                      startChanged<3>, startChanged<4>, noopHandler};
constexpr HandlerTable kDurationTable = {durationChanged<0>, noopHandler, durationChanged<2>,
                                         noopHandler,        durationChanged<4>, noopHandler};
constexpr HandlerTable kHeightTable = {heightChanged<0>, noopHandler, heightChanged<2>,
                                       noopHandler,      heightChanged<4>, noopHandler};
constexpr HandlerTable kCapacityTable = {noopHandler, capacityChanged<1>, noopHandler,
                                         capacityChanged<3>, capacityChanged<4>, noopHandler};

// --- posting -----------------------------------------------------------------

// The record with room for the windows and the identity order; the posting
// is its one holder. Null on memory exhaustion.
CumulativeData* newData(CSint** starts, CSint** durations, CSint** heights, int32_t n,
                        CSint* capacity) {
  // The record, then the snapshot, the parts, the windows, the order, the
  // woken list and its flags.
  std::size_t count = static_cast<std::size_t>(n);
  CumulativeData* d = static_cast<CumulativeData*>(
      allocate(sizeof(CumulativeData) + count * (sizeof(Task) + sizeof(Part) + sizeof(CSint) +
                                                 2 * sizeof(int32_t) + sizeof(uint8_t))));
  if (!d) return nullptr;
  Task* tasks = reinterpret_cast<Task*>(d + 1);
  Part* parts = reinterpret_cast<Part*>(tasks + n);
  CSint* w = reinterpret_cast<CSint*>(parts + n);
  int32_t* order = reinterpret_cast<int32_t*>(w + n);
  *d = CumulativeData{DeferredRun{runFilter, nullptr, nullptr, nullptr, 0, 0, 0, 0},
                      1, starts, durations, heights, capacity, n, w, order, parts, 0, tasks,
                      order + n, 0, reinterpret_cast<uint8_t*>(order + 2 * n), false};
  for (int32_t i = 0; i < n; i++) {
    d->order[i] = i;
    d->isWoken[i] = 0;
  }
  return d;
}

// Window i over [est, lct] as the task stands now. Its range at creation is
// every window the task can ever have, so that a restore that widens the
// task can widen the window in place.
void initWindow(CumulativeData* d, int32_t i) {
  const CSint* s = d->starts[i];
  int64_t end = int64_t{s->initialMax} + d->durations[i]->initialMax;
  initVariable(&d->windows[i], s->initialMin, static_cast<int32_t>(minOf(end, INT_MAX)));
}

void resetWindows(CumulativeData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    Task t = taskOf(d, i);
    resetDomain(&d->windows[i], static_cast<int32_t>(t.est),
                static_cast<int32_t>(minOf(t.lct(), INT_MAX)));
  }
}

// Everything the posting does once the sides are attached.
bool firstFiltering(CumulativeData* d) {
  if (!cumulativeBounds(d)) return false;
  Span span{INT64_MAX, INT64_MIN};
  for (int32_t i = 0; i < d->n; i++) {
    Task t = taskOf(d, i);
    span.from = minOf(span.from, t.est);
    span.to = maxOf(span.to, t.lct());
  }
  return raiseTo(d->capacity, profilePeak(d, span.from, span.to)) && cumulativePrepare(d, span) &&
         cumulativeFilter(d, span);
}

// The windows are all the resource derives from the domains: a restore that
// brings values back starts them again from the tasks.
void rebuildWindows(Constraint* c) { resetWindows(*static_cast<CumulativeData**>(c->data)); }
bool refilter(Constraint* c) { return firstFiltering(*static_cast<CumulativeData**>(c->data)); }

constexpr RefreshTable kRefresh = {rebuildWindows, refilter};

// A Constraint holding d; null on memory exhaustion.
Constraint* holderOf(ConstraintInfo* info, const HandlerTable* table, CumulativeData* d) {
  CumulativeData** holder = allocateRecord<CumulativeData*>();
  if (!holder) return nullptr;
  *holder = d;
  d->holders++;
  return newConstraint(info, table, holder, letGo);
}

// Makes the four Constraints, then attaches them task by task and the
// capacity last; the capacity side rebuilds and refilters for all four.
// False on memory exhaustion; the sides no attachment holds are released.
bool attachSides(ConstraintInfo* info, CumulativeData* d) {
  const HandlerTable* tables[4] = {&kStartTable, &kDurationTable, &kHeightTable, &kCapacityTable};
  Constraint* sides[4] = {nullptr, nullptr, nullptr, nullptr};
  bool ok = true;
  for (int k = 0; k < 4 && ok; k++) ok = (sides[k] = holderOf(info, tables[k], d)) != nullptr;
  CSint** arrays[3] = {d->starts, d->durations, d->heights};
  for (int32_t i = 0; i < d->n && ok; i++)
    for (int k = 0; k < 3 && ok; k++) {
      // A failed first attachment releases its Constraint.
      bool first = sides[k]->refcount == 0;
      ok = attachConstraint(sides[k], arrays[k][i], i);
      if (!ok && first) sides[k] = nullptr;
    }
  if (ok) {
    ok = attachConstraint(sides[3], d->capacity, -1);
    if (!ok) sides[3] = nullptr;
  }
  if (ok) setRefresh(sides[3], &kRefresh);
  d->job.label = info;
  if (!ok)
    for (Constraint* c : sides)
      if (c && c->refcount == 0) releaseConstraint(c);
  return ok;
}

bool validTasks(CSint** starts, CSint** durations, CSint** heights, int n, CSint* capacity) {
  if (!starts || !durations || !heights || !capacity || capacity->min < 0) return false;
  for (int i = 0; i < n; i++) {
    if (!starts[i] || !durations[i] || !heights[i]) return false;
    if (durations[i]->min < 0 || heights[i]->min < 0) return false;
  }
  return true;
}

// The posting under a label made by the caller, which holds one reference
// on it while this runs.
bool postCumulative(ConstraintInfo* info, CSint** starts, CSint** durations, CSint** heights,
                    int32_t n, CSint* capacity) {
  CumulativeData* d = newData(starts, durations, heights, n, capacity);
  if (!d) return false;
  for (int32_t i = 0; i < n; i++) initWindow(d, i);
  resetWindows(d);
  bool ok = attachSides(info, d) && firstFiltering(d);
  dropData(d);
  return ok;
}

// --- the disjunctive resource's unit variable --------------------------------

// A variable fixed to 1 (the height of every task and the capacity),
// followed in the same block by n pointers to it: the heights array. Owned
// by the anchor Constraint, attached before the resource's own and so
// released after them on a restore.
struct UnitBlock {
  CSint unit;  // internal domain; never changes, so nothing it wakes runs
};

// Drops the attachments still on the unit variable when the anchor goes:
// it is not in the variable pool, so nothing else would.
void releaseUnitVariable(void* data) {
  CSint* unit = &static_cast<UnitBlock*>(data)->unit;
  while (unit->attachments) detachHead(unit);
  freeDomainBits(unit->bits);
  release(unit->name);
}

constexpr HandlerTable kAnchorTable = {noopHandler, noopHandler, noopHandler,
                                       noopHandler, noopHandler, noopHandler};

}  // namespace

extern "C" CSbool cs_Cumulative(CSint** starts, CSint** durations, CSint** heights, int n,
                                CSint* capacity) {
  if (n < 1) return 1;
  if (!validTasks(starts, durations, heights, n, capacity)) return 0;
  ConstraintInfo* info = makeLabel("cs_Cumulative");
  if (!info) return posted(false);
  info->refcount++;
  bool ok = postCumulative(info, starts, durations, heights, n, capacity);
  unrefLabel(info);
  return posted(ok);
}

extern "C" CSbool cs_Disjunctive(CSint** starts, CSint** durations, int n) {
  if (n < 1) return 1;
  if (!starts || !durations) return 0;
  for (int i = 0; i < n; i++)
    if (!starts[i] || !durations[i] || durations[i]->min < 0) return 0;
  ConstraintInfo* info = makeLabel("cs_Disjunctive");
  if (!info) return posted(false);
  UnitBlock* block = static_cast<UnitBlock*>(
      allocate(sizeof(UnitBlock) + static_cast<std::size_t>(n) * sizeof(CSint*)));
  if (!block) {
    dropLabel(info);
    return posted(false);
  }
  initVariable(&block->unit, 1, 1);
  CSint** heights = reinterpret_cast<CSint**>(block + 1);
  for (int i = 0; i < n; i++) heights[i] = &block->unit;
  Constraint* anchor = newConstraint(info, &kAnchorTable, block, releaseUnitVariable);
  if (!anchor) return posted(false);
  info->refcount++;
  bool ok = attachConstraint(anchor, starts[0], -1) &&
            postCumulative(info, starts, durations, heights, n, &block->unit);
  unrefLabel(info);
  return posted(ok);
}
