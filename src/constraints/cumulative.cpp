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
//   - time-tabling by a sweep over the compulsory profile (overload,
//     capacity minimum, height maxima, starts out of the profile's peaks);
//   - energetic reasoning over intervals [est, lctMin) of the tasks: the
//     energy the free parts must spend there bounds the capacity from below,
//     detects overloads and narrows heights and execution windows;
//   - a private execution window per task (an internal domain: the task
//     runs only inside [W min, W max]), narrowed by energy and fed back
//     into the start and duration variables;
//   - on a unary resource (capacity 1) of 12 tasks or more, overload
//     checking and edge-finding with a Theta-Lambda tree.
// Bounds are checked at each event; the rest runs at each event on a small
// resource and once per fixpoint on a larger one (kDeferFrom), where the
// energy waits for the timetable's fixpoint (runFilter, settle). From 32
// tasks on, the timetable's profile is kept between those runs and brought
// up to date from the tasks that moved (keptTimetable).
// Window bounds derived from energy are kept as computed: moving them on
// to another task's earliest completion or latest start would be valid only
// when that task actually ends or starts there, and loses schedules.
//
// Times are computed in 64 bits, energies in 128 bits, so no sum of bounds
// overflows; a bound is clamped to 32 bits only when it narrows a variable.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>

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
  struct SortKey* keys;  // per task, its key in order (scratch of the sort)
  struct Task* tasks;  // the tasks' bounds while the filter runs (snapshot)
  int32_t* woken;      // tasks woken since the queued run was queued
  int32_t wokenCount;  // entries of woken in use (meaningful while queued)
  uint8_t* isWoken;    // per task: 1 when listed in woken
  bool capacityMoved;  // the capacity moved since the run was queued
  struct Profile* profile;  // the compulsory profile of the running timetable
  struct Part* parts;  // the compulsory parts as the running filter began
  int32_t partCount;   // entries of parts in use
  struct Profile* energy;   // the same parts as a profile with prefix
                            // energies, when there are many
  bool tabling;        // a timetable is running (see timetable)
  bool retable;        // a propagation nested in it asked for another
  bool fresh;          // the snapshot is exact: the timetable just took it
                       // and narrowed nothing
  bool energyLeft;     // the last run left the energy to the next one
  bool settled;        // the timetable is at its fixpoint on the snapshot,
                       // which is exact (see settle and wake)
  uint64_t settledAt;  // g.restores when settled was set
  bool edgesMoved;     // edge-finding moved a bound in the running timetable
  struct Part* tabled;  // per task, its part as the timetable's profile
                        // counts it (kept, see keptTimetable)
  struct Task* checked;  // per task, its bounds when the timetable last
                         // checked it against the profile (kept)
  int32_t* moved;      // tasks whose bounds moved since checked (scratch)
  int32_t* checks;     // the tasks the kept pass checks (scratch)
  struct Span* changes;  // where the kept profile changed, disjoint, in
                         // time order (scratch, see bringTable)
  bool tableKept;      // the profile, tabled and checked describe one state
  uint64_t tabledAt;   // g.restores when they last did
  struct Unary* unary;  // edge-finding's tasks and tree (capacity 1)
  struct RolePair* rolePairs;  // tasks whose start is another's duration
  int32_t rolePairCount;       // entries of rolePairs in use (at most n)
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

// A compulsory part [lst, ect) of height hmin.
struct Part {
  int64_t lst, ect, hmin;
  bool operator==(const Part&) const = default;
};

