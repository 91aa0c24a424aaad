// The wide form of a domain's set of present values: sorted, disjoint,
// non-adjacent runs, used beyond kDenseWidth values so that a wide domain
// with few values or few holes costs memory for its runs only.
#include <cstring>

#include "domain.h"

namespace tarn {

namespace {

// Index of the first run whose last value is >= a (runCount when none).
int32_t firstRunFrom(const DomainBits* b, int32_t a) {
  // Runs before lo end below a and runs from hi on end at a or later, so the two meet at the
  // answer. That run may still start after a, which callers check through its lo.
  int32_t lo = 0, hi = b->runCount;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b->runs[mid].hi < a)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Room for need runs; false after raising CS_ERR_NO_MEM.
bool reserveRuns(DomainBits* b, int64_t need) {
  if (need <= b->runCapacity) return true;
  int64_t capacity = need > 2 * int64_t{b->runCapacity} ? need : 2 * int64_t{b->runCapacity};
  DomainRun* runs = allocateArray<DomainRun>(static_cast<std::size_t>(capacity));
  if (!runs) return false;
  std::memcpy(runs, b->runs, static_cast<std::size_t>(b->runCount) * sizeof(DomainRun));
  release(b->runs);
  b->runs = runs;
  b->runCapacity = static_cast<int32_t>(capacity);
  return true;
}

// Room for a clear that adds grows runs (0 or 1) and, when undoable, for
// the set that would undo it; counts the pending set. False after raising
// CS_ERR_NO_MEM (nothing changed).
bool prepareClear(DomainBits* b, int32_t grows, bool undoable) {
  if (!reserveRuns(b, b->runCount + grows + b->pendingSets + (undoable ? 1 : 0))) return false;
  if (undoable) b->pendingSets++;
  return true;
}

// Replaces runs [i, j) with the n runs of with (n <= j - i + 1, room made).
void replaceRuns(DomainBits* b, int32_t i, int32_t j, const DomainRun* with, int32_t n) {
  // The tail moves first: when one run becomes two, writing the new runs first would overwrite run
  // j.
  std::memmove(b->runs + i + n, b->runs + j,
               static_cast<std::size_t>(b->runCount - j) * sizeof(DomainRun));
  std::memcpy(b->runs + i, with, static_cast<std::size_t>(n) * sizeof(DomainRun));
  b->runCount += n - (j - i);
}

}  // namespace

DomainBits* createWideBits(const DomainRun* runs, int32_t count) {
  DomainBits* b = allocateRecord<DomainBits>();
  if (!b) return nullptr;
  b->runs = allocateArray<DomainRun>(static_cast<std::size_t>(count));
  if (!b->runs) {
    release(b);
    return nullptr;
  }
  std::memcpy(b->runs, runs, static_cast<std::size_t>(count) * sizeof(DomainRun));
  b->base = 1;
  b->top = 0;
  b->byteCount = 0;
  b->bits = nullptr;
  b->runCount = b->runCapacity = count;
  b->pendingSets = 0;
  return b;
}

bool wideContains(const DomainBits* b, int32_t a) {
  int32_t i = firstRunFrom(b, a);
  return i < b->runCount && b->runs[i].lo <= a;
}

// A value at either end of its run moves that end: the common case, with
// no run to insert.
bool wideClear(DomainBits* b, int32_t a, bool undoable) {
  int32_t i = firstRunFrom(b, a);
  if (i == b->runCount || b->runs[i].lo > a) return true;
  DomainRun r = b->runs[i];
  if (r.lo == r.hi || (r.lo < a && a < r.hi)) return wideClearRange(b, a, a, undoable);
  if (!prepareClear(b, 0, undoable)) return false;  // may move the runs
  if (a == r.lo)
    b->runs[i].lo++;
  else
    b->runs[i].hi--;
  return true;
}

[[gnu::noinline]] bool wideClearInContext(DomainBits* b, int32_t a) {
  return wideClear(b, a, undoable());
}

// The sets undo clears of intervals that were wholly present, newest first:
// [lo, hi] lies in one gap, and joins the runs it touches.
void wideSetRange(DomainBits* b, int32_t lo, int32_t hi) {
  b->pendingSets--;
  int32_t i = firstRunFrom(b, lo);
  if (i < b->runCount && b->runs[i].lo <= hi) return;  // present already
  bool left = i > 0 && b->runs[i - 1].hi == int64_t{lo} - 1;
  bool right = i < b->runCount && b->runs[i].lo == int64_t{hi} + 1;
  if (left && right) {
    DomainRun joined = {b->runs[i - 1].lo, b->runs[i].hi};
    replaceRuns(b, i - 1, i + 1, &joined, 1);
  } else if (left) {
    b->runs[i - 1].hi = hi;
  } else if (right) {
    b->runs[i].lo = lo;
  } else {
    DomainRun single = {lo, hi};
    replaceRuns(b, i, i, &single, 1);  // within the budget: no allocation
  }
}

void wideSet(DomainBits* b, int32_t a) { wideSetRange(b, a, a); }

bool wideClearRange(DomainBits* b, int32_t lo, int32_t hi, bool undoable) {
  int32_t i = firstRunFrom(b, lo);
  int32_t j = i;
  while (j < b->runCount && b->runs[j].lo <= hi) j++;
  if (i == j) return true;
  DomainRun parts[2];
  int32_t n = 0;
  if (b->runs[i].lo < lo) parts[n++] = {b->runs[i].lo, lo - 1};
  if (b->runs[j - 1].hi > hi) parts[n++] = {hi + 1, b->runs[j - 1].hi};
  if (!prepareClear(b, n > j - i ? 1 : 0, undoable)) return false;
  replaceRuns(b, i, j, parts, n);
  return true;
}

int64_t wideCount(const DomainBits* b, int32_t lo, int32_t hi) {
  int64_t n = 0;
  for (int32_t i = firstRunFrom(b, lo); i < b->runCount && b->runs[i].lo <= hi; i++) {
    int64_t from = b->runs[i].lo > lo ? b->runs[i].lo : lo;
    int64_t to = b->runs[i].hi < hi ? b->runs[i].hi : hi;
    n += to - from + 1;
  }
  return n;
}

int32_t wideScanUp(const DomainBits* b, int32_t a, int32_t limit) {
  int32_t i = firstRunFrom(b, a);
  if (i == b->runCount) return limit;
  // Inside a run the answer is a itself, in a gap the start of the next run. It is capped because
  // runs may reach past the variable's max.
  int32_t v = b->runs[i].lo > a ? b->runs[i].lo : a;
  return v < limit ? v : limit;
}

int32_t wideScanDown(const DomainBits* b, int32_t a, int32_t limit) {
  int32_t i = firstRunFrom(b, a);
  int32_t v;
  if (i < b->runCount && b->runs[i].lo <= a)
    v = a;
  else if (i > 0)
    v = b->runs[i - 1].hi;
  else
    return limit;
  return v > limit ? v : limit;
}

int32_t wideRunEnd(const DomainBits* b, int32_t a, int32_t limit) {
  // Relies on a being present: some run then holds it, and i is a valid index.
  int32_t i = firstRunFrom(b, a);
  return b->runs[i].hi < limit ? b->runs[i].hi : limit;
}

}  // namespace tarn
