// Profilers: the locator switch, the life cycle of profiler records, the
// counting and timing of handler calls per label, and the output text.
//
// A constraint profiler counts in a hash table keyed by label address, whose
// values point to the label's ProfileCounts; the table holds one reference
// on every label it has seen, so counts outlive the constraints they
// describe.
#include "profiler.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>

#include "../core/labels.h"
#include "../core/propagate.h"

namespace tarn {

const char kUnknownLocation[] = "(unknown)\t0\t0\t(unknown)";

ProfilerLists profilers{};

namespace {

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// --- the counting table -------------------------------------------------------------

uint64_t labelAddressHash(const void* key) {
  // Keeps the low 32 bits of the address, so 0x100001000 and 0x200001000 both hash to 0x1000;
  // sameLabel then tells such keys apart.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}
// Follows the strcmp convention: 0 means the keys are equal. Labels are compared by address, so
// two labels with the same contents are counted separately.
int sameLabel(const void* a, const void* b) { return a == b ? 0 : 1; }

// A profiler's data is a small block holding the table pointer, not the table itself;
// releaseCounts frees both.
HashTable* tableOf(void* data) { return *static_cast<HashTable**>(data); }

ProfileCounts* countsAt(const HashEntry* e) { return static_cast<ProfileCounts*>(e->value); }

// The counts of a label, made on first sight; null (CS_ERR_NO_MEM raised)
// when there is no memory for them.
ProfileCounts* findCounts(HashTable* table, ConstraintInfo* label) {
  if (HashEntry* e = hashLookup(table, label)) return countsAt(e);
  ProfileCounts* counts = allocateRecord<ProfileCounts>();
  if (!counts) return nullptr;
  *counts = ProfileCounts{0, 0, 0};
  // The insertion is judged by whether the entry count grew. If it did not, the table has not
  // taken the counts, and they are released here.
  uint64_t before = table->count;
  hashInsert(table, label, &counts);
  if (table->count == before) {
    release(counts);
    return nullptr;
  }
  // The reference is taken only once the entry exists, so each entry matches exactly one
  // unrefLabel in releaseCounts. Without it the key could point to a freed label.
  label->refcount++;
  return counts;
}

// The built-in callback that notifyProfilers reaches through the profiler record. When the counts
// cannot be allocated, the event is dropped and the profiler stays usable.
void countEvent(void* data, bool result, CSint*, int32_t, ConstraintInfo* label,
                int64_t nanoseconds) {
  ProfileCounts* counts = findCounts(tableOf(data), label);
  if (!counts) return;
  counts->calls++;
  if (!result) counts->failures++;
  counts->nanoseconds += nanoseconds;
}

// Also serves cs_createProfiler for a table that is still empty. The table pointer must be read
// before data is released, since data is the block that holds it.
void releaseCounts(void* data) {
  HashTable* table = tableOf(data);
  for (uint64_t i = 0; i < table->bucketCount; i++) {
    for (HashEntry* e = table->buckets[i]; e;) {
      // Read before the entry is released, as the link lies inside it.
      HashEntry* next = e->next;
      unrefLabel(static_cast<ConstraintInfo*>(const_cast<void*>(e->key)));
      release(e->value);
      release(e);
      e = next;
    }
  }
  release(table->buckets);
  release(table);
  release(data);
}

// --- the output text ----------------------------------------------------------------

// Milliseconds, with the nanoseconds kept.
double milliseconds(int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

// Time of all finished enabled periods plus the one still running. The running part depends on the
// enabled and deleted flags, so callers that store the result must do so before changing either
// flag.
int64_t enabledNanoseconds(const CSprofiler* p) {
  bool running = p->enabled && !p->deleted;
  return p->enabledTime + (running ? monotonicNanoseconds() - p->enabledSince : 0);
}

void writeHeader(std::FILE* out, const CSprofiler* p) {
  std::fprintf(out, "Tarn Profiler: Constraint 1.0\n");
  std::fprintf(out, "Tarn Version: %s\n", cs_getVersion());
  // A startTime of 0 means the profiler was never enabled, and the line is left out.
  if (p->startTime != 0) std::fprintf(out, "start_time: %lld\n", static_cast<long long>(p->startTime));
  if (p->enabled)
    std::fprintf(out, "end_time: %lld\n", static_cast<long long>(now()));
  else if (p->endTime != 0)
    std::fprintf(out, "end_time: %lld\n", static_cast<long long>(p->endTime));
  if (g.locator == defaultLocator)
    std::fprintf(out, "platform: %s\narch: %s\n", locatorPlatform(), locatorArch());
  else
    std::fprintf(out, "platform: generic\n");
  std::fprintf(out, "format: %s\n", profilers.formatName ? profilers.formatName : locatorFormat());
  if (p->extraFields) {
    std::fprintf(out, "enabled_ms: %.3f\n", milliseconds(enabledNanoseconds(p)));
    std::fprintf(out, "extra_fields: time_ms\tvariables\n");
  }
  std::fprintf(out, "__DATA__\n");
}

// Names print as given, with the characters that end a field or a line
// turned into spaces.
void writeName(std::FILE* out, const char* name) {
  for (const char* c = name; *c; c++) std::fputc(*c == '\t' || *c == '\n' || *c == '\r' ? ' ' : *c, out);
}

// A variable as the variables field shows it: its name; else its value when
// it was created fixed (a constant); else "#" and its creation number.
void writeVariable(std::FILE* out, const CSint* v) {
  if (v->name) writeName(out, v->name);
  else if (v->initialMin == v->initialMax) std::fprintf(out, "%d", v->initialMin);
  else std::fprintf(out, "#%d", poolIndexOf(g.variables, v));
}

// Compares pointers, so two different variables with the same name both count.
bool seenBefore(const ConstraintInfo* label, int32_t i) {
  for (int32_t j = 0; j < i; j++)
    if (label->variables[j] == label->variables[i]) return true;
  return false;
}

// The number of distinct variables of a label: by sorting a copy, so that
// a constraint over many variables costs n log n; by comparing each with
// those before it when the copy cannot be had.
int32_t distinctVariables(const ConstraintInfo* label) {
  std::size_t n = static_cast<std::size_t>(label->variableCount);
  CSint** copy = static_cast<CSint**>(allocateQuietly(n * sizeof(CSint*)));
  int32_t distinct = 0;
  if (!copy) {
    for (int32_t i = 0; i < label->variableCount; i++) distinct += !seenBefore(label, i);
    return distinct;
  }
  std::copy(label->variables, label->variables + n, copy);
  // std::less orders pointers to unrelated objects consistently, which the built-in < does not
  // promise. Sorting puts duplicates side by side, as std::unique needs: a, b, a becomes a, a, b
  // and gives 2.
  std::sort(copy, copy + n, std::less<CSint*>());
  distinct = static_cast<int32_t>(std::unique(copy, copy + n) - copy);
  releaseQuietly(copy);
  return distinct;
}

// The variables field: the first kShownVariables distinct variables in
// attachment order, then how many more there are.
constexpr int32_t kShownVariables = 8;
void writeVariables(std::FILE* out, const ConstraintInfo* label) {
  int32_t shown = 0;
  for (int32_t i = 0; i < label->variableCount && shown < kShownVariables; i++) {
    if (seenBefore(label, i)) continue;
    if (shown++ > 0) std::fputs(", ", out);
    writeVariable(out, label->variables[i]);
  }
  // Fewer than eight shown means the loop reached the end of the array, so nothing is left to
  // count. Otherwise the full count is needed: 11 distinct variables print eight names and " and 3
  // more", while exactly eight print no suffix.
  if (shown < kShownVariables) return;
  int32_t distinct = distinctVariables(label);
  if (distinct > kShownVariables) std::fprintf(out, " and %d more", distinct - kShownVariables);
}

// Data lines in table order: buckets first to last, each chain from its head.
void writeCounts(void* data, std::FILE* out, CSprofiler* p) {
  writeHeader(out, p);
  HashTable* table = tableOf(data);
  for (uint64_t i = 0; i < table->bucketCount; i++) {
    for (const HashEntry* e = table->buckets[i]; e; e = e->next) {
      const ConstraintInfo* label = static_cast<const ConstraintInfo*>(e->key);
      const ProfileCounts* counts = countsAt(e);
      std::fprintf(out, "%s\t%s\t%d\t%d", locatorText(label), label->kindName,
                   static_cast<int>(counts->calls), static_cast<int>(counts->failures));
      // The two fields must keep the order announced by the extra_fields line in writeHeader.
      if (p->extraFields) {
        std::fprintf(out, "\t%.6f\t", milliseconds(counts->nanoseconds));
        writeVariables(out, label);
      }
      std::fputc('\n', out);
    }
  }
}

// --- lists --------------------------------------------------------------------------

void pushAll(CSprofiler*& head, CSprofiler* p) {
  p->previousAll = nullptr;
  p->nextAll = head;
  if (head) head->previousAll = p;
  head = p;
}

// The all and deleted lists share the same pair of links, so a profiler can be in only one of them
// and must be unlinked before it is pushed onto the other.
void unlinkAll(CSprofiler*& head, CSprofiler* p) {
  if (p->previousAll) p->previousAll->nextAll = p->nextAll;
  else head = p->nextAll;
  if (p->nextAll) p->nextAll->previousAll = p->previousAll;
  p->previousAll = p->nextAll = nullptr;
}

void unlinkEnabled(CSprofiler* p) {
  if (p->previousEnabled) p->previousEnabled->nextEnabled = p->nextEnabled;
  else profilers.enabled = p->nextEnabled;
  if (p->nextEnabled) p->nextEnabled->previousEnabled = p->previousEnabled;
  p->previousEnabled = p->nextEnabled = nullptr;
  // Profiling stays on while another profiler is enabled. The flag is set before updateEventShift
  // is called, as in cs_enableProfiler.
  g.profiling = profilers.enabled != nullptr;
  updateEventShift();
}

void freeProfilers(CSprofiler*& head) {
  while (CSprofiler* p = head) {
    // The head moves on first, because the link is gone once the record is released. The enabled
    // list is not touched here; the caller has to reset it.
    head = p->nextAll;
    p->release(p->data);
    release(p);
  }
}

}  // namespace

int64_t monotonicNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The seconds are widened before multiplying, so the product is computed in 64 bits.
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void notifyProfilers(bool result, CSint* x, int32_t kind, ConstraintInfo* label,
                     int64_t nanoseconds) {
  for (CSprofiler* p = profilers.enabled; p; p = p->nextEnabled)
    p->callback(p->data, result, x, kind, label, nanoseconds);
}

// Adds time without counting a call. A label not seen before gets an entry here, which shows 0
// calls until an event arrives.
void addProfiledTime(ConstraintInfo* label, int64_t nanoseconds) {
  for (CSprofiler* p = profilers.enabled; p; p = p->nextEnabled) {
    if (p->callback != countEvent) continue;  // a replaced callback counts calls only
    if (ProfileCounts* counts = findCounts(tableOf(p->data), label)) counts->nanoseconds += nanoseconds;
  }
}

// Opens a span that may nest in another. The outer span's inner time is saved in the result and
// the shared counter restarts at zero, so spans must be ended in reverse order of their start. The
// clock is read last to keep this bookkeeping out of the measurement.
TimedSpan beginTimed() {
  TimedSpan span{0, profilers.innerTime};
  profilers.innerTime = 0;
  span.start = monotonicNanoseconds();
  return span;
}

int64_t endTimed(TimedSpan span) {
  int64_t total = monotonicNanoseconds() - span.start;
  int64_t own = total - profilers.innerTime;
  // The enclosing span is charged with this span's whole total, nested spans included. If an outer
  // span lasts 100 ns and holds one of 30 ns, innerTime becomes 30 here and the outer span's own
  // time is 70.
  profilers.innerTime = span.outerInner + total;
  return own;
}

bool profiledRun(Handler handler, CSint* x, Attachment* at, int32_t kind,
                 int32_t oldValue, int32_t newValue, int64_t& own) {
  TimedSpan span = beginTimed();
  // A noopHandler counts as a success without being called.
  bool result = handler == noopHandler || handler(x, at, oldValue, newValue);
  own = endTimed(span);
  // Only a success is reported here. After a failure the caller still has the time in own, since
  // it is set on both paths.
  if (result) notifyProfilers(true, x, kind, at->constraint->info, own);
  return result;
}

// Returns a copy and adds no entry, so an unseen label reads as zeros. The profiler's data must be
// the built-in table.
ProfileCounts countsOf(const CSprofiler* profiler, const ConstraintInfo* label) {
  const HashEntry* e = hashLookup(tableOf(profiler->data), label);
  return e ? *countsAt(e) : ProfileCounts{0, 0, 0};
}

void releaseProfilerState() {
  cs_setProfilerLocator(nullptr, nullptr, nullptr);
  freeProfilers(profilers.all);
  freeProfilers(profilers.deleted);
  // The records in this list were just freed through the other two, so its head would dangle.
  profilers.enabled = nullptr;
  releaseLocatorState();
  g.profiling = 0;
  updateEventShift();
  profilers.innerTime = 0;
}

}  // namespace tarn

using namespace tarn;

extern "C" void cs_setProfilerLocator(const char* formatName, CSlocator locator,
                                      void* argument) {
  if (!locator) {
    if (g.locator == defaultLocator) return;
    release(profilers.formatName);
    profilers.formatName = nullptr;
    g.locator = defaultLocator;
    g.locatorArgument = nullptr;
    return;
  }
  // The name is copied before anything is changed, so a failed allocation leaves the previous
  // locator, argument and name in place.
  char* copy = nullptr;
  if (formatName) {
    std::size_t length = std::strlen(formatName) + 1;
    copy = static_cast<char*>(allocate(length));
    if (!copy) return;
    std::memcpy(copy, formatName, length);
  }
  release(profilers.formatName);
  profilers.formatName = copy;
  g.locator = locator;
  g.locatorArgument = argument;
}

extern "C" CSprofiler* cs_createProfiler(int kind) {
  if (kind != 0) return nullptr;
  HashTable** data = allocateRecord<HashTable*>();
  if (!data) return nullptr;
  *data = createHashTable(labelAddressHash, sameLabel);
  CSprofiler* p = *data ? allocateRecord<CSprofiler>() : nullptr;
  if (!p) {
    // releaseCounts needs a table to walk; when the table itself could not be made, only the block
    // for its pointer is released.
    if (*data) releaseCounts(data);
    else release(data);
    return nullptr;
  }
  *p = CSprofiler{data, countEvent, releaseCounts, writeCounts, 0, 0, 0, 0, 0,
                  nullptr, nullptr, nullptr, nullptr, 0, 0};
  pushAll(profilers.all, p);
  return p;
}

extern "C" void cs_enableProfiler(CSprofiler* p) {
  // Enabling twice must do nothing: a second insertion would corrupt the list, and a new
  // enabledSince would lose the time already running.
  if (!p || p->enabled || p->deleted) return;
  p->previousEnabled = nullptr;
  p->nextEnabled = profilers.enabled;
  if (profilers.enabled) profilers.enabled->previousEnabled = p;
  profilers.enabled = p;
  g.profiling = 1;
  updateEventShift();
  p->enabled = 1;
  p->enabledSince = monotonicNanoseconds();
  // Set at the first enabling only, whereas enabledSince restarts with each one.
  if (p->startTime == 0) p->startTime = now();
}

extern "C" void cs_disableProfiler(CSprofiler* p) {
  if (!p || !p->enabled || p->deleted) return;
  unlinkEnabled(p);
  // Must come before enabled is cleared, or the period just ending is lost. Periods of 3 ms and
  // then 2 ms leave 5 ms in enabledTime.
  p->enabledTime = enabledNanoseconds(p);
  p->enabled = 0;
  p->endTime = now();
}

// Stops the profiler but keeps its record and counts, so it can still be written;
// releaseProfilerState frees it.
extern "C" void cs_deleteProfiler(CSprofiler* p) {
  if (!p || p->deleted) return;
  unlinkAll(profilers.all, p);
  if (p->enabled) unlinkEnabled(p);
  p->enabledTime = enabledNanoseconds(p);
  p->deleted = 1;
  pushAll(profilers.deleted, p);
}

extern "C" void cs_setProfilerExtraFields(CSprofiler* p, CSbool on) {
  // Affects the output only: times are collected either way, so the switch can be set after the
  // run.
  if (p) p->extraFields = on ? 1 : 0;
}

extern "C" void cs_profilerWrite(CSprofiler* p, FILE* stream) {
  if (!p || !stream) return;
  p->write(p->data, stream, p);
}

extern "C" int cs_profilerWriteFile(CSprofiler* p, const char* path) {
  if (!p || !path) return EOF;
  std::FILE* out = std::fopen(path, "w");
  if (!out) return EOF;
  cs_profilerWrite(p, out);
  bool written = !std::ferror(out);
  // Buffered output may fail only when fclose flushes it, so its result counts too. ferror has to
  // be asked first, as the stream is gone afterwards.
  int closed = std::fclose(out);
  return written && closed == 0 ? 0 : EOF;
}
