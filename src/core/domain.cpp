// Variables and their domains: creation, naming, queries, and the domain
// operations that change a domain without trail or event.
#include "domain.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "contract.h"
#include "propagate.h"

namespace tarn {

namespace {

// Number of set bits of every byte value.
constexpr auto kBitCount = [] {
  // The array sits in a struct because a lambda cannot return a bare array; the table is built at
  // compile time.
  struct Table {
    uint8_t n[256];
  } t{};
  for (int i = 0; i < 256; i++) t.n[i] = static_cast<uint8_t>(__builtin_popcount(i));
  return t;
}();

// Subtracting as unsigned avoids signed overflow when base is negative and a is large: base -5 and
// a 3 give 8. A value below base wraps to a huge offset, so callers must keep a within the set's
// range.
uint32_t offsetOf(const DomainBits* bits, int32_t a) {
  return static_cast<uint32_t>(a) - static_cast<uint32_t>(bits->base);
}

int32_t valueAt(const DomainBits* bits, uint32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(bits->base) + offset);
}

}  // namespace

DomainBits* createDomainBits(int32_t base, int32_t top) {
  if (spanOf(base, top) > kDenseWidth) {
    DomainRun all = {base, top};
    return createWideBits(&all, 1);
  }
  // Rounds up to whole bytes: base 0 and top 8 are nine values, (8 + 8) / 8 = 2 bytes.
  int32_t byteCount = static_cast<int32_t>(
      (static_cast<int64_t>(top) - base + 8) / 8);
  // One block: a search makes the bitmaps of many variables as it first
  // removes their inner values. Padded so that a 64-bit load from any byte
  // stays inside (windowOf).
  void* block = allocate(sizeof(DomainBits) + static_cast<std::size_t>(byteCount) + kWindowPadding);
  if (!block) return nullptr;
  DomainBits* bits = static_cast<DomainBits*>(block);
  // The bitmap follows the header in the same block, so it has no release of its own in
  // freeDomainBits.
  bits->bits = static_cast<uint8_t*>(block) + sizeof(DomainBits);
  bits->base = base;
  bits->top = top;
  bits->byteCount = byteCount;
  // Null runs mark the bitmap form; the functions below test this field to choose between bitmap
  // and run code.
  bits->runs = nullptr;
  bits->runCount = bits->runCapacity = 0;
  bits->pendingSets = 0;
  // Bits past top in the last byte are set too, so a reader must stop at its limit or mask them
  // off.
  std::memset(bits->bits, 0xFF, static_cast<std::size_t>(byteCount));
  std::memset(bits->bits + byteCount, 0, kWindowPadding);
  return bits;
}

void freeDomainBits(DomainBits* bits) {
  if (!bits) return;
  release(bits->runs);
  release(bits);
}

int64_t countPresent(const DomainBits* bits, int32_t lo, int32_t hi) {
  if (hi < lo) return 0;
  if (!bits) return spanOf(lo, hi);
  if (bits->runs) return wideCount(bits, lo, hi);
  // This test has to precede the clamping: for a range wholly outside the set, clamping would
  // leave hi below lo and the byte indexes would be meaningless.
  if (hi < bits->base || bits->top < lo) return 0;
  if (lo < bits->base) lo = bits->base;
  if (hi > bits->top) hi = bits->top;
  uint32_t loOff = offsetOf(bits, lo), hiOff = offsetOf(bits, hi);
  uint32_t loByte = loOff >> 3, hiByte = hiOff >> 3;
  // The masks keep the bits from lo up and from hi down. Offsets 10 and 12 both fall in byte 1
  // with masks 0xFC and 0x1F; together they are 0x1C, three values.
  uint8_t loMask = static_cast<uint8_t>(0xFFu << (loOff & 7));
  uint8_t hiMask = static_cast<uint8_t>(0xFFu >> (7 - (hiOff & 7)));
  if (loByte == hiByte) return kBitCount.n[bits->bits[loByte] & loMask & hiMask];
  int64_t n = kBitCount.n[bits->bits[loByte] & loMask] +
              kBitCount.n[bits->bits[hiByte] & hiMask];
  uint32_t i = loByte + 1;
  // Only bytes strictly between the two partial ones are counted here, since hiByte is already in
  // n. The memcpy allows a load from an unaligned address.
  for (; i + 8 <= hiByte; i += 8) {
    uint64_t word;
    std::memcpy(&word, bits->bits + i, 8);
    n += __builtin_popcountll(word);
  }
  for (; i < hiByte; i++) n += kBitCount.n[bits->bits[i]];
  return n;
}

