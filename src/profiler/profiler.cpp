// Profilers: the locator switch, the life cycle of profiler records, the
// counting of handler calls and failures per label, and the output text.
//
// A constraint profiler counts in a hash table keyed by label address; the
// table holds one reference on every label it has seen, so counts outlive
// the constraints they describe.
#include "profiler.h"

#include <cstring>
#include <ctime>

#include "../core/labels.h"
#include "../core/propagate.h"

namespace tarn {

// Records how often each constraint's handler ran and failed, and prints the totals as
// tab-separated text. Outcomes enter through notifyProfilers, which walks the enabled list and
// passes each one to the profiler's callback; countEvent then updates that profiler's own table,
// which writeCounts later reads. Enabling and disabling move a record in and out of the enabled
// list, and g.profiling follows whether that list is empty. Deleting only moves a record to
// another list; the memory goes when releaseProfilerState runs.
const char kUnknownLocation[] = "(unknown)\t0\t0\t(unknown)";

namespace {

struct ProfilerLists {
  char* formatName;         // copy of the name given with a custom locator
  CSprofiler* all;          // created, not deleted; newest first
  CSprofiler* enabled;      // enabled; most recently enabled first
  CSprofiler* deleted;      // deleted, kept writable until cs_end
};
ProfilerLists lists{};

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// --- the counting table -------------------------------------------------------------

uint64_t labelAddressHash(const void* key) {
  // Keeps the low 32 bits of the address, so 0x100000010 and 0x10 hash alike where pointers have
  // 64 bits; sameLabel then tells such keys apart.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}
// Returns 0 for a match, in the manner of strcmp.
int sameLabel(const void* a, const void* b) { return a == b ? 0 : 1; }

HashTable* tableOf(void* data) { return *static_cast<HashTable**>(data); }

ProfileCounts readCounts(const HashEntry* e) {
  ProfileCounts counts;
  std::memcpy(&counts, &e->value, sizeof counts);
  return counts;
}

void countEvent(void* data, bool result, CSint*, int32_t, ConstraintInfo* label) {
  HashTable* table = tableOf(data);
  HashEntry* e = hashLookup(table, label);
  if (!e) {
    ProfileCounts zero{0, 0};
    void* value;
    // The two 32-bit counters travel as the raw bytes of a pointer-sized value, which readCounts
    // unpacks; the stored pointer must never be dereferenced.
    std::memcpy(&value, &zero, sizeof zero);
    uint64_t before = table->count;
    hashInsert(table, label, &value);
    // An unchanged count means that nothing was inserted. Returning here drops this event and
    // leaves the label's reference count alone, since releaseCounts gives back one reference per
    // entry.
    if (table->count == before) return;
    label->refcount++;
    e = hashLookup(table, label);
  }
  ProfileCounts counts = readCounts(e);
  counts.calls++;
  if (!result) counts.failures++;
  std::memcpy(&e->value, &counts, sizeof counts);
}

void releaseCounts(void* data) {
  HashTable* table = tableOf(data);
  for (uint64_t i = 0; i < table->bucketCount; i++) {
    for (HashEntry* e = table->buckets[i]; e;) {
      // The link and the key must both be read before the entry is released.
      HashEntry* next = e->next;
      unrefLabel(static_cast<ConstraintInfo*>(const_cast<void*>(e->key)));
      release(e);
      e = next;
    }
  }
  release(table->buckets);
  release(table);
  release(data);
}

// --- the output text ----------------------------------------------------------------

void writeHeader(std::FILE* out, const CSprofiler* p) {
  std::fprintf(out, "Tarn Profiler: Constraint 1.0\n");
  std::fprintf(out, "Tarn Version: %s\n", cs_getVersion());
  if (p->startTime != 0) std::fprintf(out, "start_time: %lld\n", static_cast<long long>(p->startTime));
  // While enabled, the end time is the moment of writing. Deleting keeps the flag, so a profiler
  // deleted while enabled also gets the time of writing; one never enabled prints neither time.
  if (p->enabled)
    std::fprintf(out, "end_time: %lld\n", static_cast<long long>(now()));
  else if (p->endTime != 0)
    std::fprintf(out, "end_time: %lld\n", static_cast<long long>(p->endTime));
  if (g.locator == defaultLocator)
    std::fprintf(out, "platform: %s\narch: %s\n", locatorPlatform(), locatorArch());
  else
    std::fprintf(out, "platform: generic\n");
  std::fprintf(out, "format: %s\n", lists.formatName ? lists.formatName : locatorFormat());
  std::fprintf(out, "__DATA__\n");
}

// Data lines in table order: buckets first to last, each chain from its head.
void writeCounts(void* data, std::FILE* out, CSprofiler* p) {
  writeHeader(out, p);
  HashTable* table = tableOf(data);
  for (uint64_t i = 0; i < table->bucketCount; i++) {
    for (const HashEntry* e = table->buckets[i]; e; e = e->next) {
      const ConstraintInfo* label = static_cast<const ConstraintInfo*>(e->key);
      ProfileCounts counts = readCounts(e);
      // Calls include failures: three calls of which one returned false print as 3 and 1.
      std::fprintf(out, "%s\t%s\t%d\t%d\n", locatorText(label), label->kindName,
                   static_cast<int>(counts.calls), static_cast<int>(counts.failures));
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

// The head must belong to the list that holds p: without a predecessor p is taken for the first
// record, and head is overwritten.
void unlinkAll(CSprofiler*& head, CSprofiler* p) {
  if (p->previousAll) p->previousAll->nextAll = p->nextAll;
  else head = p->nextAll;
  if (p->nextAll) p->nextAll->previousAll = p->previousAll;
  p->previousAll = p->nextAll = nullptr;
}

// Leaves p->enabled to the caller: cs_disableProfiler clears it, cs_deleteProfiler does not.
void unlinkEnabled(CSprofiler* p) {
  if (p->previousEnabled) p->previousEnabled->nextEnabled = p->nextEnabled;
  else lists.enabled = p->nextEnabled;
  if (p->nextEnabled) p->nextEnabled->previousEnabled = p->previousEnabled;
  p->previousEnabled = p->nextEnabled = nullptr;
  g.profiling = lists.enabled != nullptr;
}

void freeProfilers(CSprofiler*& head) {
  while (CSprofiler* p = head) {
    // The head moves on before the record is freed, so the list ends up empty. Enabled links are
    // not touched here.
    head = p->nextAll;
    p->release(p->data);
    release(p);
  }
}

}  // namespace

void notifyProfilers(bool result, CSint* x, int32_t kind, ConstraintInfo* label) {
  for (CSprofiler* p = lists.enabled; p; p = p->nextEnabled)
    p->callback(p->data, result, x, kind, label);
}

ProfileCounts countsOf(const CSprofiler* profiler, const ConstraintInfo* label) {
  const HashEntry* e = hashLookup(tableOf(profiler->data), label);
  return e ? readCounts(e) : ProfileCounts{0, 0};
}

void releaseProfilerState() {
  cs_setProfilerLocator(nullptr, nullptr, nullptr);
  freeProfilers(lists.all);
  freeProfilers(lists.deleted);
  // The enabled records were freed through the list of all profilers, so this head would otherwise
  // dangle.
  lists.enabled = nullptr;
  releaseLocatorState();
  g.profiling = 0;
}

}  // namespace tarn

using namespace tarn;

extern "C" void cs_setProfilerLocator(const char* formatName, CSlocator locator,
                                      void* argument) {
  if (!locator) {
    // With the default already installed, the name and argument passed in are ignored.
    if (g.locator == defaultLocator) return;
    release(lists.formatName);
    lists.formatName = nullptr;
    g.locator = defaultLocator;
    g.locatorArgument = nullptr;
    return;
  }
  char* copy = nullptr;
  if (formatName) {
    std::size_t length = std::strlen(formatName) + 1;
    copy = static_cast<char*>(allocate(length));
    // The copy is made before anything is replaced, so a failed allocation leaves the previous
    // name, locator and argument in force.
    if (!copy) return;
    std::memcpy(copy, formatName, length);
  }
  release(lists.formatName);
  lists.formatName = copy;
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
    // releaseCounts walks the table, so it can only be used once the table exists; otherwise just
    // the holder is freed.
    if (*data) releaseCounts(data);
    else release(data);
    return nullptr;
  }
  *p = CSprofiler{data, countEvent, releaseCounts, writeCounts, 0, 0, 0,
                  nullptr, nullptr, nullptr, nullptr, 0};
  pushAll(lists.all, p);
  return p;
}

extern "C" void cs_enableProfiler(CSprofiler* p) {
  // Enabling twice must do nothing: pushing the head again would link it to itself, and
  // notifyProfilers would loop forever.
  if (!p || p->enabled || p->deleted) return;
  p->previousEnabled = nullptr;
  p->nextEnabled = lists.enabled;
  if (lists.enabled) lists.enabled->previousEnabled = p;
  lists.enabled = p;
  g.profiling = 1;
  p->enabled = 1;
  // Only the first enable sets the start, so the printed span includes any disabled periods in
  // between.
  if (p->startTime == 0) p->startTime = now();
}

extern "C" void cs_disableProfiler(CSprofiler* p) {
  // A deleted profiler may still have enabled set though it has left the list. Unlinking it again,
  // with both links null, would empty the enabled list and stop the others from counting.
  if (!p || !p->enabled || p->deleted) return;
  unlinkEnabled(p);
  p->enabled = 0;
  p->endTime = now();
}

extern "C" void cs_deleteProfiler(CSprofiler* p) {
  if (!p || p->deleted) return;
  // Must come before pushAll, which overwrites the same link fields.
  unlinkAll(lists.all, p);
  if (p->enabled) unlinkEnabled(p);
  p->deleted = 1;
  pushAll(lists.deleted, p);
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
  // The error flag is read while the stream is still open. Buffered data may fail only when
  // flushed by fclose, so success needs both checks.
  bool written = !std::ferror(out);
  int closed = std::fclose(out);
  return written && closed == 0 ? 0 : EOF;
}
