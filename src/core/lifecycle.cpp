// The process-wide solver state, its record pools, its life cycle and the
// error code with its four replaceable handlers and the misuse message.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "contract.h"
#include "labels.h"
#include "propagate.h"
#include "profiler/profiler.h"
#include "search/limits.h"
#include "solver.h"

namespace tarn {

namespace {

// The line is ended, so that what the host writes next starts a line of its
// own.
void defaultGetValueHandler(CSint* variable, void*) {
  std::fputs("\nrcsInt not instantiated ", stderr);
  cs_fprintf(stderr, "%D\n", variable);
  g.errorCode = CS_ERR_GETVALUE;
}

void defaultOverflowHandler(CSint*, void*) {}

// The release library leaves misuse to the host, which reads the code as it
// reads every other; the checked library is for finding mistakes, so it
// says what each one was.
void defaultMisuseHandler(CSint*, void*) {
#ifdef TARN_CHECKED
  std::fprintf(stderr, "tarn: %s (CS_ERR_MISUSE)\n", misuse.message);
#endif
}

// One line names the failure, so that the abort is not a silent one.
void defaultNoMemHandler(CSint*, void*) {
  std::fputs("tarn: out of memory (CS_ERR_NO_MEM), aborting\n", stderr);
  std::abort();
}

// While cs_init runs, running out of memory only records the code so that
// cs_init can return to its caller.
void initNoMemHandler(CSint*, void*) { g.errorCode = CS_ERR_NO_MEM; }

constexpr CSerrorHandler kDefaultHandlers[4] = {
    defaultGetValueHandler, defaultOverflowHandler, defaultNoMemHandler,
    defaultMisuseHandler};

int handlerSlot(int code) { return -code - 1; }

// Zero at load time but for the default locator and handlers, and
// constant-initialised, so the state is valid (misuse can be reported)
// before any constructor of the host runs.
constexpr SolverState initialState() {
  SolverState s{};
  s.locator = defaultLocator;
  s.watch.checkAt = INT64_MAX;
  for (int i = 0; i < 3; i++) s.handlers[i] = kDefaultHandlers[i];
  return s;
}

}  // namespace

constinit SolverState g = initialState();
constinit MisuseReport misuse = {kDefaultHandlers[3], nullptr, {}};
constinit PostingPools posting = {};

void loadTimeState() {
  g = initialState();
  misuse = MisuseReport{kDefaultHandlers[3], nullptr, {}};
  posting = PostingPools{};
}

namespace {

// Cleans one live variable before its chunk is freed: attachments (dropping
// their constraint references), bitmap and name.
void cleanVariable(void* record) {
  CSint* v = static_cast<CSint*>(record);
  while (v->attachments) detachHead(v);
  freeDomainBits(v->bits);
  release(v->name);
}

// Frees the blocks that live kind-9 trail entries own. The scan is written
// out rather than left to a per-record callback of poolDestroy: a trail left
// deep in a search holds tens of thousands of entries, few of them blocks.
void releaseTrailBlocks() {
  for (PoolChunk* chunk = g.trail.first; chunk; chunk = chunk->next) {
    int32_t live = g.trail.count - chunk->base;
    if (live > kChunkCapacity) live = kChunkCapacity;
    const TrailEntry* e = static_cast<const TrailEntry*>(chunk->records);
    for (int32_t i = 0; i < live; i++)
      if (e[i].kind == TRAIL_BLOCK) release(e[i].aux.block);
  }
}

}  // namespace

void raiseError(int32_t code, CSint* variable) {
  g.errorCode = code;
  HostCall counted;
  if (code == CS_ERR_MISUSE) return misuse.handler(variable, misuse.data);
  int slot = handlerSlot(code);
  g.handlers[slot](variable, g.handlerData[slot]);
}

bool variablesGiven(CSint* const* vars, int n) {
  if (n < 0) return refused(false, "a count of variables is negative");
  if (n > 0 && !vars) return refused(false, "an array of variables is NULL with a positive count");
  for (int i = 0; i < n; i++) {
    if (vars[i]) continue;
    raiseMisuse("an array of %d variables holds NULL at index %d", n, i);
    return false;
  }
  return true;
}

void raiseMisuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(misuse.message, sizeof misuse.message, format, args);
  va_end(args);
  raiseError(CS_ERR_MISUSE, nullptr);
}

