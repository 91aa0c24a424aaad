// Constraint records, attachments, the event queue and the four narrowing
// primitives. Every trailed, event-raising domain change goes through
// narrowMin, narrowMax, removeValue or instantiate, or removeRange
// (ranges.h), built on them; each returns false when the change empties the
// domain or the propagation it started failed.
#pragma once

#include <cstring>
#include <type_traits>

#include "domain.h"
#include "profiler/profiler.h"
#include "solver.h"

namespace tarn {

// --- constraint records and the posting prologue -------------------------

// Makes a label from a given locator text (null means the empty text).
ConstraintInfo* newLabel(const char* kindName, const char* locatorText);
// Makes a label naming a return address found by the default locator (0:
// the locator's text for an unknown place).
ConstraintInfo* newSiteLabel(const char* kindName, uintptr_t site);

// Prologue steps 2 and 3: asks the locator for the call site and makes a
// label with refcount 0; null after raising CS_ERR_NO_MEM. Inlined into
// each posting function, so that the return address read here is that of
// the posting function's frame.
[[gnu::always_inline]] inline ConstraintInfo* makeLabel(const char* kindName) {
  if (g.locator != defaultLocator) return newLabel(kindName, locateCallSite());
  return newSiteLabel(kindName, defaultCallSite(__builtin_return_address(0)));
}
// Frees a label that nothing holds (refcount 0).
void dropLabel(ConstraintInfo* info);
// Drops one reference on a label, freeing it at 0.
void unrefLabel(ConstraintInfo* info);

// Prologue step 5: a Constraint over data holding one reference on info.
// On failure (CS_ERR_NO_MEM raised) calls freeData, frees data, drops the
// label if nothing holds it, and returns null.
Constraint* newConstraint(ConstraintInfo* info, const HandlerTable* table,
                          void* data, void (*freeData)(void*));

// newConstraint for a record small enough to be kept in the Constraint
// itself (inlineData), a copy of contents: one block fewer per relation.
template <typename Record>
Constraint* newInlineConstraint(ConstraintInfo* info, const HandlerTable* table,
                                const Record& contents) {
  static_assert(sizeof(Record) <= sizeof(Constraint::inlineData) &&
                alignof(Record) <= alignof(void*) && std::is_trivially_copyable_v<Record>);
  Constraint* c = newConstraint(info, table, nullptr, nullptr);
  if (!c) return nullptr;
  std::memcpy(c->inlineData, &contents, sizeof contents);
  c->data = c->inlineData;
  return c;
}

// Frees a constraint whose refcount reached 0: free callback, data, its
// reference on the label, the record.
void releaseConstraint(Constraint* c);

// Registers c's refresh table (solver.h); once per constraint, after
// newConstraint. A constraint whose record derives nothing from domains and
// whose handlers re-check their relation on every event still registers a
// filter, so that a rebuild brings the store back to its fixpoint.
void setRefresh(Constraint* c, const RefreshTable* table);

// Rebuilds then refilters every registered constraint (see RefreshTable);
// called by a restore that undid changes made before an accept cut the
// trail. False when a refiltering failed: the store is inconsistent.
bool refreshAll();

// Attaches c to v with argument and trails the attachment. On failure
// (CS_ERR_NO_MEM raised) returns false; a constraint that no attachment
// holds afterwards has been released.
bool attachConstraint(Constraint* c, CSint* v, int32_t argument);

// When an attachment's handlers act (Attachment::upper, kWatchFlags).
enum Watch : int32_t {
  WATCH_ALWAYS,     // in every way of running the loop
  WATCH_ORDERED,    // only while the order of the calls is watched
  WATCH_UNORDERED,  // only while it is not (unordered()); made on v in
                    // place of another variable, it counts in neither v's
                    // attachments nor v's degree
};

// attachConstraint for an attachment that acts only in some ways of
// running the loop.
bool attachWatching(Constraint* c, CSint* v, int32_t argument, Watch watch);

// Sets g.eventShift from what watches the propagation; called whenever a
// profiler is enabled or disabled, learning starts or stops, or the count
// of constraints that are not order-free changes.
void updateEventShift();

// Marks a new constraint order-free (Constraint::orderFree): with any other
// order-free constraints, its handlers reach the same fixpoint, the same
// domains and the same failures whatever order they run in. Demons, which
// call the host between handlers, never are.
void markOrderFree(Constraint* c);

// Whether nothing can tell the order of the handlers' calls apart: no
// profiler (which counts them), no learning (which weighs the constraint
// that fails first), and every constraint alive order-free. Constraints
// may then take shorter ways to the same fixpoint; only a propagation that
// fails may stop with other domains narrowed, which the restore that must
// follow takes back.
inline bool unordered() { return g.eventShift == kUnorderedShift; }

// Unlinks and frees v's head attachment, dropping its reference.
void detachHead(CSint* v);
// Unlinks and frees the attachment at of v's list, dropping its reference.
void detach(CSint* v, Attachment* at);

// --- event queue ----------------------------------------------------------

// quiet: a constraint whose handler has nothing to do for this event
// (EventRecord::quiet), or null. Never inlined, so that the primitives that
// inline enqueueEvent keep only its common case.
[[gnu::noinline]] bool enqueueSlow(CSint* v, int32_t kind, int32_t value, const Constraint* quiet);
void propagate();

inline bool enqueueEvent(CSint* v, int32_t kind, int32_t value,
                         const Constraint* quiet = nullptr) {
  if (!v->attachments) {
    v->lastPropagatedMin = v->min;
    v->lastPropagatedMax = v->max;
    return true;
  }
  // Inside a running loop with a record to reuse, the common case, the
  // event is appended here; enqueueSlow does the rest.
  EventRecord* ev = g.eventFreeList;
  if (!ev || !g.queueHead) return enqueueSlow(v, kind, value, quiet);
  g.eventFreeList = ev->next;
  *ev = EventRecord{v, kind, value, v->attachments, nullptr, quiet};
  g.queueTail->next = ev;
  g.queueTail = ev;
  return true;
}

// --- filters run once per fixpoint -------------------------------------------

// Queues job to run once the event queue is empty, and records the waking
// event; a job already queued stays where it is and runs once. Called by
// handlers, which run only inside the propagation loop; the loop runs every
// queued job before it returns, and a failure drops them all, so no job is
// queued between library calls.
inline void deferRun(DeferredRun* job, CSint* x, int32_t kind, int32_t oldValue,
                     int32_t newValue) {
  job->variable = x;
  job->kind = kind;
  job->oldValue = oldValue;
  job->newValue = newValue;
  if (job->queued) return;
  job->queued = 1;
  job->next = nullptr;
  if (g.deferredTail) g.deferredTail->next = job;
  else g.deferredHead = job;
  g.deferredTail = job;
}

// Takes a queued job out of the queue: its constraint is being released.
void cancelRun(DeferredRun* job);

// --- narrowing primitives -------------------------------------------------

[[gnu::always_inline]] inline bool trailBound(CSint* v, int32_t kind, int32_t oldBound) {
  if (!undoable()) return true;
  TrailEntry* e = pushTrail();
  if (!e) return false;
  e->subject = v;
  e->kind = kind;
  e->bound = oldBound;
  e->aux.nbElements = v->nbElements;
  return true;
}

// The changing part of narrowMin and narrowMax, out of line: most calls
// from handlers find the bound already tight and stop at the inline test.
bool tightenMin(CSint* v, int32_t a, const Constraint* quiet);
bool tightenMax(CSint* v, int32_t a, const Constraint* quiet);

// Makes a a lower bound of v. When the new bound is a itself, not a value
// beyond a hole, the event is quiet for the given constraint (see
// enqueueSlow).
inline bool narrowMin(CSint* v, int32_t a, const Constraint* quiet = nullptr) {
  return a <= v->min || tightenMin(v, a, quiet);
}

// Makes a an upper bound of v, with the same quiet event.
inline bool narrowMax(CSint* v, int32_t a, const Constraint* quiet = nullptr) {
  return a >= v->max || tightenMax(v, a, quiet);
}

// Whether a quiet event of v of the given kind would reach no handler in
// the way the loop runs now: quiet is the constraint of v's oldest
// attachment and no other attachment acts on the kind. Never while a
// profiler, which counts even the calls that do nothing, is enabled. The
// narrowing primitives queue no such event: a constraint that names itself
// quiet reads no old values.
bool oldestIs(const CSint* v, const Constraint* c);  // the walk, out of line
inline bool reachesOnly(const CSint* v, int32_t kind, const Constraint* quiet) {
  if (g.profiling || (v->attachments->upper >> (g.eventShift + kind) & 1)) return false;
  return oldestIs(v, quiet);
}

// Fixes v to a.
bool instantiate(CSint* v, int32_t a);

// Removes a value known to be in the free variable v's domain. An inner
// value's event is quiet for the given constraint (see enqueueSlow).
bool removePresent(CSint* v, int32_t a, const Constraint* quiet = nullptr);

// Removes a from v: nothing to do when a is absent; removing the only value
// of an instantiated variable fails.
inline bool removeValue(CSint* v, int32_t a, const Constraint* quiet = nullptr) {
  if (a < v->min || a > v->max) return true;
  if (v->nbElements == 1) return false;
  if (v->bits && !bitPresent(v->bits, a)) return true;
  return removePresent(v, a, quiet);
}

// The form used by handlers that carry a value over to another variable:
// the same checks, named for what the caller means.
inline bool removeIfPresent(CSint* v, int32_t a, const Constraint* quiet = nullptr) {
  return removeValue(v, a, quiet);
}

}  // namespace tarn