int32_t scanUp(const DomainBits* bits, int32_t a, int32_t limit) {
  if (bits->runs) return wideScanUp(bits, a, limit);
  uint32_t offset = offsetOf(bits, a), end = offsetOf(bits, limit);
  while (offset < end && !((bits->bits[offset >> 3] >> (offset & 7)) & 1)) {
    // The jump of eight is taken only at bit 0 of an empty byte. It may pass end, which the final
    // test turns into limit; the bit of limit itself is never examined.
    if ((offset & 7) == 0 && bits->bits[offset >> 3] == 0)
      offset += 8;
    else
      offset++;
  }
  return offset < end ? valueAt(bits, offset) : limit;
}

int32_t scanDown(const DomainBits* bits, int32_t a, int32_t limit) {
  if (bits->runs) return wideScanDown(bits, a, limit);
  uint32_t offset = offsetOf(bits, a), end = offsetOf(bits, limit);
  while (offset > end && !((bits->bits[offset >> 3] >> (offset & 7)) & 1)) {
    // Mirror of scanUp, jumping from bit 7. Limit must be a present value, as a domain's min is:
    // its byte is then never empty, so the jump cannot carry the unsigned offset below zero.
    if ((offset & 7) == 7 && bits->bits[offset >> 3] == 0)
      offset -= 8;
    else
      offset--;
  }
  return offset > end ? valueAt(bits, offset) : limit;
}

int32_t runEnd(const DomainBits* bits, int32_t a, int32_t limit) {
  if (bits->runs) return wideRunEnd(bits, a, limit);
  uint32_t offset = offsetOf(bits, a), end = offsetOf(bits, limit);
  while (offset < end) {
    uint32_t next = offset + 1;
    // A full byte is skipped only if it ends by limit. From offset 7 with end 20 and byte 1 full,
    // offset becomes 15; byte 2 reaches 23, so it is walked bit by bit.
    if ((next & 7) == 0 && next + 7 <= end && bits->bits[next >> 3] == 0xFF) {
      offset = next + 7;
      continue;
    }
    if (!((bits->bits[next >> 3] >> (next & 7)) & 1)) break;
    offset = next;
  }
  return valueAt(bits, offset);
}

namespace {

// Sets (on) or clears every bit of [lo, hi] of a bitmap, whole bytes at a
// time between the partial ones at the ends.
void fillBits(DomainBits* bits, int32_t lo, int32_t hi, bool on) {
  uint32_t loOff = offsetOf(bits, lo), hiOff = offsetOf(bits, hi);
  uint32_t loByte = loOff >> 3, hiByte = hiOff >> 3;
  uint8_t loMask = static_cast<uint8_t>(0xFFu << (loOff & 7));
  uint8_t hiMask = static_cast<uint8_t>(0xFFu >> (7 - (hiOff & 7)));
  auto apply = [&](uint32_t i, uint8_t mask) {
    bits->bits[i] = static_cast<uint8_t>(on ? bits->bits[i] | mask : bits->bits[i] & ~mask);
  };
  // Within one byte the masks must be combined: for offsets 2 to 4, applying 0xFC and then 0x1F
  // would change all eight bits instead of three.
  if (loByte == hiByte) {
    apply(loByte, loMask & hiMask);
    return;
  }
  apply(loByte, loMask);
  apply(hiByte, hiMask);
  if (hiByte > loByte + 1)
    std::memset(bits->bits + loByte + 1, on ? 0xFF : 0, hiByte - loByte - 1);
}

}  // namespace

