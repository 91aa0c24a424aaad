// The solver's records and the process-wide state of the current solver.
//
// Every record here is plain data; the functions that keep their invariants
// live in the files of src/core named after each group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "alloc.h"
#include "tarn.h"

namespace tarn {
struct DomainBits;
struct Attachment;
struct ConstraintInfo;
}  // namespace tarn

// A finite-domain variable. Invariants between library calls:
//   min <= max, and min and max are present;
//   the domain is { v : min <= v <= max and (bits null or v's bit set) };
//   nbElements is the exact size of that set (1 means instantiated).
struct CSint {
  int32_t initialMin;             // lower bound given at creation; fixed
  int32_t initialMax;             // upper bound given at creation; fixed
  int32_t min;                    // current smallest value
  int32_t max;                    // current largest value
  tarn::DomainBits* bits;         // null: every value of [min, max] present
  int64_t nbElements;             // number of values in the domain (up to 2^32)
  int32_t nbConstraints;          // attachments ever made; never lowered
  uint32_t activity;              // changes undone while learning
                                  // (g.learning), saturating
  char* name;                     // heap copy of the name, or null
  tarn::Attachment* attachments;  // watching constraints, newest first
  int32_t lastPropagatedMin;      // min as last reported to constraints
  int32_t lastPropagatedMax;      // max as last reported to constraints
};