// --- pools ------------------------------------------------------------------

static PoolChunk* newChunk(const BlockPool& pool, int32_t base) {
  PoolChunk* chunk = allocateRecord<PoolChunk>();
  if (!chunk) return nullptr;
  chunk->records = allocate(static_cast<std::size_t>(kChunkCapacity) *
                            static_cast<std::size_t>(pool.recordSize));
  if (!chunk->records) {
    release(chunk);
    return nullptr;
  }
  chunk->capacity = kChunkCapacity;
  chunk->base = base;
  chunk->next = nullptr;
  chunk->previous = nullptr;
  return chunk;
}

bool poolCreate(BlockPool& pool, int32_t recordSize) {
  pool = BlockPool{};
  pool.recordSize = recordSize;
  PoolChunk* chunk = newChunk(pool, 0);
  if (!chunk) return false;
  pool.first = pool.current = chunk;
  pool.chunkCount = 1;
  pool.nextFree = static_cast<char*>(chunk->records);
  return true;
}

void* poolGrow(BlockPool& pool) {
  PoolChunk* next = pool.current->next;
  if (!next) {
    next = newChunk(pool, pool.count);
    if (!next) return nullptr;
    next->previous = pool.current;
    pool.current->next = next;
    pool.chunkCount++;
  }
  pool.current = next;
  char* record = static_cast<char*>(next->records);
  pool.nextFree = record + pool.recordSize;
  pool.count++;
  return record;
}

void* poolRecordAt(const BlockPool& pool, int32_t index) {
  PoolChunk* chunk = pool.first;
  while (index >= chunk->base + kChunkCapacity) chunk = chunk->next;
  return static_cast<char*>(chunk->records) +
         static_cast<std::size_t>(index - chunk->base) * pool.recordSize;
}

int32_t poolIndexOf(const BlockPool& pool, const void* record) {
  uintptr_t r = reinterpret_cast<uintptr_t>(record);
  uintptr_t span = static_cast<uintptr_t>(kChunkCapacity) * static_cast<uintptr_t>(pool.recordSize);
  PoolChunk* chunk = pool.first;
  while (r - reinterpret_cast<uintptr_t>(chunk->records) >= span) chunk = chunk->next;
  uintptr_t offset = r - reinterpret_cast<uintptr_t>(chunk->records);
  return chunk->base + static_cast<int32_t>(offset / static_cast<uintptr_t>(pool.recordSize));
}

int64_t recordsInUse(const RecordPool& pool) {
  int64_t free = 0;
  for (void* r = pool.freeList; r; r = *static_cast<void**>(r)) free++;
  return pool.records.count - free;
}

// Frees every chunk, the ones after the first in list order and then the
// first; each live record (pool index below count) is cleaned first.
void poolDestroy(BlockPool& pool, void (*cleanRecord)(void*)) {
  PoolChunk* first = pool.first;
  if (!first) return;
  auto freeChunk = [&](PoolChunk* chunk) {
    if (cleanRecord) {
      int32_t live = pool.count - chunk->base;
      if (live > kChunkCapacity) live = kChunkCapacity;
      char* record = static_cast<char*>(chunk->records);
      for (int32_t i = 0; i < live; i++) cleanRecord(record + i * pool.recordSize);
    }
    release(chunk->records);
    release(chunk);
  };
  for (PoolChunk* chunk = first->next; chunk;) {
    PoolChunk* next = chunk->next;
    freeChunk(chunk);
    chunk = next;
  }
  freeChunk(first);
  pool = BlockPool{};
}

}  // namespace tarn

using namespace tarn;

// --- life cycle ---------------------------------------------------------------