struct Task {
  int64_t est, lst, dmin, dmax, hmin, hmax;
  bool startFree = false;  // set in snapshots only
  bool operator==(const Task&) const = default;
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
Task snapshotOf(const CumulativeData* d, int32_t i) {
  Task t = taskOf(d, i);
  t.startFree = d->starts[i]->nbElements > 1;
  return t;
}

void snapshot(CumulativeData* d) {
  for (int32_t i = 0; i < d->n; i++) d->tasks[i] = snapshotOf(d, i);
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

// a / h, in 64 bits whenever a fits (nearly always).
Wide quotient(Wide a, int64_t h) {
  if (a >= INT64_MIN && a <= INT64_MAX) return static_cast<int64_t>(a) / h;
  return a / h;
}
int64_t quotient(int64_t a, int64_t h) { return a / h; }

// Time the free part of task t spends in [a, b) when it starts as early
// (left) or as late (right) as possible.
int64_t leftOverlap(const Task& t, int64_t a, int64_t b) {
  return overlap(t.est, minOf(t.lst, t.ect()), a, b);
}
int64_t rightOverlap(const Task& t, int64_t a, int64_t b) {
  return overlap(maxOf(t.lst, t.ect()), t.lctMin(), a, b);
}

// A task's place in order: earliest start, then the larger free energy
// first.
struct SortKey {
  int64_t est;  // earliest start
  Wide free;    // free energy: (min(lst, ect) - est) * hmin
};

// Sorts order[0, count) by before, by insertion from the order it holds,
// which a propagation's moves leave nearly sorted: stable; an entry
// already after its predecessor costs one comparison, one out of place a
// binary search and one block move of the entries between. Once more than
// budget entries have moved (a restore moved many bounds), an unstable full
// sort finishes instead, O(n log n).
template <typename Before>
void repairOrder(int32_t* order, int32_t count, int64_t budget, Before before) {
  for (int32_t k = 1; k < count; k++) {
    int32_t x = order[k];
    if (!before(x, order[k - 1])) continue;
    int32_t* place = std::upper_bound(order, order + k - 1, x, before);
    budget -= order + k - place;
    if (budget < 0) {
      std::sort(order, order + count, before);
      return;
    }
    std::copy_backward(place, order + k, order + k + 1);
    *place = x;
  }
}

// The tasks by earliest start, then the larger free energy first, ties in
// the previous order: stable throughout, O(n^2) moves at worst, within the
// energy's O(n^2 log n). The keys are computed once, before.
void sortTasks(CumulativeData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    const Task& t = cached(d, i);
    d->keys[i] = SortKey{t.est, static_cast<Wide>(minOf(t.lst, t.ect()) - t.est) * t.hmin};
  }
  const SortKey* keys = d->keys;
  repairOrder(d->order, d->n, INT64_MAX, [keys](int32_t x, int32_t y) {
    if (keys[x].est != keys[y].est) return keys[x].est < keys[y].est;
    return keys[x].free > keys[y].free;
  });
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

// Every task fits under the capacity; span becomes the tasks' hull.
bool fitAll(CumulativeData* d, Span& span) {
  span = Span{INT64_MAX, INT64_MIN};
  for (int32_t i = 0; i < d->n; i++) {
    if (!heightFitsCapacity(d, i)) return false;
    Task t = taskOf(d, i);
    span.from = minOf(span.from, t.est);
    span.to = maxOf(span.to, t.lct());
  }
  return true;
}

// --- timetable ---------------------------------------------------------------

// A change of the compulsory profile's height.
struct Step {
  int64_t time;   // where the height changes
  int64_t delta;  // by how much: a part's height, negative at its end
};

// The compulsory profile as segments: segment k is [bounds[k], bounds[k+1])
// and its height is peaks[k]; the height is 0 before bounds[0] and from
// bounds[count] on. Row l of peaks (entries l * width ...) holds the
// highest of segments k .. k + 2^l - 1 wherever they exist (a sparse
// table), so that a range's peak and the first segment above a height
// are found in O(log n).
struct Profile {
  Step* steps;      // 2n entries: the parts' starts and ends in time order
                    // (scratch, shared by the two profiles)
  Step* slots;      // 2n entries: the same by task (see listSteps; scratch)
  int32_t* byTime;  // the 2n slots by time as the last profile left them
  int64_t* bounds;  // 2n entries, count + 1 in use
  int64_t* peaks;   // levels rows of width entries
  Wide* prefix;     // energy profile: the energy before each bound
  int32_t width;    // 2n: the most segments there can be, and more
  int32_t levels;   // rows: 1 + floor(log2(width))
  int32_t count;    // segments of the current profile
  int64_t peak;     // the highest segment, 0 when none
  bool tabled;      // the rows above 0 are built for the current profile
  int32_t* ends;    // per bound, the parts that start or end there; null
                    // where the profile is only ever built anew
};

const int64_t* row(const Profile& p, int32_t level) { return p.peaks + int64_t{level} * p.width; }

// A query scans up to this many segments before it turns to the table,
// which is built by the first query that needs it: on a few segments a
// scan costs less than the table, and short tasks meet only a few.
constexpr int32_t kScanSegments = 8;

// The time of the slots of a task without a part (or of height 0): after
// every time, so that they gather at the end of the order.
constexpr int64_t kNoStep = INT64_MAX;

// Sorts the slots by time from the order the previous profile left (see
// repairOrder), O(n log n) at worst: past 8 moves per slot a full sort
// finishes, and the sweep adds up the steps of one time in any order.
void sortSlots(const Step* steps, int32_t* order, int32_t count) {
  repairOrder(order, count, 8 * int64_t{count},
              [steps](int32_t x, int32_t y) { return steps[x].time < steps[y].time; });
}

// From this many tasks on, the steps keep a slot each (2j: task j's part
// start, 2j + 1: its end) and their order is repaired from the previous
// profile's; below, the steps of the parts alone are sorted anew, which on
// few tasks costs less than going over every slot (measured on the
// bench/run.sh scheduling rows).
constexpr int32_t kRepairFrom = 32;

// The steps of the snapshot's parts in p.steps, in time order; returns
// how many. O(n) plus the sort.
int32_t listSteps(CumulativeData* d, Profile& p) {
  int32_t m = 0;
  if (d->n < kRepairFrom) {
    for (int32_t j = 0; j < d->n; j++) {
      const Task& t = cached(d, j);
      if (!t.hasCompulsoryPart() || t.hmin == 0) continue;
      p.steps[m++] = Step{t.lst, t.hmin};
      p.steps[m++] = Step{t.ect(), -t.hmin};
    }
    std::sort(p.steps, p.steps + m, [](const Step& x, const Step& y) { return x.time < y.time; });
    return m;
  }
  for (int32_t j = 0; j < d->n; j++) {
    const Task& t = cached(d, j);
    bool part = t.hasCompulsoryPart() && t.hmin != 0;
    p.slots[2 * j] = part ? Step{t.lst, t.hmin} : Step{kNoStep, 0};
    p.slots[2 * j + 1] = part ? Step{t.ect(), -t.hmin} : Step{kNoStep, 0};
    m += part ? 2 : 0;
  }
  sortSlots(p.slots, p.byTime, 2 * d->n);
  for (int32_t k = 0; k < m; k++) p.steps[k] = p.slots[p.byTime[k]];
  return m;
}

// The sweep of buildProfile; Ends: counting the part ends at each bound.
template <bool Ends>
void sweep(Profile& p, int32_t m) {
  int64_t height = 0;
  for (int32_t k = 0; k < m;) {
    int64_t time = p.steps[k].time;
    int32_t first = k;
    for (; k < m && p.steps[k].time == time; k++) height += p.steps[k].delta;
    p.bounds[++p.count] = time;
    if (Ends) p.ends[p.count] = k - first;
    if (k < m) p.peaks[p.count] = height;
    p.peak = maxOf(p.peak, height);
  }
}

// The profile p of the snapshot's compulsory parts: sort, sweep; the
// table waits for a query that needs it (needTable).
void buildProfile(CumulativeData* d, Profile& p) {
  int32_t m = listSteps(d, p);
  p.count = -1;
  p.peak = 0;
  p.tabled = false;
  if (p.ends) sweep<true>(p, m);
  else sweep<false>(p, m);
  if (p.count < 0) p.count = 0;
}

// The rows of the sparse table above row 0, O(n log n).
void needTable(Profile& p) {
  if (p.tabled) return;
  p.tabled = true;
  for (int32_t l = 1; (int32_t{1} << l) <= p.count; l++) {
    const int64_t* below = row(p, l - 1);
    int64_t* here = p.peaks + int64_t{l} * p.width;
    int32_t half = int32_t{1} << (l - 1);
    for (int32_t k = 0; k + 2 * half <= p.count; k++) here[k] = maxOf(below[k], below[k + half]);
  }
}

// floor(log2(x)), x >= 1.
int32_t log2Of(int32_t x) { return 31 - __builtin_clz(static_cast<uint32_t>(x)); }

// The highest segment of [a, b), a < b.
int64_t rangePeak(Profile& p, int32_t a, int32_t b) {
  if (b - a <= kScanSegments) {
    int64_t peak = p.peaks[a];
    for (int32_t k = a + 1; k < b; k++) peak = maxOf(peak, p.peaks[k]);
    return peak;
  }
  needTable(p);
  int32_t l = log2Of(b - a);
  return maxOf(row(p, l)[a], row(p, l)[b - (int32_t{1} << l)]);
}

// The first segment from k on higher than limit (count when none), and
// the last one up to k (-1 when none). Only one that starts before until
// (ends after from) matters to the caller: past the first segments
// scanned, a search that has passed that time stops with none, and one
// that has not skips blocks of 2^l segments no higher in the table, from
// the largest that fits down.
[[gnu::noinline]] int32_t firstAboveInTable(Profile& p, int32_t k, int64_t limit) {
  needTable(p);
  for (int32_t l = log2Of(p.count - k); l >= 0; l--)
    if (k + (int32_t{1} << l) <= p.count && row(p, l)[k] <= limit) k += int32_t{1} << l;
  return k;
}
[[gnu::noinline]] int32_t lastAboveInTable(Profile& p, int32_t k, int64_t limit) {
  needTable(p);
  for (int32_t l = log2Of(k + 1); l >= 0; l--)
    if (k - (int32_t{1} << l) + 1 >= 0 && row(p, l)[k - (int32_t{1} << l) + 1] <= limit)
      k -= int32_t{1} << l;
  return k;
}
int32_t firstAbove(Profile& p, int32_t k, int64_t limit, int64_t until) {
  for (int32_t e = minOf(p.count, k + kScanSegments); k < e; k++)
    if (p.peaks[k] > limit) return k;
  if (k >= p.count || p.bounds[k] >= until) return p.count;
  return firstAboveInTable(p, k, limit);
}
int32_t lastAbove(Profile& p, int32_t k, int64_t limit, int64_t from) {
  for (int32_t e = static_cast<int32_t>(maxOf(-1, k - kScanSegments)); k > e; k--)
    if (p.peaks[k] > limit) return k;
  if (k < 0 || p.bounds[k + 1] <= from) return -1;
  return lastAboveInTable(p, k, limit);
}

// The segment holding time t: -1 before the profile, count after it.
int32_t segmentOf(const Profile& p, int64_t t) {
  return static_cast<int32_t>(std::upper_bound(p.bounds, p.bounds + p.count + 1, t) - p.bounds) - 1;
}

// A task's compulsory part [from, to) (empty when it has none or no
// height); its ends are bounds of the profile, so segment c lies in it when
// from <= bounds[c] < to.
Span ownPart(const Task& t) {
  if (!t.hasCompulsoryPart() || t.hmin == 0) return Span{0, 0};
  return Span{t.lst, t.ect()};
}
bool inPart(const Profile& p, int32_t c, Span own) {
  return p.bounds[c] >= own.from && p.bounds[c] < own.to;
}

// The first segment from k on, outside the task's own part, where the
// others' parts leave less than its height: inside its own part the others
// leave at least that much, the profile being under the capacity. The
// part's segments are looked up only when a conflict falls in it.
int32_t firstConflict(Profile& p, int32_t k, int64_t limit, int64_t until, Span own) {
  int32_t c = firstAbove(p, k, limit, until);
  return c < p.count && inPart(p, c, own) ? firstAbove(p, segmentOf(p, own.to), limit, until) : c;
}
int32_t lastConflict(Profile& p, int32_t k, int64_t limit, int64_t from, Span own) {
  int32_t c = lastAbove(p, k, limit, from);
  return c >= 0 && inPart(p, c, own) ? lastAbove(p, segmentOf(p, own.from) - 1, limit, from) : c;
}

// Task i's start moves past the segments where it would overload the
// profile: its earliest start to the end of each conflict that its
// earliest placement meets, its latest to the start of each that its latest
// placement meets. A jump costs O(log n).
bool pushStart(CumulativeData* d, int32_t i) {
  Profile& p = *d->profile;
  const Task& t = cached(d, i);
  if (t.lst + t.dmin <= p.bounds[0] || t.est >= p.bounds[p.count]) return true;
  int64_t limit = capMax(d) - t.hmin;
  Span own = ownPart(t);
  int64_t s = t.est;
  for (int32_t c = firstConflict(p, maxOf(segmentOf(p, s), 0), limit, s + t.dmin, own);
       c < p.count && p.bounds[c] < s + t.dmin; c = firstConflict(p, c + 1, limit, s + t.dmin, own))
    s = p.bounds[c + 1];
  if (s > t.lst || !raiseTo(d->starts[i], s)) return false;
  int64_t est = s;
  d->fresh &= s == t.est;
  s = t.lst;
  for (;;) {
    int32_t k = static_cast<int32_t>(minOf(segmentOf(p, s + t.dmin - 1), p.count - 1));
    int32_t c = k < 0 ? -1 : lastConflict(p, k, limit, s, own);
    if (c < 0 || p.bounds[c + 1] <= s) break;
    s = p.bounds[c] - t.dmin;
  }
  d->fresh &= s == t.lst;
  return s >= est && lowerTo(d->starts[i], s);
}

// One pass of the timetable.
// Task j's height leaves room for the others' parts over its own part.
bool fitHeight(CumulativeData* d, int32_t j) {
  Profile& p = *d->profile;
  const Task& t = cached(d, j);
  // A fixed height over the capacity is an overload, found by the peak.
  if (!t.hasCompulsoryPart() || t.hmax <= 0 || t.hmin == t.hmax) return true;
  int32_t a = maxOf(segmentOf(p, t.lst), 0);
  int32_t b = static_cast<int32_t>(minOf(segmentOf(p, t.ect() - 1), p.count - 1)) + 1;
  int64_t bound = capMax(d) - (a < b ? rangePeak(p, a, b) : 0) + t.hmin;
  d->fresh &= bound >= t.hmax;
  return bound >= t.hmax || lowerTo(d->heights[j], bound);
}

bool pushable(const Task& t) { return t.est < t.lst && t.dmin >= 1 && t.hmin >= 1; }

// The compulsory part of a task as the profile counts it.
Part partOf(const Task& t) {
  return t.hasCompulsoryPart() && t.hmin != 0 ? Part{t.lst, t.ect(), t.hmin} : Part{0, 0, 0};
}

// The timetable records the state that the kept pass starts from: the
// profile's part of each task and the bounds each was checked with.
void keepTable(CumulativeData* d) {
  if (!d->profile->ends) return;
  for (int32_t j = 0; j < d->n; j++) {
    d->checked[j] = cached(d, j);
    d->tabled[j] = partOf(cached(d, j));
  }
  d->tableKept = true;
  d->tabledAt = g.restores;
}

// One pass of the timetable. O(n log n) for the profile and the heights,
// O(log n) per segment a start jumps.
bool timetableOnce(CumulativeData* d) {
  snapshot(d);
  buildProfile(d, *d->profile);
  keepTable(d);
  Profile& p = *d->profile;
  int64_t peak = p.peak;
  d->fresh = peak <= capMin(d);
  if (peak > capMax(d) || !raiseTo(d->capacity, peak)) return false;
  for (int32_t j = 0; j < d->n; j++)
    if (!fitHeight(d, j)) return false;
  for (int32_t j = 0; j < d->n && p.count > 0; j++)
    if (pushable(cached(d, j)) && !pushStart(d, j)) return false;
  return true;
}

// --- edge-finding on a unary resource ----------------------------------------

// Under a capacity of 1, the tasks of height and duration at least 1 may
// not overlap: each runs its minimum duration inside [est, lctMin), so
// the rules of a unary resource apply with that duration.

// Minus infinity, far enough from the int64 ends to take sums of times.
constexpr int64_t kNever = INT64_MIN / 4;

// A node of the Theta-Lambda tree, whose leaves are the unary tasks in order of
// earliest start: a Theta task counts in every field, a Lambda (gray) task only in
// the gray ones, where at most one gray task below the node counts.
struct ThetaNode {
  int64_t work;      // total duration of the Theta tasks below
  int64_t ect;       // earliest completion of the Theta tasks below
  int64_t grayWork;  // the largest total with one gray task
  int64_t grayEct;   // the largest earliest completion with one gray task
  int32_t grayWorkBy;  // the gray task (a leaf) making grayWork, or -1
  int32_t grayEctBy;   // the gray task making grayEct, or -1
};

// The unary tasks and the tree, as one edge-finding pass sees them: times
// negated for the pass over latest completions.
struct Unary {
  ThetaNode* nodes;  // 2 * leaves entries, the root at 1
  int32_t leaves;    // a power of two, at least n
  int32_t count;     // unary tasks in this pass
  int32_t* task;     // count entries: the task of each unary task
  int32_t* byStart;  // unary tasks by earliest start: the leaves' order
  int32_t* byEnd;    // unary tasks by latest completion, latest first
  int32_t* leafOf;   // the leaf of each unary task
  int64_t* est;      // per unary task: earliest start,
  int64_t* lct;      // latest completion (lctMin),
  int64_t* length;   // minimum duration,
  int64_t* bound;    // and the earliest start found for it
  int32_t* byEst;    // every task of the resource by earliest start, then
                     // index; kept between runs, not trailed
  int32_t* byLct;    // every task by latest completion (lctMin), latest
                     // first, then index; kept likewise
  int32_t* unaryOf;  // per task: its unary task, or -1 when left out
};

ThetaNode join(const ThetaNode& l, const ThetaNode& r) {
  ThetaNode n;
  n.work = l.work + r.work;
  n.ect = maxOf(r.ect, l.ect + r.work);
  bool left = l.grayWork + r.work >= l.work + r.grayWork;
  n.grayWork = left ? l.grayWork + r.work : l.work + r.grayWork;
  n.grayWorkBy = left ? l.grayWorkBy : r.grayWorkBy;
  n.grayEct = r.grayEct;
  n.grayEctBy = r.grayEctBy;
  if (l.ect + r.grayWork > n.grayEct) {
    n.grayEct = l.ect + r.grayWork;
    n.grayEctBy = r.grayWorkBy;
  }
  if (l.grayEct + r.work > n.grayEct) {
    n.grayEct = l.grayEct + r.work;
    n.grayEctBy = l.grayEctBy;
  }
  return n;
}

// Leaf k of the tree made gray, or empty; then its ancestors, O(log n).
// The node just joined is carried up in hand, so that each level reads
// only the sibling.
void setLeaf(Unary& u, int32_t k, bool gray) {
  int32_t x = u.byStart[k];
  ThetaNode n = gray ? ThetaNode{0, kNever, u.length[x], u.est[x] + u.length[x], k, k}
                     : ThetaNode{0, kNever, 0, kNever, -1, -1};
  int32_t i = u.leaves + k;
  u.nodes[i] = n;
  for (; i > 1; i /= 2) {
    n = i & 1 ? join(u.nodes[i - 1], n) : join(n, u.nodes[i + 1]);
    u.nodes[i / 2] = n;
  }
}

// Every unary task in Theta: the leaves, then the inner nodes bottom up, O(n).
void fillTree(Unary& u) {
  for (int32_t k = 0; k < u.leaves; k++) {
    ThetaNode& n = u.nodes[u.leaves + k];
    if (k >= u.count) {
      n = ThetaNode{0, kNever, 0, kNever, -1, -1};
      continue;
    }
    int32_t x = u.byStart[k];
    int64_t ect = u.est[x] + u.length[x];
    n = ThetaNode{u.length[x], ect, u.length[x], ect, -1, -1};
  }
  for (int32_t i = u.leaves - 1; i >= 1; i--) u.nodes[i] = join(u.nodes[2 * i], u.nodes[2 * i + 1]);
}

// Brings the kept orders of the tasks up to date with the snapshot, by
// insertion from the orders the last run left (see repairOrder). Ties go
// by index, so each order is a function of the snapshot alone.
void sortUnary(CumulativeData* d) {
  Unary& u = *d->unary;
  const Task* t = d->tasks;
  int64_t budget = 8 * int64_t{d->n};
  repairOrder(u.byEst, d->n, budget, [t](int32_t a, int32_t b) {
    return t[a].est != t[b].est ? t[a].est < t[b].est : a < b;
  });
  repairOrder(u.byLct, d->n, budget, [t](int32_t a, int32_t b) {
    return t[a].lctMin() != t[b].lctMin() ? t[a].lctMin() > t[b].lctMin() : a < b;
  });
}

// Lists the unary tasks of order in u.byStart or u.byEnd (into).
void unaryOrder(Unary& u, const int32_t* order, int32_t n, int32_t* into) {
  int32_t k = 0;
  for (int32_t q = 0; q < n; q++)
    if (u.unaryOf[order[q]] >= 0) into[k++] = u.unaryOf[order[q]];
}

// The unary tasks of the snapshot, whose kept orders sortUnary brought up
// to date; mirrored: times negated, so that latest completions become
// earliest starts. Negation turns latest completions, latest first, into
// earliest starts in order, and earliest starts in order into latest
// completions, latest first: each pass takes the two orders in its own
// roles, ties by index in both. O(n).
void listUnary(CumulativeData* d, Unary& u, bool mirrored) {
  u.count = 0;
  for (int32_t j = 0; j < d->n; j++) {
    const Task& t = cached(d, j);
    u.unaryOf[j] = -1;
    if (t.dmin < 1 || t.hmin < 1) continue;
    int32_t x = u.count++;
    u.unaryOf[j] = x;
    u.task[x] = j;
    u.est[x] = mirrored ? -t.lctMin() : t.est;
    u.lct[x] = mirrored ? -t.est : t.lctMin();
    u.length[x] = t.dmin;
    u.bound[x] = u.est[x];
  }
  unaryOrder(u, mirrored ? u.byLct : u.byEst, d->n, u.byStart);
  unaryOrder(u, mirrored ? u.byEst : u.byLct, d->n, u.byEnd);
  for (int32_t k = 0; k < u.count; k++) u.leafOf[u.byStart[k]] = k;
}

// One pass of overload checking and edge-finding (O(n log n)): with the
// tasks in Theta by decreasing latest completion, Theta fits before its latest
// completion; a gray task that cannot end before it either comes after
// every task of Theta, so it starts no earlier than Theta's earliest completion.
// False on overload.
bool edgeFindingPass(Unary& u) {
  fillTree(u);
  const ThetaNode& root = u.nodes[1];
  for (int32_t q = 0; q < u.count; q++) {
    int32_t j = u.byEnd[q];
    if (root.ect > u.lct[j]) return false;
    if (q + 1 == u.count) break;
    setLeaf(u, u.leafOf[j], true);
    int64_t deadline = u.lct[u.byEnd[q + 1]];
    while (root.grayEct > deadline) {
      if (root.grayEctBy < 0) return false;
      int32_t i = u.byStart[root.grayEctBy];
      u.bound[i] = maxOf(u.bound[i], root.ect);
      setLeaf(u, root.grayEctBy, false);
    }
  }
  return true;
}

// Both passes, the bounds found applied after each: earliest starts, then
// latest completions (mirrored).
bool edgeFinding(CumulativeData* d) {
  Unary& u = *d->unary;
  for (bool mirrored : {false, true}) {
    if (!d->fresh) snapshot(d);
    sortUnary(d);
    listUnary(d, u, mirrored);
    if (u.count < 2) return true;
    if (!edgeFindingPass(u)) return false;
    for (int32_t x = 0; x < u.count; x++) {
      if (u.bound[x] <= u.est[x]) continue;
      d->fresh = false;
      d->edgesMoved = true;
      CSint* s = d->starts[u.task[x]];
      if (mirrored ? !lowerTo(s, -u.bound[x] - u.length[x]) : !raiseTo(s, u.bound[x])) return false;
    }
  }
  return true;
}

// Resources of fewer tasks filter at each event, before the other
// constraints see it. Their filter costs little, and its pushes, made
// first, leave the cheaper constraints' smaller moves of the same bounds
// stale: deferred, each move of a precedence chain runs through the chain
// before the resource moves it further (on a 10 x 10 job shop that takes
// 2.7 times the bound changes and 2.6 times the instructions). From 12
// tasks on, the filter's cost dominates and runs once per fixpoint (a
// 15 x 15 job shop takes 0.43 of the time filtering at each event); the
// limit is measured on the bench/run.sh scheduling rows.
constexpr int32_t kDeferFrom = 12;

// Edge-finding runs on a unary resource (capacity 1) filtered once per
// fixpoint. At each event on a small one its pushes, each an event that
// runs the whole filter again, cost more than they save: on the 10 x 10
// job shop 8.7 times the wakes and 27 times the instructions for the same
// number of failures.
bool edgesApply(const CumulativeData* d) { return capMax(d) == 1 && d->n >= kDeferFrom; }

// Time-tabling over the compulsory parts: the profile stays under the
// capacity, which covers its peak; every height leaves room for the other
// parts over its task's own part; every start moves out of the places where
// the others' parts leave too little room. O(n log n) for the profile and
// the heights, O(log n) per segment a start jumps. A narrowing made outside
// a propagation loop (at posting, in a restore's refiltering) propagates at
// once and may wake this resource again: that timetable only asks the
// running one for another pass, so that the profile is not rebuilt under
// it. Bounds read before such a propagation stay valid, only weaker: parts
// only grow. On a unary resource edge-finding follows each pass.
// Task i starts at the variable that is task j's duration: i = [x, x + di),
// j = [sj, sj + x). The pair rule of sharedRoles applies to it.
struct RolePair {
  int32_t i;  // the task whose start is the shared variable
  int32_t j;  // the task whose duration it is
};

// Two tasks that cannot overlap (their heights exceed the capacity), with
// di > 0 and sj > 0: j before i would need sj + x <= x, so a positive x
// puts i before j, x + di <= sj. x is then 0 or at most sj - di. The bound
// rules alone would push x past j's compulsory part one step at a time.
bool sharedRoles(CumulativeData* d) {
  for (int32_t k = 0; k < d->rolePairCount; k++) {
    const RolePair& p = d->rolePairs[k];
    CSint* x = d->starts[p.i];
    const CSint* di = d->durations[p.i];
    const CSint* sj = d->starts[p.j];
    if (int64_t{d->heights[p.i]->min} + d->heights[p.j]->min <= capMax(d)) continue;
    if (di->min <= 0 || sj->min <= 0) continue;
    if (!lowerTo(x, maxOf(0, int64_t{sj->max} - di->min))) return false;
  }
  return true;
}

bool timetable(CumulativeData* d) {
  if (!sharedRoles(d)) return false;
  if (d->tabling) {
    d->retable = true;
    return true;
  }
  d->tabling = true;
  bool ok;
  do {
    d->retable = false;
    ok = timetableOnce(d) && (!edgesApply(d) || edgeFinding(d));
  } while (ok && d->retable);
  d->tabling = false;
  return ok;
}

// --- the timetable kept between runs ----------------------------------------

// From this many tasks on, a resource filtered once per fixpoint keeps its
// timetable's profile between runs and brings it up to date (see
// keptTimetable); below, building it anew costs less (measured on the
// bench/run.sh scheduling rows: 11 % fewer instructions on single 40, 10 %
// more on rcpsp-limit 12, 2 % more on rcpsp-limit 24 kept).
constexpr int32_t kKeepFrom = 32;

// The bounds of p in use.
int32_t boundsOf(const Profile& p) { return p.count > 0 ? p.count + 1 : 0; }

// Time t becomes a bound of p (nb in use) with one part end more there;
// returns its index. A new bound splits its segment in two of the same
// height, or opens one of height 0 outside the profile. O(n).
int32_t addEnd(Profile& p, int32_t& nb, int64_t t) {
  int32_t pos = static_cast<int32_t>(std::upper_bound(p.bounds, p.bounds + nb, t) - p.bounds);
  if (pos > 0 && p.bounds[pos - 1] == t) {
    p.ends[pos - 1]++;
    return pos - 1;
  }
  if (nb > 0) {
    int32_t at = static_cast<int32_t>(minOf(pos, nb - 1));
    int64_t height = pos == 0 || pos == nb ? 0 : p.peaks[pos - 1];
    std::copy_backward(p.peaks + at, p.peaks + nb - 1, p.peaks + nb);
    p.peaks[at] = height;
  }
  std::copy_backward(p.bounds + pos, p.bounds + nb, p.bounds + nb + 1);
  std::copy_backward(p.ends + pos, p.ends + nb, p.ends + nb + 1);
  p.bounds[pos] = t;
  p.ends[pos] = 1;
  nb++;
  return pos;
}

// One part end fewer at bound k of p; a bound that no part ends at any more
// goes, its two segments (of the same height then) made one. O(n).
void dropEnd(Profile& p, int32_t& nb, int32_t k) {
  if (--p.ends[k] > 0) return;
  if (nb > 1) {
    int32_t at = static_cast<int32_t>(minOf(k, nb - 2));
    std::copy(p.peaks + at + 1, p.peaks + nb - 1, p.peaks + at);
  }
  std::copy(p.bounds + k + 1, p.bounds + nb, p.bounds + k);
  std::copy(p.ends + k + 1, p.ends + nb, p.ends + k);
  nb--;
}

// Part q added to p (or taken out of it), so that p stays the profile that
// buildProfile would make, bound for bound. O(n).
void addPart(Profile& p, int32_t& nb, const Part& q) {
  if (q.hmin == 0) return;
  int32_t a = addEnd(p, nb, q.lst);
  int32_t b = addEnd(p, nb, q.ect);
  for (int32_t k = a; k < b; k++) p.peaks[k] += q.hmin;
}
void takePart(Profile& p, int32_t& nb, const Part& q) {
  if (q.hmin == 0) return;
  int32_t a = static_cast<int32_t>(std::lower_bound(p.bounds, p.bounds + nb, q.lst) - p.bounds);
  int32_t b = static_cast<int32_t>(std::lower_bound(p.bounds, p.bounds + nb, q.ect) - p.bounds);
  for (int32_t k = a; k < b; k++) p.peaks[k] -= q.hmin;
  dropEnd(p, nb, b);
  dropEnd(p, nb, a);
}

void cover(Span& s, const Part& q) {
  if (q.hmin == 0) return;
  s.from = minOf(s.from, q.lst);
  s.to = maxOf(s.to, q.ect);
}

// Whether the kept pass applies: the profile is kept, nothing but tasks
// moved, and no rule narrows tasks behind the wakes' back (a unary
// resource's edge-finding, the pair rule, a timetable running under this
// one).
bool keptApplies(const CumulativeData* d) {
  return d->profile->ends && d->tableKept && !d->capacityMoved && !d->tabling && !edgesApply(d) &&
         d->rolePairCount == 0;
}

// The changes in time order, those that overlap or touch made one.
int32_t mergeChanges(Span* changes, int32_t count) {
  std::sort(changes, changes + count, [](const Span& x, const Span& y) { return x.from < y.from; });
  int32_t kept = 0;
  for (int32_t k = 0; k < count; k++) {
    if (kept > 0 && changes[k].from <= changes[kept - 1].to)
      changes[kept - 1].to = maxOf(changes[kept - 1].to, changes[k].to);
    else
      changes[kept++] = changes[k];
  }
  return kept;
}

// Brings the snapshot, the kept profile and tabled up to the tasks' bounds:
// the woken tasks, or every task after a restore (only these can have
// moved since the last run, see wake); lists in moved the tasks whose
// bounds moved since checked, in task order, and in changes (merged, see
// changeCount) the times where the profile changed; returns their hull.
// O(m n) for m parts that changed, plus O(k log k) for k moved tasks.
Span bringTable(CumulativeData* d, int32_t& m, int32_t& changeCount) {
  Profile& p = *d->profile;
  bool all = d->tabledAt != g.restores;
  int32_t count = all ? d->n : d->wokenCount;
  int32_t nb = boundsOf(p);
  Span grown{INT64_MAX, INT64_MIN};
  m = 0;
  changeCount = 0;
  for (int32_t k = 0; k < count; k++) {
    int32_t j = all ? k : d->woken[k];
    Task t = snapshotOf(d, j);
    d->tasks[j] = t;
    if (t == d->checked[j]) continue;
    d->checked[j] = t;
    d->moved[m++] = j;
    Part now = partOf(t);
    if (now == d->tabled[j]) continue;
    Span change{INT64_MAX, INT64_MIN};
    cover(change, d->tabled[j]);
    cover(change, now);
    d->changes[changeCount++] = change;
    cover(grown, d->tabled[j]);
    cover(grown, now);
    takePart(p, nb, d->tabled[j]);
    addPart(p, nb, now);
    d->tabled[j] = now;
  }
  d->tabledAt = g.restores;
  if (!all) std::sort(d->moved, d->moved + m);
  if (grown.from > grown.to) return grown;
  p.count = nb > 0 ? nb - 1 : 0;
  p.tabled = false;
  p.peak = 0;
  for (int32_t k = 0; k < p.count; k++) p.peak = maxOf(p.peak, p.peaks[k]);
  changeCount = mergeChanges(d->changes, changeCount);
  return grown;
}

// Whether [from, to) meets one of the changes: a test against their hull,
// then O(log count).
bool meetsChange(const Span* changes, int32_t count, Span hull, int64_t from, int64_t to) {
  if (from >= hull.to || to <= hull.from) return false;
  const Span* c = std::upper_bound(changes, changes + count, from,
                                   [](int64_t t, const Span& x) { return t < x.to; });
  return c < changes + count && c->from < to;
}

// Lists in checks, in task order, the tasks that the kept pass checks:
// those that moved since they were checked, and those whose earliest or
// latest placement, [est, ect) or [lst, lctMin), meets a change of the
// profile (a compulsory part lies in the first). Returns how many. O(n
// log c) for c changes.
int32_t listChecks(CumulativeData* d, int32_t m, int32_t changes, Span hull) {
  const int32_t* next = d->moved;
  const int32_t* end = d->moved + m;
  int32_t count = 0;
  for (int32_t j = 0; j < d->n; j++) {
    const Task& t = cached(d, j);
    bool moved = next < end && *next == j;
    next += moved;
    if (moved || meetsChange(d->changes, changes, hull, t.est, t.ect()) ||
        meetsChange(d->changes, changes, hull, t.lst, t.lctMin()))
      d->checks[count++] = j;
  }
  return count;
}

// The kept pass calls the rules out of line, so that the full pass keeps
// them inline (2 % of the instructions of rcpsp-limit 12).
[[gnu::noinline]] bool checkHeight(CumulativeData* d, int32_t j) { return fitHeight(d, j); }
[[gnu::noinline]] bool checkStart(CumulativeData* d, int32_t j) { return pushStart(d, j); }

// The timetable's pass from the kept profile, brought up to date rather
// than built anew, over the tasks it can narrow: a task that did not move
// and whose two extreme placements meet no change of the profile was left
// by an earlier pass where this one would leave it (its starts were moved
// until each placement was clear of the profile, and a placement clear of
// the old profile is clear of the same profile there; its height depends
// on the profile over its part alone), so the full pass would narrow it no
// further. Each start jumps in
// O(log n) per segment, each height in O(log n).
bool keptTimetable(CumulativeData* d) {
  int32_t m, changes;
  Span grown = bringTable(d, m, changes);
  Profile& p = *d->profile;
  d->fresh = p.peak <= capMin(d);
  if (p.peak > capMax(d) || !raiseTo(d->capacity, p.peak)) return false;
  bool moves = grown.from <= grown.to;
  int32_t count = moves ? listChecks(d, m, changes, grown) : m;
  const int32_t* checks = moves ? d->checks : d->moved;
  for (int round = 0; round < 2; round++) {
    for (int32_t k = 0; k < count; k++) {
      int32_t j = checks[k];
      bool ok = round == 0 ? checkHeight(d, j)
                           : p.count == 0 || !pushable(cached(d, j)) || checkStart(d, j);
      if (!ok) return false;
    }
  }
  return true;
}

// The timetable of a deferred run, then whether it reached its fixpoint:
// when its narrowings grew no compulsory part (and edge-finding moved
// nothing), another pass would build the same profile and find every
// start already out of its peaks and every height within its room. The
// snapshot is then taken again, exact, and the next run skips the
// timetable while nothing but these narrowings moved (see wake) and no
// restore came between. O(n) on top of the timetable.
bool settle(CumulativeData* d) {
  d->settled = false;
  d->edgesMoved = false;
  if (!(keptApplies(d) ? keptTimetable(d) : timetable(d))) return false;
  if (!d->fresh) {
    if (d->edgesMoved) return true;
    for (int32_t j = 0; j < d->n; j++)
      if (!(partOf(taskOf(d, j)) == partOf(cached(d, j)))) return true;
    snapshot(d);
  }
  d->settled = true;
  d->settledAt = g.restores;
  return true;
}

// Whether the last run's timetable still holds (see settle): the snapshot
// is then exact, as after a timetable that narrowed nothing.
bool stillSettled(CumulativeData* d) {
  if (!d->settled || d->settledAt != g.restores) return false;
  d->fresh = true;
  return true;
}

// --- energy ------------------------------------------------------------------

// Filters meeting at most this many compulsory parts scan them for each
// energy; beyond, a profile with prefix energies answers in O(log n).
constexpr int32_t kScanParts = 32;

// Lists the compulsory parts for cpEnergy and, when there are many, makes
// their profile: the timetable's when it comes from the same snapshot,
// else built anew; then its prefix energies. Parts only grow while a
// filter runs, so parts taken at its start can only underestimate their
// energy, which weakens a bound and never invalidates one.
void listParts(CumulativeData* d, bool fresh) {
  d->partCount = 0;
  for (int32_t j = 0; j < d->n; j++) {
    const Task& t = cached(d, j);
    if (t.hasCompulsoryPart() && t.hmin > 0) d->parts[d->partCount++] = Part{t.lst, t.ect(), t.hmin};
  }
  if (d->partCount <= kScanParts) return;
  Profile& e = *d->energy;
  const Profile& t = *d->profile;
  if (fresh) {
    e.count = t.count;
    std::copy(t.bounds, t.bounds + t.count + 1, e.bounds);
    std::copy(t.peaks, t.peaks + t.count, e.peaks);
  } else {
    buildProfile(d, e);
  }
  e.prefix[0] = 0;
  for (int32_t k = 0; k < e.count; k++)
    e.prefix[k + 1] = e.prefix[k] + static_cast<Wide>(e.bounds[k + 1] - e.bounds[k]) * e.peaks[k];
}

// The compulsory energy before time x (a profile with prefix energies).
template <typename E>
E energyBefore(const Profile& p, int64_t x) {
  int32_t k = segmentOf(p, x);
  if (k < 0) return 0;
  if (k >= p.count) return static_cast<E>(p.prefix[p.count]);
  return static_cast<E>(p.prefix[k]) + static_cast<E>(x - p.bounds[k]) * p.peaks[k];
}

// Energy of the listed compulsory parts inside [a, b): O(log n), or a scan
// of a few parts. In 64 bits when every energy of the filter fits.
template <typename E>
E cpEnergy(const CumulativeData* d, int64_t a, int64_t b) {
  if (a >= b) return 0;
  if (d->partCount > kScanParts) return energyBefore<E>(*d->energy, b) - energyBefore<E>(*d->energy, a);
  E e = 0;
  for (int32_t k = 0; k < d->partCount; k++) {
    const Part& p = d->parts[k];
    if (p.lst < b && p.ect > a) e += static_cast<E>(minOf(b, p.ect) - maxOf(a, p.lst)) * p.hmin;
  }
  return e;
}

// The compulsory energy before each end of an interval [a, b), when the
// energies come from the profile with prefix energies (Prefixed: the parts
// are many, see cpEnergy): the energy of [lo, b) or [a, hi) then takes one
// search instead of two. The interval's functions are instantiated for
// either case, so that a resource of few parts keeps its scans unchanged.
template <typename E>
struct IntervalEnds {
  E atA;  // the compulsory energy before a, when prefixed
  E atB;  // the compulsory energy before b, when prefixed
};

template <typename E, bool Prefixed>
IntervalEnds<E> intervalEnds(const CumulativeData* d, int64_t a, int64_t b) {
  if constexpr (!Prefixed) return IntervalEnds<E>{0, 0};
  return IntervalEnds<E>{energyBefore<E>(*d->energy, a), energyBefore<E>(*d->energy, b)};
}

// The compulsory energy of [lo, b) and of [a, hi), lo < b and a < hi.
template <typename E, bool Prefixed>
E energyToB(const CumulativeData* d, const IntervalEnds<E>& ends, int64_t lo, int64_t b) {
  if constexpr (Prefixed) return ends.atB - energyBefore<E>(*d->energy, lo);
  return cpEnergy<E>(d, lo, b);
}
template <typename E, bool Prefixed>
E energyFromA(const CumulativeData* d, const IntervalEnds<E>& ends, int64_t a, int64_t hi) {
  if constexpr (Prefixed) return energyBefore<E>(*d->energy, hi) - ends.atA;
  return cpEnergy<E>(d, a, hi);
}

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
template <typename E, bool Prefixed>
bool squeezeByProfile(CumulativeData* d, int32_t i, const Task& t, int64_t a, int64_t b,
                      int64_t cp, E compulsory, const IntervalEnds<E>& ends) {
  CSint* w = &d->windows[i];
  E cap = capMax(d);
  if (t.lst < b) {
    int64_t lo = maxOf(t.lst, a);
    E y = lo + cp + quotient((b - lo) * cap - compulsory, t.hmin);
    if (y < b && y < w->max) {
      y = lo + cp + quotient((b - lo) * cap - energyToB<E, Prefixed>(d, ends, lo, b), t.hmin);
      if (y < b && y < w->max && !lowerTo(w, y)) return false;
    }
  }
  if (a < t.ect()) {
    int64_t hi = minOf(t.ect(), b);
    E x = hi - quotient((hi - a) * cap - compulsory, t.hmin) - cp;
    if (x > a && x > w->min) {
      x = hi - quotient((hi - a) * cap - energyFromA<E, Prefixed>(d, ends, a, hi), t.hmin) - cp;
      if (x > a && x > w->min && !raiseTo(w, x)) return false;
    }
  }
  return true;
}

// The narrowings of task i's height and window from the energy left for
// its free part in [a, b) (left: what the other free parts leave).
template <typename E, bool Prefixed>
bool squeezeTask(CumulativeData* d, int32_t i, int64_t a, int64_t b, E left, E compulsory,
                 const IntervalEnds<E>& ends) {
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
  if (!squeezeByProfile<E, Prefixed>(d, i, t, a, b, cp, compulsory, ends)) return false;
  return windowEnd(w, t) - w->min >= t.dmin;
}

// The energy of [a, b): overload, a lower bound for the capacity (raised in
// capLB), then the narrowings of each task that meets the interval. The
// scans stop at the first task in order that starts at or after b.
template <typename E, bool Prefixed>
bool intervalCheck(CumulativeData* d, int64_t a, int64_t b, E& capLB) {
  E delta = b - a;
  IntervalEnds<E> ends = intervalEnds<E, Prefixed>(d, a, b);
  E compulsory = Prefixed ? ends.atB - ends.atA : cpEnergy<E>(d, a, b);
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
    if (!squeezeTask<E, Prefixed>(d, i, a, b, room - used, compulsory, ends)) return false;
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
bool filterWith(CumulativeData* d, Span span, bool fresh) {
  E capLB = capMin(d);
  sortTasks(d);
  listParts(d, fresh);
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
    bool ok = d->partCount > kScanParts ? intervalCheck<E, true>(d, a, b, capLB)
                                        : intervalCheck<E, false>(d, a, b, capLB);
    if (!ok) return false;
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

// Whether no task can move, grow or shrink any more: the compulsory parts
// are then the whole usage, the time-tabling has checked it against the
// capacity and raised the capacity to its peak, and the energies can add
// nothing.
bool everyTaskFixed(const CumulativeData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    const Task& t = cached(d, i);
    if (t.est != t.lst || t.dmin != t.dmax || t.hmin != t.hmax) return false;
  }
  return true;
}

bool cumulativeFilter(CumulativeData* d, Span span) {
  bool fresh = d->fresh;
  if (!fresh) snapshot(d);
  d->fresh = false;
  if (everyTaskFixed(d)) return true;
  return energiesFit64(d) ? filterWith<int64_t>(d, span, fresh) : filterWith<Wide>(d, span, fresh);
}

// --- handlers ----------------------------------------------------------------

bool irrelevant(const Task& t) { return t.hmax < 1 || t.dmax < 1; }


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
  if (i < 0) return fitAll(d, span) && timetable(d) && cumulativeFilter(d, span);
  if (!timetable(d)) return false;
  Task t = taskOf(d, i);
  return cumulativeFilter(d, Span{t.est, t.lct()});
}

// Records that task i (-1: the capacity) moved and queues the filter run
// for the event (x, kind, oldValue, newValue); a small resource filters at
// once.
bool wake(CumulativeData* d, int32_t i, CSint* x, int32_t kind, int32_t oldValue,
          int32_t newValue) {
  if (d->n < kDeferFrom) return filterNow(d, i);
  if (!d->job.queued) forgetWakes(d);
  // A settled timetable stays so while each move is one of its own
  // narrowings, which the snapshot holds.
  if (d->settled && (i < 0 || !(snapshotOf(d, i) == cached(d, i)))) d->settled = false;
  if (i < 0) {
    d->capacityMoved = true;
  } else if (!d->isWoken[i]) {
    d->isWoken[i] = 1;
    d->woken[d->wokenCount++] = i;
  }
  deferRun(&d->job, x, kind, oldValue, newValue);
  return true;
}

// The deferred filter: the timetable, then the energy over the span of the
// woken tasks (all of the resource when the capacity moved). The list is
// read as it stands: a narrowing here wakes no handler before this returns.
// A timetable that narrowed something queues the run again, its wakes
// kept, and leaves the energy to that run: the energy, the costliest part,
// then mostly runs on the timetable's fixpoint rather than on each step
// towards it. It is left at most once in a row, so that a timetable that
// creeps towards its fixpoint in many small steps still meets the energy
// every other step; and never under a running timetable (a propagation
// nested in it), which would only queue the run again without end.
bool runFilter(DeferredRun* job) {
  CumulativeData* d = owner(job);
  Span span{INT64_MAX, INT64_MIN};
  if (d->capacityMoved && !fitAll(d, span)) return false;
  if (!stillSettled(d) && !settle(d)) return false;
  bool leave = !d->fresh && !d->tabling && !d->energyLeft;
  d->energyLeft = leave;
  if (leave) {
    deferRun(job, job->variable, job->kind, job->oldValue, job->newValue);
    return true;
  }
  // A settled timetable left an exact snapshot, whose parts its profile
  // counts: the energy takes both as they are.
  d->fresh |= d->settled;
  d->settled = false;  // the energy's narrowings are not the timetable's
  for (int32_t k = 0; k < d->wokenCount; k++) {
    Task t = taskOf(d, d->woken[k]);
    if (irrelevant(t)) continue;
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

// Lays out the blocks that follow the record in its one allocation, each
// at its alignment: sizes them while base is null.
struct Carver {
  std::size_t used;  // bytes taken so far, from the record's start
  char* base;        // the allocation, or null while sizing
  template <typename T>
  T* take(int64_t count) {
    used = (used + alignof(T) - 1) / alignof(T) * alignof(T);
    T* block = base ? reinterpret_cast<T*>(base + used) : nullptr;
    used += static_cast<std::size_t>(count) * sizeof(T);
    return block;
  }
};

// The blocks of a record of n tasks: the snapshot, the parts, the windows,
// the two profiles, the order and its keys, the woken list and its flags, edge-finding's
// tasks and tree.
struct Blocks {
  Task* tasks;
  Part* parts;
  Part* tabled;
  Task* checked;
  int32_t* moved;
  int32_t* checks;
  Span* changes;
  int32_t* ends;
  CSint* windows;
  Profile* profiles;
  Step* steps;
  Step* slots;
  int32_t* byTime;
  int64_t* tableBounds;
  int64_t* tablePeaks;
  int64_t* energyBounds;
  int64_t* energyPeaks;
  Wide* prefix;
  int32_t* order;
  SortKey* keys;
  int32_t* woken;
  uint8_t* isWoken;
  Unary* unary;
  ThetaNode* nodes;
  int64_t* unaryTimes;
  int32_t* unaryIndices;
  RolePair* rolePairs;
};

// The leaves of a Theta-Lambda tree over n tasks: a power of two.
int32_t leavesFor(int32_t n) {
  int32_t leaves = 1;
  while (leaves < n) leaves *= 2;
  return leaves;
}

Blocks carve(Carver& c, int32_t n, int32_t levels) {
  int64_t width = 2 * int64_t{n};
  Blocks b;
  b.tasks = c.take<Task>(n);
  b.parts = c.take<Part>(n);
  b.tabled = c.take<Part>(n);
  b.checked = c.take<Task>(n);
  b.moved = c.take<int32_t>(n);
  b.checks = c.take<int32_t>(n);
  b.changes = c.take<Span>(n);
  b.ends = c.take<int32_t>(width);
  b.windows = c.take<CSint>(n);
  b.profiles = c.take<Profile>(2);
  b.steps = c.take<Step>(width);
  b.slots = c.take<Step>(width);
  b.byTime = c.take<int32_t>(width);
  b.tableBounds = c.take<int64_t>(width);
  b.tablePeaks = c.take<int64_t>(levels * width);
  b.energyBounds = c.take<int64_t>(width);
  b.energyPeaks = c.take<int64_t>(width);
  b.prefix = c.take<Wide>(width);
  b.order = c.take<int32_t>(n);
  b.keys = c.take<SortKey>(n);
  b.woken = c.take<int32_t>(n);
  b.isWoken = c.take<uint8_t>(n);
  b.unary = c.take<Unary>(1);
  b.nodes = c.take<ThetaNode>(2 * leavesFor(n));
  b.unaryTimes = c.take<int64_t>(4 * int64_t{n});
  b.unaryIndices = c.take<int32_t>(7 * int64_t{n});
  b.rolePairs = c.take<RolePair>(n);
  return b;
}

// Lists the pairs (i, j), i != j, whose start of i is the duration of j, by
// a sort of the tasks by start variable (in order, as scratch) and a search
// for each duration; at most n are kept, which only leaves the rule weaker.
void findRolePairs(CumulativeData* d) {
  int32_t* byStart = d->order;
  for (int32_t i = 0; i < d->n; i++) byStart[i] = i;
  auto before = [d](int32_t a, int32_t b) { return std::less<CSint*>()(d->starts[a], d->starts[b]); };
  std::sort(byStart, byStart + d->n, before);
  for (int32_t j = 0; j < d->n && d->rolePairCount < d->n; j++) {
    auto first = std::partition_point(byStart, byStart + d->n, [d, j](int32_t a) {
      return std::less<CSint*>()(d->starts[a], d->durations[j]);
    });
    for (int32_t* k = first; k < byStart + d->n && d->starts[*k] == d->durations[j]; k++)
      if (*k != j && d->rolePairCount < d->n) d->rolePairs[d->rolePairCount++] = RolePair{*k, j};
  }
}

// The record with room for the windows and the identity order; the posting
// is its one holder. Null on memory exhaustion.
CumulativeData* newData(CSint** starts, CSint** durations, CSint** heights, int32_t n,
                        CSint* capacity) {
  int32_t width = 2 * n;
  int32_t levels = 32 - __builtin_clz(static_cast<uint32_t>(width));
  Carver sizing{sizeof(CumulativeData), nullptr};
  carve(sizing, n, levels);
  CumulativeData* d = static_cast<CumulativeData*>(allocate(sizing.used));
  if (!d) return nullptr;
  Carver c{sizeof(CumulativeData), reinterpret_cast<char*>(d)};
  Blocks b = carve(c, n, levels);
  int32_t* ends = n >= kKeepFrom ? b.ends : nullptr;
  b.profiles[0] = Profile{b.steps,      b.slots, b.byTime, b.tableBounds,
                          b.tablePeaks, nullptr, width,    levels, 0, 0, false, ends};
  b.profiles[1] = Profile{b.steps,       b.slots,  b.byTime, b.energyBounds,
                          b.energyPeaks, b.prefix, width,    1, 0, 0, false, nullptr};
  for (int32_t k = 0; k < width; k++) b.byTime[k] = k;
  *d = CumulativeData{DeferredRun{runFilter, nullptr, nullptr, nullptr, 0, 0, 0, 0},
                      1, starts, durations, heights, capacity, n, b.windows, b.order, b.keys,
                      b.tasks, b.woken, 0, b.isWoken, false, &b.profiles[0], b.parts, 0,
                      &b.profiles[1], false, false, false, false, false, 0, false, b.tabled,
                      b.checked, b.moved, b.checks, b.changes, false, 0, b.unary, b.rolePairs, 0};
  int32_t* ix = b.unaryIndices;
  int64_t* times = b.unaryTimes;
  *b.unary = Unary{b.nodes, leavesFor(n), 0, ix, ix + n, ix + 2 * n, ix + 3 * n,
                   times, times + n, times + 2 * n, times + 3 * n, ix + 4 * n, ix + 5 * n,
                   ix + 6 * n};
  findRolePairs(d);
  for (int32_t i = 0; i < n; i++) {
    d->order[i] = i;
    d->isWoken[i] = 0;
    d->unary->byEst[i] = d->unary->byLct[i] = i;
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
  Span span;
  return cumulativeBounds(d) && fitAll(d, span) && timetable(d) && cumulativeFilter(d, span);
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
  d->job.constraint = sides[0];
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