namespace tarn {

// A run of consecutive present values of a wide domain.
struct DomainRun {
  int32_t lo;  // first value of the run
  int32_t hi;  // last value of the run
};

// The set of present values of a domain with holes, in one of two forms.
// Dense form (runs null): a bitmap over [base, top]; bit j of byte i stands
// for the value base + 8i + j, and values outside [base, top] count as
// absent. Wide form, for ranges of more than kDenseWidth values: sorted,
// disjoint, non-adjacent runs of present values, so that memory follows the
// runs rather than the width; base > top then, so that the dense tests fall
// through to the wide form. In both forms values outside the owner's
// [min, max] mean nothing. Wide-form invariant: runCount + pendingSets <=
// runCapacity, where pendingSets counts the clears that a trail entry may
// still undo (pushed, neither undone nor cut by an accept). Each set (an
// undo) adds at most one run and lowers pendingSets by one, so that a set
// never allocates; clears that nothing can undo (no saved context) leave
// the budget alone.
struct DomainBits {
  int32_t base;         // first value covered (dense form)
  int32_t top;          // last value covered (dense form)
  int32_t byteCount;    // (top - base + 8) / 8 (dense form)
  uint8_t* bits;        // byteCount bytes (dense form), in the same block
                        // just after the record; null in the wide form
  DomainRun* runs;      // the runs (wide form), or null (dense form)
  int32_t runCount;     // runs in use
  int32_t runCapacity;  // runs allocated
  int64_t pendingSets;  // clears a trail entry may still undo, see above
};

constexpr int64_t kDenseWidth = int64_t{1} << 16;

// ---------------------------------------------------------------------------
// Record pools: chunked stacks of fixed-size records, 1024 per chunk.
// ---------------------------------------------------------------------------

constexpr int32_t kChunkCapacity = 1024;

// Bytes per record of the searches' level stack (src/search), whatever the
// driver.
constexpr int32_t kLevelRecordSize = 64;

struct PoolChunk {
  void* records;        // one heap block of kChunkCapacity records
  int32_t capacity;     // always kChunkCapacity
  int32_t base;         // pool index of the first record
  PoolChunk* next;      // chunk created after this one, or null
  PoolChunk* previous;  // chunk before this one, or null
};

// Invariants: nextFree is the record of pool index count and lies in current,
// except when current is full (count = base + capacity): then nextFree points
// just past its block and the next allocation moves to the next chunk.
// Chunks are kept, for reuse, until the pool is destroyed.
struct BlockPool {
  PoolChunk* first;    // first chunk, or null when creation failed
  PoolChunk* current;  // chunk holding the next free slot
  int32_t count;       // records handed out and not given back
  int32_t chunkCount;  // chunks ever created
  char* nextFree;      // the record the next allocation returns
  int32_t recordSize;  // bytes per record
};

bool poolCreate(BlockPool& pool, int32_t recordSize);
void* poolGrow(BlockPool& pool);  // slow path of poolAllocate
void poolDestroy(BlockPool& pool, void (*cleanRecord)(void* record));

[[gnu::always_inline]] inline void* poolAllocate(BlockPool& pool) {
  if (pool.count < pool.current->base + kChunkCapacity) {
    void* record = pool.nextFree;
    pool.nextFree += pool.recordSize;
    pool.count++;
    return record;
  }
  return poolGrow(pool);
}

// Pops the top record; it stays readable at nextFree until the next
// allocation.
inline void* poolPop(BlockPool& pool) {
  pool.count--;
  if (pool.count < pool.current->base) {
    pool.current = pool.current->previous;
    pool.nextFree = static_cast<char*>(pool.current->records) +
                    (kChunkCapacity - 1) * pool.recordSize;
  } else {
    pool.nextFree -= pool.recordSize;
  }
  return pool.nextFree;
}

// A pool of fixed-size records given back in any order. Records come from
// the block pool, which is never popped; a record given back is linked
// through its first word into freeList and handed out again before the
// block pool grows. Invariant: records.count is the number of records ever
// handed out, those in freeList included.
struct RecordPool {
  BlockPool records;  // storage; its chunks are freed with the pool
  void* freeList;     // records given back, or null
};

// A record of the pool; null after raising CS_ERR_NO_MEM.
inline void* recordTake(RecordPool& pool) {
  void* record = pool.freeList;
  if (!record) return poolAllocate(pool.records);
  pool.freeList = *static_cast<void**>(record);
  return record;
}

// Gives a record of the pool back.
inline void recordGive(RecordPool& pool, void* record) {
  *static_cast<void**>(record) = pool.freeList;
  pool.freeList = record;
}

// Records of the pool handed out and not given back; a walk over the free
// list, for tests.
int64_t recordsInUse(const RecordPool& pool);

// The record at pool index i (0 <= i < count).
void* poolRecordAt(const BlockPool& pool, int32_t index);
// The pool index of a record of the pool; a walk over the chunks.
int32_t poolIndexOf(const BlockPool& pool, const void* record);

// ---------------------------------------------------------------------------
// Trail and contexts
// ---------------------------------------------------------------------------

enum TrailKind : int32_t {
  TRAIL_MIN = 0,        // raised lower bound: old min, old nbElements
  TRAIL_MAX = 1,        // lowered upper bound: old max, old nbElements
  TRAIL_MIN_ALT = 2,    // not written; undone as TRAIL_MIN
  TRAIL_MAX_ALT = 3,    // not written; undone as TRAIL_MAX
  TRAIL_NONE_4 = 4,     // not written; nothing to undo
  TRAIL_REMOVED = 5,    // inner value removed: the value; the old count is
                        // one more than the count it is undone from
  TRAIL_ATTACH = 6,     // attachment made: unlink that attachment
  TRAIL_HOST_INT = 7,   // cs_backtrack: the host's callback(subject, int value)
  TRAIL_LIBRARY_INT = 8,  // the library's own undo: callback(subject, int
                          // value), never host code
  TRAIL_BLOCK = 9,      // a heap block owned for the life of a context
  TRAIL_HOST_PTR = 10,  // cs_backtrackExt: callback(subject, pointer value),
                        // both kept in a HostPointerUndo
  TRAIL_REMOVED_RANGE = 11,  // inner interval removed, all of it present
                             // before: the interval (its width gives the
                             // old count, as for kind 5)
};

// Whether an entry of this kind changed a domain (its subject a CSint).
inline bool domainEntry(int32_t kind) {
  return kind <= TRAIL_REMOVED || kind == TRAIL_REMOVED_RANGE;
}

// 24 bytes: a search deep in a large model keeps tens of thousands of
// entries, and the pages they first touch are a large part of its time.
// What kind 10 needs more is kept in a pool of its own.
struct TrailEntry {
  void* subject;  // the CSint (kinds 0-6, 11), the host's subject (7, 10) or
                  // the library's (8)
  int32_t kind;   // a TrailKind
  int32_t bound;  // kinds 0-3: old bound; 5: removed value; 7, 8: int
  union {
    int64_t nbElements;         // kinds 0-3: old nbElements
    DomainRun range;            // kind 11: the removed interval
    void* block;                // kind 9: owned heap block
    void* pointer;              // kind 6: the attachment; 10: its
                                // HostPointerUndo
    CSundoInt undoInt;          // kinds 7, 8
  } aux;
};
static_assert(sizeof(TrailEntry) == 24);

// The host's pointer and callback of a kind-10 entry. Pushed and popped with
// their entries, so the pool's top record belongs to the newest one.
struct HostPointerUndo {
  void* value;             // handed back to the callback
  CSundoPointer callback;  // the host's undo
};

struct ContextMark {
  int32_t trailHeight;      // trail count when the context was saved
  int32_t savedThreshold;   // threshold depth in force before the save
  int32_t postingFailed;    // 1: a posting returned 0 in this context
                            // (or one forgotten into it); an accept then
                            // makes that failure permanent
};

// ---------------------------------------------------------------------------
// Constraints and events
// ---------------------------------------------------------------------------

enum EventKind : int32_t {
  EVENT_NEW_MIN = 0,    // min rose, still free; value = new min
  EVENT_NEW_MAX = 1,    // max fell, still free; value = new max
  EVENT_KNOWN_MIN = 2,  // min rose to the value; now instantiated
  EVENT_KNOWN_MAX = 3,  // max fell to the value; now instantiated
  EVENT_KNOWN = 4,      // instantiated strictly between the old bounds
  EVENT_NEQ = 5,        // an inner value was removed; value = that value
};
constexpr int kEventKinds = 6;

// A handler gets the variable whose domain changed, the attachment through
// which its constraint watches it, and the old and new values of the event.
// False means the constraint is violated.
using Handler = bool (*)(CSint* x, Attachment* at, int32_t oldValue,
                         int32_t newValue);
using HandlerTable = Handler[kEventKinds];

bool noopHandler(CSint*, Attachment*, int32_t, int32_t);

// Variables a label keeps in its own record: a binary relation with a
// defined variable needs three.
constexpr int32_t kLabelVariables = 3;

// A shared, reference-counted label: the kind name of the posting function
// and the locator text of the place it was called from. Under the default
// locator a posting keeps only the return address it found; its text is
// worked out when a profiler first reads it (locatorText), since most runs
// never read one and the look-up costs far more than the posting.
struct ConstraintInfo {
  int32_t refcount;          // holders: constraints, label-table entries
  const char* kindName;      // static text, e.g. "cs_Neq"
  uintptr_t site;            // default locator's return address; 0: see locator
  CSint** variables;         // every variable its constraints were attached
                             // to, in attachment order, repeats kept:
                             // firstVariables or an owned heap block
  int32_t variableCount;     // entries in variables
  int32_t variableCapacity;  // room in variables
  CSint* firstVariables[kLabelVariables];  // variables while they fit;
                                           // then a heap copy
  char locator[1];           // NUL-terminated, allocated to its full length;
                             // empty when site is set
};

constexpr int32_t kConflictDemonFlag = 1;
// Attachment flags of an attachment that acts in one way of running the
// loop only (Watch in propagate.h): the loop passes it by in the other.
constexpr int32_t kOrderedOnlyFlag = 2;
constexpr int32_t kUnorderedOnlyFlag = 4;
constexpr int32_t kWatchFlags = kOrderedOnlyFlag | kUnorderedOnlyFlag;

struct RefreshTable;

struct Constraint {
  void* data;                   // private record, owned
  const HandlerTable* table;    // handlers of the constraint's kind
  int32_t refcount;             // attachments referring to this record
  uint32_t weight;              // 1 + failures it caused while learning
                                // (g.learning), saturating
  void (*freeData)(void* data); // called before data is freed, or null
  int32_t flags;                // bit 0: conflict demon; set before attaching
  uint8_t orderFree;            // 1: the fixpoint its handlers reach with the
                                // others is the same in whatever order they
                                // run (markOrderFree, propagate.h)
  ConstraintInfo* info;         // label; one reference held
  const RefreshTable* refresh;  // rebuilds what the record derives from
                                // domains (propagate.h), or null
  Constraint* newerRefreshed;   // neighbours in g.refreshed, while refresh
  Constraint* olderRefreshed;   // is set
  alignas(void*) unsigned char inlineData[24];  // the data of a small kind
                                                // when data points here
};

// What a constraint derives from the domains it was posted on (counts,
// tables, windows, internal domains), and its first filtering, so that both
// can be done again on other domains. An accept makes a constraint and the
// changes of its context permanent, while a later restore of an enclosing
// context brings back values that were gone when the constraint was built
// or last filtered; after such a restore every registered constraint is
// rebuilt from the restored domains, as if it had been posted there.
struct RefreshTable {
  // Recomputes the derived state from the current domains; narrows no
  // variable and queues no event; internal domains are reset in place
  // (resetDomain). May be null when nothing is derived.
  void (*rebuild)(Constraint* c);
  // The first filtering, through the primitives; false on failure.
  bool (*filter)(Constraint* c);
};

// The event kinds an attachment acts on, one byte per way of running the
// propagation loop (SolverState::eventShift): byte 0 while something
// watches the order of the handlers' calls, byte 1 while nothing does (see
// unordered() in propagate.h). Bit k of a byte: kind k. An all-different may
// filter its offset copies through their bases while nothing watches the
// order (see alldiff.cpp): its attachments to the copies then act in byte
// 0 only, and those to the bases in byte 1 only.
constexpr uint32_t kAllKinds = (1u << kEventKinds) - 1;
constexpr int32_t kOrderedShift = 0;
constexpr int32_t kUnorderedShift = 8;

struct Attachment {
  Constraint* constraint;     // watching constraint (one reference held)
  Attachment* next;           // next attachment of the same variable
  const HandlerTable* table;  // copy of constraint->table, one load closer
  int32_t argument;           // chosen by the posting function (index or -1)
  int32_t flags;              // copy of constraint->flags, with
                              // kOrderedOnlyFlag or kUnorderedOnlyFlag
  uint32_t upper = 0;         // kinds that this attachment or one after
                              // it acts on (the bytes above), all but the
                              // variable's oldest, as of when it became
                              // the head: a superset once one after it was
                              // detached; 0 on the oldest
};

struct EventRecord {
  CSint* variable;          // whose domain changed
  int32_t kind;             // EventKind
  int32_t value;            // event value
  Attachment* attachments;  // the variable's list head when queued
  EventRecord* next;        // queue or free-list order
  const Constraint* quiet;  // a constraint with nothing to do for this
                            // event (a removal or a bound it carried over
                            // itself), or null
};

// A filter run once per fixpoint: a costly constraint's handlers queue it
// (deferRun, propagate.h) and the propagation loop runs it once its event
// queue is empty, that is once the cheaper constraints reached their
// fixpoint. Embedded in the constraint's data. While queued, the event
// fields name the last event that woke it, which conflict demons and
// profilers are told about when the run fails.
struct DeferredRun {
  bool (*run)(DeferredRun* job);  // the filter; false on failure
  DeferredRun* next;              // next queued run, or null
  Constraint* constraint;         // the constraint it belongs to: its
                                  // label for profilers, its weight for
                                  // the learning searches
  CSint* variable;                // variable of the last waking event
  int32_t kind;                   // that event's kind
  int32_t oldValue;               // that event's old and new values
  int32_t newValue;
  uint8_t queued;                 // 1 while in the deferred queue
};

// ---------------------------------------------------------------------------
// Hash table
// ---------------------------------------------------------------------------

struct HashEntry {
  const void* key;    // not owned by the table
  HashEntry* next;    // next entry of the same chain
  void* value;        // the stored value (every table stores one pointer)
};

struct HashTable {
  uint64_t (*hash)(const void* key);               // low 32 bits used
  int (*equal)(const void* a, const void* b);      // 0 when equal
  uint64_t valueSize;                              // bytes per value: 8
  uint64_t count;                                  // entries
  uint64_t bucketCount;                            // 100 at creation
  HashEntry** buckets;                             // chain heads
};

// ---------------------------------------------------------------------------
// The solver state
// ---------------------------------------------------------------------------

using Locator = const char* (*)(void* argument);

// ---------------------------------------------------------------------------
// Search limits and progress (src/search/limits.cpp)
// ---------------------------------------------------------------------------

// The host's limits and progress callback, as cs_setSearchLimits and
// cs_setSearchProgress left them; every "none" is 0 or null.
struct SearchSettings {
  int64_t maxNodes;              // value attempts allowed; 0: no limit
  int64_t maxNs;                 // nanoseconds allowed; 0: no limit
  CSprogressCallback progress;   // the host's callback, or null
  void* progressData;            // handed to it
  int64_t progressNodes;         // call it every so many attempts; 0: never
  int64_t progressNs;            // and every so many nanoseconds; 0: never
};

// A group of searches: one started outside any other and those started from
// its callbacks, which share its limits. Attempt numbers are the group's:
// nodeBase + g.nbChoicePoints, since a nested search clears the counters
// (their values before are added to the bases). Invariant while a group
// runs and nothing stopped it: checkAt = nextCheck - nodeBase, so that the
// drivers run the slow check exactly when the group's attempt count passes
// nextCheck; checkAt is -1 once a stop is due or cancellation requested,
// and INT64_MAX when no group runs or nothing is to be checked.
struct SearchWatch {
  SearchSettings settings;  // what the host set, for the next group
  SearchSettings active;    // the running group's copy
  int64_t checkAt;          // g.nbChoicePoints above which to check
  int32_t depth;            // searches of the group running; 0: none
  int64_t nodeBase;         // attempts of the group before the counters
  int64_t failBase;         // failures of the group before the counters
  int64_t nextCheck;        // group attempt count of the next check
  int64_t nextProgress;     // attempt count at which progress is due
  int64_t clockEvery;       // attempts between two clock reads
  int64_t nextClock;        // attempt count of the next clock read
  int64_t startNs;          // clock when the group started
  int64_t lastClockNs;      // clock at the last read
  int64_t nextProgressNs;   // clock at which progress is due
  int32_t groupStop;        // CS_SEARCH_* code that stopped the group; 0
  int32_t stop;             // what stopped the running search; 0: nothing
  int32_t levelBase;        // g.levels.count when the running search began
  uint8_t hasBest;          // an optimisation of the group reported
  int32_t best;             // the cost it reported last
  int32_t status;           // how the last search ended (CS_SEARCH_*)
};

// The best solution of the last optimisation: vars' values and the cost at
// its last report. values is grown on demand and freed by cs_end.
struct BestRecord {
  int32_t* values;    // count values, or null
  int32_t capacity;   // values allocated
  int32_t count;      // variables of the optimisation recorded
  uint8_t recorded;   // a solution was reported
  int32_t cost;       // the cost reported with it
};

struct SolverState {
  // errors
  int32_t errorCode;                  // last error raised; 0 when none
  CSerrorHandler handlers[3];         // for -1, -2, -3 (index -code - 1)
  void* handlerData[3];               // user data of each handler
  // life cycle
  int32_t initialised;                // 1 between cs_init and cs_end
  uint8_t storeFailed;                // a posting failed at level 0
  int32_t failedLevel;                // > 0: the level whose store is known
                                      // inconsistent with no call to report
                                      // it to (markStoreFailed); 0: none
  int32_t failedHeight;               // with failedLevel: a restore below
                                      // this trail height undoes the cause
  // pools
  BlockPool variables;                // CSint records
  BlockPool trail;                    // TrailEntry records; count = height
  uint64_t restores;                  // restores so far (restoreTo): between
                                      // two, domains only shrink
  int32_t staleBelow;                 // entries below this height may hold
                                      // counts that an accept made stale
  BlockPool marks;                    // ContextMark records; count = level
  BlockPool events;                   // EventRecord storage
  BlockPool levels;                   // open choice levels of the searches
  BlockPool hostPointers;             // HostPointerUndo records, one for each
                                      // kind-10 trail entry; built at the
                                      // first cs_backtrackExt
  // propagation
  EventRecord* eventFreeList;         // processed events kept for reuse
  EventRecord* queueHead;             // oldest pending event
  EventRecord* queueTail;             // newest pending event
  DeferredRun* deferredHead;          // oldest queued filter run, or null;
  DeferredRun* deferredTail;          // non-empty only while a loop runs
  int32_t nestingDepth;               // running propagation loops
  int32_t thresholdDepth;             // loops start at once up to this depth
  int64_t failureCounter;             // raised on every failed propagation
  Constraint* refreshed;              // newest constraint with a refresh
                                      // table; linked through olderRefreshed
  // labels
  HashTable* labelTable;              // interned labels of demon relations
  ConstraintInfo* currentDemonLabel;  // label of the running demon, or null
  // profiler
  uint8_t profiling;                  // 1 while a profiler is enabled
  uint8_t eventShift;                 // byte of Attachment::upper in force:
                                      // kUnorderedShift while unordered()
                                      // (propagate.h), else kOrderedShift
  uint8_t dormantFlag;                // attachments with this flag do not
                                      // act now: kUnorderedOnlyFlag while
                                      // eventShift is kOrderedShift, else
                                      // kOrderedOnlyFlag
  int32_t orderBound;                 // constraints alive not order-free
                                      // (these four fill what was padding)
  Locator locator;                    // names the call site of a posting
  void* locatorArgument;              // handed to the locator
  // search
  int64_t nbFails;                    // failed instantiations of the search
  int64_t nbChoicePoints;             // value attempts of the search
  uint8_t searchCancelled;            // set by cs_cancelSearch
  uint8_t solutionFound;              // set by cs_findAll's driver
  SearchWatch watch;                  // limits, progress and status
  BestRecord best;                    // best solution of an optimisation
  // learning (src/search/learning.cpp)
  uint8_t learning;                   // 1: failures and undone changes count
  uint32_t searchSeed;                // cs_setSearchSeed; 0 after cs_end
  uint64_t randomState;               // tie-breaking sequence, from the seed
};

// The current solver's state. Every function reads it here; a solver that
// is not current keeps a copy of its state in its handle, and a switch
// copies the states out and in (solvers.cpp). Nothing may keep a pointer
// into g (or into misuse and the profiler lists) across calls: every
// pointer held between calls leads to the heap, so that the copy is the
// state.
extern SolverState g;

// The CS_ERR_MISUSE handler and what the last misuse was. Kept apart from
// g: a larger g is laid out differently, which cost the propagation loop
// and the restores instructions for nothing.
struct MisuseReport {
  CSerrorHandler handler;  // the handler of CS_ERR_MISUSE (-4)
  void* data;              // its user data
  char message[192];       // the last misuse, NUL-terminated; "" for none
};

extern MisuseReport misuse;

// Puts g, misuse and the posting pools back as they are when the library is
// loaded: no solver built, the default handlers, no message.
void loadTimeState();

// Host code that a library call runs and then goes on from: an error
// handler, a host undo callback, a locator, a no-good set's filter or
// release callback. The call that runs it keeps using the current solver's
// state afterwards, so the current solver must not change meanwhile:
// cs_useSolver refuses while the count is above 0 (solvers.cpp). A search's
// callbacks and the demons are told apart by the search and demon state
// of g instead. Process-wide, like the current solver.
extern int32_t hostCallDepth;

// Counts one such call for the time of its scope.
struct HostCall {
  HostCall() { hostCallDepth++; }
  ~HostCall() { hostCallDepth--; }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
};

// The pools of what postings make. Kept apart from g for the same reason.
struct PostingPools {
  RecordPool constraints;  // Constraint records
  RecordPool attachments;  // Attachment records
  RecordPool labels;       // labels with an empty locator text
};

extern PostingPools posting;

// Bytes of a pooled label: one with an empty locator text.
constexpr int32_t kPooledLabelSize =
    static_cast<int32_t>((offsetof(ConstraintInfo, locator) + 1 + 7) / 8 * 8);

// Sets the error code, then calls that code's handler.
void raiseError(int32_t code, CSint* variable);

// Records the message (printf-style) and raises CS_ERR_MISUSE. Valid
// before cs_init and after cs_end too.
void raiseMisuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[gnu::always_inline]] inline TrailEntry* pushTrail() {
  return static_cast<TrailEntry*>(poolAllocate(g.trail));
}

// Whether a change must be recorded. With no saved context nothing can
// undo it, so the callers of pushTrail then push nothing and go on as if
// the push succeeded; a null from pushTrail always means memory ran out.
// Blocks owned for the life of the solver are the exception: their entry
// is what frees them at cs_end.
inline bool undoable() { return g.marks.count > 0; }

// Whether the store is known inconsistent with nothing that reported it: a
// posting failed at level 0, or a restore's refiltering failed at a level
// still open.
// Records that a posting returned 0: the store is marked failed at level 0,
// the innermost context notes it otherwise. Cold: failures only.
[[gnu::cold]] void noteFailedPosting();

inline bool storeKnownFailed() { return g.storeFailed || g.failedLevel > 0; }

// Marks the store inconsistent for as long as the trail keeps its entries
// below height (the trail count when the inconsistency arose, or just past
// the entry that caused it): at the innermost level whose restore undoes
// one of them, or for good (storeFailed) when none does. For failures found
// outside any posting, such as a restore's refiltering.
void markStoreFailed(int32_t height);

}  // namespace tarn