bool bitClearRange(DomainBits* bits, int32_t lo, int32_t hi, bool undoable) {
  // Only the run form uses undoable; clearing bits in a bitmap needs no storage and cannot fail.
  if (bits->runs) return wideClearRange(bits, lo, hi, undoable);
  fillBits(bits, lo, hi, false);
  return true;
}

void bitSetRange(DomainBits* bits, int32_t lo, int32_t hi) {
  if (bits->runs) {
    wideSetRange(bits, lo, hi);
    return;
  }
  if (lo < bits->base) lo = bits->base;
  if (hi > bits->top) hi = bits->top;
  if (lo <= hi) fillBits(bits, lo, hi, true);
}

// Counts the set bits of a window part, a byte at a time: the parts are
// short, and the byte table needs no instruction the target may lack.
int32_t windowCount(uint64_t w) {
  int32_t n = 0;
  for (; w; w >>= 8) n += kBitCount.n[w & 0xFF];
  return n;
}

void updateMinWithHoles(CSint* v, int32_t a) {
  uint64_t w;
  if (windowOf(v, w)) {
    // With values 10, 12, 15 and a = 13, w has bits 0, 2 and 5 and cut is 3: two values are
    // dropped and bit 2 of w >> 3 gives min 15. Dropped values keep their bits set, so membership
    // must be tested against min and max first, as domainContains does.
    uint32_t cut = static_cast<uint32_t>(a - v->min);  // values min .. a - 1
    v->nbElements -= windowCount(w & ((uint64_t{1} << cut) - 1));
    v->min = a + __builtin_ctzll(w >> cut);  // max is present: never 0
    return;
  }
  // Counted before min moves, because the old min is where the dropped range starts.
  v->nbElements -= countPresent(v->bits, v->min, a - 1);
  // A bitmap scan may start only inside the bitmap; when a lies beyond top, a becomes min without
  // one.
  if (!v->bits->runs && (a - 1 < v->bits->base || a - 1 >= v->bits->top)) {
    v->min = a;
    return;
  }
  v->min = scanUp(v->bits, a, v->max);
}

void updateMaxWithHoles(CSint* v, int32_t a) {
  uint64_t w;
  if (windowOf(v, w)) {
    uint32_t keep = static_cast<uint32_t>(a - v->min) + 1;  // values min .. a
    // Bits past max can be stale, so the dropped values are masked to the span before counting.
    // With values 10, 12, 15 and a = 14, keep is 5 and span 6: one value goes, and the highest
    // kept bit, 2, gives max 12.
    uint32_t span = static_cast<uint32_t>(v->max - v->min) + 1;
    uint64_t kept = w & ((uint64_t{1} << keep) - 1);
    v->nbElements -= windowCount((w & ((uint64_t{1} << span) - 1)) >> keep);
    v->max = v->min + (63 - __builtin_clzll(kept));  // min is present: never 0
    return;
  }
  v->nbElements -= countPresent(v->bits, a + 1, v->max);
  if (!v->bits->runs && (a + 1 <= v->bits->base || a + 1 > v->bits->top)) {
    v->max = a;
    return;
  }
  v->max = scanDown(v->bits, a, v->min);
}