// Builds the pools; when one cannot be built, the ones already built are
// freed again, so that a failed cs_init leaves nothing behind for the next.
static bool buildPools() {
  BlockPool* pools[] = {&g.variables, &g.trail, &g.marks, &g.events, &g.levels,
                        &posting.constraints.records, &posting.attachments.records,
                        &posting.labels.records};
  const int32_t sizes[] = {sizeof(CSint), sizeof(TrailEntry), sizeof(ContextMark),
                           sizeof(EventRecord), kLevelRecordSize, sizeof(Constraint),
                           sizeof(Attachment), kPooledLabelSize};
  for (int i = 0; i < 8; i++) {
    if (poolCreate(*pools[i], sizes[i])) continue;
    while (i-- > 0) poolDestroy(*pools[i], nullptr);
    return false;
  }
  posting.constraints.freeList = posting.attachments.freeList = posting.labels.freeList = nullptr;
  return true;
}

// After the variables: cleaning them gives every record back.
static void destroyPostingPools() {
  RecordPool* pools[] = {&posting.constraints, &posting.attachments, &posting.labels};
  for (RecordPool* pool : pools) {
    poolDestroy(pool->records, nullptr);
    pool->freeList = nullptr;
  }
}

static bool buildState() {
  if (!buildPools()) return false;
  g.eventFreeList = g.queueHead = g.queueTail = nullptr;
  g.deferredHead = g.deferredTail = nullptr;
  g.nestingDepth = g.thresholdDepth = g.failureCounter = 0;
  g.staleBelow = 0;
  g.refreshed = nullptr;
  g.failedLevel = g.failedHeight = 0;
  // Without a label table the library still works; relations posted from
  // demon callbacks are then simply not profiled.
  g.labelTable = createHashTable(labelHash, labelEqual);
  g.currentDemonLabel = nullptr;
  g.orderBound = 0;
  updateEventShift();
  return true;
}

extern "C" void cs_init(void) {
  for (int i = 0; i < 3; i++) {
    g.handlers[i] = kDefaultHandlers[i];
    g.handlerData[i] = nullptr;
  }
  g.handlers[2] = initNoMemHandler;
  misuse.handler = kDefaultHandlers[3];
  misuse.data = nullptr;
  g.errorCode = CS_ERR_NONE;
  if (g.initialised == 0) {
    if (!buildState()) return;
    g.initialised = 1;
  }
  g.handlerData[2] = nullptr;
  g.handlers[2] = kDefaultHandlers[2];
}

extern "C" void cs_end(void) {
  if (g.initialised <= 0) return;
  releaseLabelTable();
  releaseProfilerState();
  releaseSearchState();
  poolDestroy(g.marks, nullptr);
  releaseTrailBlocks();
  poolDestroy(g.trail, nullptr);
  poolDestroy(g.variables, cleanVariable);
  destroyPostingPools();
  poolDestroy(g.events, nullptr);
  poolDestroy(g.levels, nullptr);
  poolDestroy(g.hostPointers, nullptr);
  g.eventFreeList = g.queueHead = g.queueTail = nullptr;
  g.deferredHead = g.deferredTail = nullptr;
  g.nestingDepth = g.thresholdDepth = 0;
  g.storeFailed = 0;
  g.failedLevel = g.failedHeight = 0;
  g.refreshed = nullptr;
  g.learning = 0;
  updateEventShift();
  g.searchSeed = 0;
  g.initialised = 0;
}

extern "C" const char* cs_getVersion(void) { return "3.8.0"; }

extern "C" void cs_setErr(int code) { g.errorCode = code; }

extern "C" void cs_initErr(void) { g.errorCode = CS_ERR_NONE; }

extern "C" int cs_getErr(void) { return g.errorCode; }

extern "C" const char* cs_getErrMessage(void) { return misuse.message; }

extern "C" void cs_setErrHandler(int code, CSerrorHandler handler, void* userData) {
  if (code > CS_ERR_GETVALUE || code < CS_ERR_MISUSE) return;
  int slot = handlerSlot(code);
  CSerrorHandler& installed = slot == 3 ? misuse.handler : g.handlers[slot];
  (slot == 3 ? misuse.data : g.handlerData[slot]) = userData;
  installed = handler ? handler : kDefaultHandlers[slot];
}