bool deleteValue(CSint* v, int32_t a) {
  // An absent value counts as success, here and at the bitPresent test below; nbElements must not
  // drop for it.
  if (a < v->min || a > v->max) return true;
  DomainBits* bits = v->bits;
  if (!bits) {
    if (a == v->min) {
      v->min++;
    } else if (a == v->max) {
      v->max--;
    } else {
      // The first inner hole creates the set, over the initial bounds rather than the current
      // ones, because resetDomain may widen the domain back up to them.
      bits = createDomainBits(v->initialMin, v->initialMax);
      if (!bits) return false;
      v->bits = bits;
      // The set is attached before the clear, so if the clear fails v still owns it, with every
      // value present and the count unchanged. wideClear is called directly because bitClear would
      // make the removal undoable when a context is saved.
      if (bits->runs ? !wideClear(bits, a, false) : !bitClear(bits, a)) return false;
    }
    v->nbElements--;
    return true;
  }
  bool dense = !bits->runs;
  // A removed bound only moves; its bit stays set. When a is the sole value, scanUp returns its
  // limit and min may still equal max, so an empty domain is recognised by nbElements being 0.
  if (a == v->min) {
    v->min = dense && (a < bits->base || a >= bits->top) ? a + 1 : scanUp(bits, a + 1, v->max);
  } else if (a == v->max) {
    v->max = dense && (a <= bits->base || a > bits->top) ? a - 1 : scanDown(bits, a - 1, v->min);
  } else {
    if (!bitPresent(bits, a)) return true;
    if (dense ? !bitClear(bits, a) : !wideClear(bits, a, false)) return false;
  }
  v->nbElements--;
  return true;
}

int32_t mergeRuns(DomainRun* runs, int32_t count) {
  // After sorting, a run can only join the last one kept: {4,6}, {1,3}, {9,9} become {1,6}, {9,9}.
  // The write index never passes the read index, so merging in place is sound. The 64-bit
  // comparison avoids overflow when hi is the largest int32_t.
  std::sort(runs, runs + count, [](const DomainRun& p, const DomainRun& q) { return p.lo < q.lo; });
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    if (n > 0 && int64_t{runs[i].lo} <= int64_t{runs[n - 1].hi} + 1)
      runs[n - 1].hi = std::max(runs[n - 1].hi, runs[i].hi);
    else
      runs[n++] = runs[i];
  }
  return n;
}

CSint* newVariableOfRuns(const DomainRun* runs, int32_t count) {
  CSint* v = cs_createCSint(runs[0].lo, runs[count - 1].hi);
  // A single run has no holes, so it needs no set.
  if (!v || count == 1) return v;
  v->bits = createDomainBits(v->min, v->max);
  if (!v->bits) return nullptr;
  for (int32_t i = 1; i < count; i++) {
    // Runs {1,3}, {6,6}, {9,10} start as [1, 10] with ten values; cutting 4 to 5 and 7 to 8 leaves
    // six. Non-adjacent runs guarantee that each gap holds at least one value.
    int32_t lo = runs[i - 1].hi + 1, hi = runs[i].lo - 1;
    v->nbElements -= spanOf(lo, hi);
    if (!bitClearRange(v->bits, lo, hi, false)) return nullptr;
  }
  return v;
}

void initVariable(CSint* v, int32_t min, int32_t max) {
  // Null bits mean that every value from min to max is present. The name must start null because
  // cs_setName reads it before writing.
  v->initialMin = v->min = v->lastPropagatedMin = min;
  v->initialMax = v->max = v->lastPropagatedMax = max;
  v->bits = nullptr;
  v->nbElements = spanOf(min, max);
  v->nbConstraints = 0;
  v->activity = 0;
  v->name = nullptr;
  v->attachments = nullptr;
}

void resetDomain(CSint* v, int32_t lo, int32_t hi) {
  v->min = v->lastPropagatedMin = lo;
  v->max = v->lastPropagatedMax = hi;
  v->nbElements = spanOf(lo, hi);
  DomainBits* b = v->bits;
  if (!b) return;
  if (b->runs) {
    b->runs[0] = DomainRun{lo, hi};
    b->runCount = 1;
    return;
  }
  // The 64-bit counter lets the loop end when hi is the largest int32_t.
  for (int64_t a = lo; a <= hi; a++) bitSet(b, static_cast<int32_t>(a));
}

}  // namespace tarn

using namespace tarn;

// --- creation -------------------------------------------------------------

extern "C" CSint* cs_createCSint(int min, int max) {
  // An empty range gives null without raising an error here.
  if (min > max) return nullptr;
  CSint* v = static_cast<CSint*>(poolAllocate(g.variables));
  if (!v) return nullptr;
  initVariable(v, min, max);
  return v;
}

extern "C" CSint* CSINT(int value) { return cs_createCSint(value, value); }

extern "C" CSint* cs_createNamedCSint(int min, int max, const char* name) {
  CSint* v = cs_createCSint(min, max);
  // If copying the name fails, the variable is still returned, unnamed.
  if (v) cs_setName(v, name);
  return v;
}

extern "C" void cs_setName(CSint* v, const char* name) {
  if (!name) return;
  std::size_t length = std::strlen(name);
  // The old buffer is reused when the current name is at least as long. The test measures the
  // current name, not the buffer, so a name shortened earlier may cause a new allocation later.
  if (v->name && std::strlen(v->name) >= length) {
    std::memcpy(v->name, name, length + 1);
    return;
  }
  release(v->name);
  v->name = allocateArray<char>(length + 1);
  if (v->name) std::memcpy(v->name, name, length + 1);
}

extern "C" CSint** cs_createCSintArray(int n, int min, int max) {
  if (n < 0) return refused(nullptr, "cs_createCSintArray: argument 1 is negative");
  std::size_t count = static_cast<std::size_t>(n);
  CSint** array = allocateArray<CSint*>(count);
  if (!array) return nullptr;
  TrailEntry* e = pushTrail();
  if (!e) {
    // No trail entry names the array yet, so it has to be released here.
    release(array);
    return nullptr;
  }
  e->kind = TRAIL_BLOCK;
  e->aux.block = array;
  for (int i = 0; i < n; i++) {
    array[i] = cs_createCSint(min, max);
    // The array is not released on this path: the trail entry already holds its address and would
    // be left dangling.
    if (!array[i]) return nullptr;
  }
  return array;
}

namespace tarn {

// The set of the n values (repeats allowed) of a new variable over
// [min, max]: a bitmap, or beyond kDenseWidth values the runs of the values
// sorted. Null after raising CS_ERR_NO_MEM.
DomainBits* setOfValues(const int32_t* values, int32_t n, int32_t min, int32_t max) {
  if (spanOf(min, max) <= kDenseWidth) {
    DomainBits* bits = createDomainBits(min, max);
    if (!bits) return nullptr;
    // The bitmap is created full, so it is emptied before the given values are set; repeats just
    // set the same bit again.
    std::memset(bits->bits, 0, static_cast<std::size_t>(bits->byteCount));
    for (int32_t i = 0; i < n; i++) bitSet(bits, values[i]);
    return bits;
  }
  int32_t* sorted = allocateArray<int32_t>(static_cast<std::size_t>(n));
  DomainRun* runs = allocateArray<DomainRun>(static_cast<std::size_t>(n));
  DomainBits* bits = nullptr;
  if (sorted && runs) {
    // Sorting a copy leaves the caller's array in its order.
    std::memcpy(sorted, values, static_cast<std::size_t>(n) * sizeof(int32_t));
    std::sort(sorted, sorted + n);
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++) {
      // A repeat or the next integer extends the last run: 3, 4, 5, 9, 9 give {3,5} and {9,9}.
      // There is at most one run per value, so n slots suffice.
      if (count > 0 && int64_t{sorted[i]} <= int64_t{runs[count - 1].hi} + 1) {
        runs[count - 1].hi = sorted[i];
      } else {
        runs[count++] = {sorted[i], sorted[i]};
      }
    }
    bits = createWideBits(runs, count);
  }
  release(sorted);
  release(runs);
  return bits;
}

}  // namespace tarn

using namespace tarn;

extern "C" CSint* cs_createCSintFromDomain(const int* values, int n) {
  if (n < 0 || (n > 0 && !values))
    return refused(nullptr, "cs_createCSintFromDomain: argument 1 is NULL or argument 2 negative");
  // Reached with null only when n is 0. A non-null array with n = 0 also ends in null, since min
  // then stays above max and cs_createCSint refuses it.
  if (!values) return nullptr;
  int min = INT_MAX, max = INT_MIN;
  for (int i = 0; i < n; i++) {
    if (values[i] < min) min = values[i];
    if (values[i] > max) max = values[i];
  }
  CSint* v = cs_createCSint(min, max);
  if (!v) return nullptr;
  DomainBits* bits = setOfValues(values, n, min, max);
  if (!bits) return nullptr;
  v->bits = bits;
  // Counted from the set because repeats make n too large: 4, 4, 7 hold two values.
  v->nbElements = countPresent(bits, min, max);
  return v;
}

// --- queries ----------------------------------------------------------------

extern "C" CSbool cs_isFree(CSint* v) { return v->nbElements > 1; }

// An emptied domain, with nbElements 0, is neither free nor instantiated.
extern "C" CSbool cs_isInstantiated(CSint* v) { return v->nbElements == 1; }

extern "C" int cs_getMin(CSint* v) { return v->min; }

extern "C" int cs_getMax(CSint* v) { return v->max; }

extern "C" int cs_getNbElements(CSint* v) {
  // The count is 64-bit and is capped at INT_MAX rather than truncated.
  return v->nbElements > INT_MAX ? INT_MAX : static_cast<int>(v->nbElements);
}

extern "C" int cs_getNbConstraints(CSint* v) { return v->nbConstraints; }

// This is the variable's own buffer, null when unnamed; a later cs_setName may overwrite or
// release it.
extern "C" char* cs_getName(CSint* v) { return v->name; }

extern "C" int cs_getValue(CSint* v) {
  if (v->min != v->max) raiseError(CS_ERR_GETVALUE, v);
  return v->min;
}

// Checked in a first pass so that a misuse writes nothing.
extern "C" int cs_getValues(CSint** vars, int n, int* out) {
  if (n < 0 || (n > 0 && (!vars || !out))) return -1;
  for (int i = 0; i < n; ++i) {
    if (!vars[i]) return -1;
  }
  int free = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = vars[i]->min;
    free += vars[i]->min != vars[i]->max;
  }
  return free;
}

extern "C" int cs_getNextValue(CSint* v, int a) {
  // INT_MAX means that no value lies above a. Testing this first also keeps a + 1 below from
  // overflowing.
  if (a >= v->max) return INT_MAX;
  if (a < v->min) return v->min;
  if (!v->bits) return a + 1;
  return scanUp(v->bits, a + 1, v->max);
}

extern "C" int cs_getPreviousValue(CSint* v, int a) {
  if (a <= v->min) return INT_MIN;
  if (a > v->max) return v->max;
  if (!v->bits) return a - 1;
  return scanDown(v->bits, a - 1, v->min);
}

extern "C" CSbool cs_isIn(CSint* v, int a) { return domainContains(v, a); }

extern "C" int* cs_getDomain(CSint* v) {
  // The buffer has exactly nbElements slots, so the copy relies on that count matching the values
  // present.
  int* values = allocateArray<int>(static_cast<std::size_t>(v->nbElements));
  if (!values) return nullptr;
  int* out = values;
  int32_t a = v->min;
  while (true) {
    int32_t b = v->bits ? runEnd(v->bits, a, v->max) : v->max;
    for (int64_t u = a; u <= b; u++) *out++ = static_cast<int>(u);
    if (b == v->max) return values;
    // Reached only when v has a set, since without one the first run ends at max. b is below max
    // here, so b + 1 cannot overflow.
    a = scanUp(v->bits, b + 1, v->max);
  }
}

// The array from cs_getDomain belongs to the caller, who hands it back here.
extern "C" void cs_freeDomain(int* domain) { release(domain); }
