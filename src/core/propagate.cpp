// Constraint records, attachments, the event queue and the propagation loop.
//
// Events are taken first in, first out; for each event the handlers of the
// variable's attachments run most recent first, and the first false stops
// the whole propagation. Stale bound events (superseded by a later move of
// the same bound) are skipped, so one handler sees one move per bound.
// Filters that handlers deferred (deferRun) run, oldest first, each time the
// event queue is empty, until neither queue holds anything.
#include "propagate.h"

#include <cstddef>
#include <cstring>

#include "profiler/profiler.h"

namespace tarn {

bool noopHandler(CSint*, Attachment*, int32_t, int32_t) { return true; }

// --- labels and constraint records ---------------------------------------------

// A label with an empty text, the one the default locator makes, comes
// from its pool; a text of its own makes a heap block of its full length.
ConstraintInfo* newLabel(const char* kindName, const char* locatorText) {
  if (!locatorText) locatorText = "";
  std::size_t length = std::strlen(locatorText);
  ConstraintInfo* info = static_cast<ConstraintInfo*>(
      length == 0 ? recordTake(posting.labels)
                  : allocate(offsetof(ConstraintInfo, locator) + length + 1));
  if (!info) return nullptr;
  info->refcount = 0;
  info->kindName = kindName;
  info->site = 0;
  info->variables = info->firstVariables;
  info->variableCount = 0;
  info->variableCapacity = kLabelVariables;
  std::memcpy(info->locator, locatorText, length + 1);
  return info;
}

ConstraintInfo* newSiteLabel(const char* kindName, uintptr_t site) {
  if (site == 0) return newLabel(kindName, kUnknownLocation);
  ConstraintInfo* info = newLabel(kindName, "");
  if (info) info->site = site;
  return info;
}

static void freeLabel(ConstraintInfo* info) {
  if (info->variables != info->firstVariables) release(info->variables);
  if (info->locator[0] == '\0') recordGive(posting.labels, info);
  else release(info);
}

void dropLabel(ConstraintInfo* info) {
  if (info && info->refcount == 0) freeLabel(info);
}

void unrefLabel(ConstraintInfo* info) {
  if (--info->refcount == 0) freeLabel(info);
}

// Adds v to the variables of a label, which the profiler writes beside its
// counts; repeats are left to the writer, so that posting stays linear.
static bool noteVariable(ConstraintInfo* info, CSint* v) {
  if (info->variableCount > 0 && info->variables[info->variableCount - 1] == v) return true;
  if (info->variableCount == info->variableCapacity) {
    int32_t capacity = 2 * info->variableCapacity;
    CSint** grown = allocateArray<CSint*>(static_cast<std::size_t>(capacity));
    if (!grown) return false;
    std::memcpy(grown, info->variables, sizeof(CSint*) * static_cast<std::size_t>(info->variableCount));
    if (info->variables != info->firstVariables) release(info->variables);
    info->variables = grown;
    info->variableCapacity = capacity;
  }
  info->variables[info->variableCount++] = v;
  return true;
}

Constraint* newConstraint(ConstraintInfo* info, const HandlerTable* table,
                          void* data, void (*freeData)(void*)) {
  Constraint* c = static_cast<Constraint*>(recordTake(posting.constraints));
  if (!c) {
    if (freeData) freeData(data);
    release(data);
    dropLabel(info);
    return nullptr;
  }
  c->data = data;
  c->table = table;
  c->refcount = 0;
  c->weight = 1;
  c->freeData = freeData;
  c->flags = 0;
  c->orderFree = 0;
  if (g.orderBound++ == 0) updateEventShift();
  c->info = info;
  c->refresh = nullptr;
  c->newerRefreshed = c->olderRefreshed = nullptr;
  info->refcount++;
  return c;
}

void setRefresh(Constraint* c, const RefreshTable* table) {
  c->refresh = table;
  c->olderRefreshed = g.refreshed;
  if (g.refreshed) g.refreshed->newerRefreshed = c;
  g.refreshed = c;
}

static void unlinkRefreshed(Constraint* c) {
  if (c->newerRefreshed) c->newerRefreshed->olderRefreshed = c->olderRefreshed;
  else g.refreshed = c->olderRefreshed;
  if (c->olderRefreshed) c->olderRefreshed->newerRefreshed = c->newerRefreshed;
}

// Every record is rebuilt before any filtering runs, so that no handler
// woken by a refiltering reads state derived from other domains. Oldest
// first, as they were posted.
bool refreshAll() {
  Constraint* oldest = g.refreshed;
  if (!oldest) return true;
  while (oldest->olderRefreshed) oldest = oldest->olderRefreshed;
  for (Constraint* c = oldest; c; c = c->newerRefreshed)
    if (c->refresh->rebuild) c->refresh->rebuild(c);
  for (Constraint* c = oldest; c; c = c->newerRefreshed)
    if (!c->refresh->filter(c)) return false;
  return true;
}

void releaseConstraint(Constraint* c) {
  if (!c->orderFree && --g.orderBound == 0) updateEventShift();
  if (c->refresh) unlinkRefreshed(c);
  if (c->freeData) c->freeData(c->data);
  if (c->data != c->inlineData) release(c->data);
  unrefLabel(c->info);
  recordGive(posting.constraints, c);
}

// The kinds of events c's handlers in table act on: every kind for a
// flagged constraint, whose attachments the loop must see; the bound kinds
// as one group, since their handlers share the last propagated bounds
// (eventValues), so that dropping a bound event never changes what a
// queued one reports.
static uint32_t actingKinds(const Constraint* c, const HandlerTable* table) {
  if (c->flags) return kAllKinds;
  uint32_t kinds = (*table)[EVENT_NEQ] != noopHandler ? 1u << EVENT_NEQ : 0;
  for (int32_t kind = 0; kind < EVENT_NEQ; kind++)
    if ((*table)[kind] != noopHandler) kinds |= (1u << EVENT_NEQ) - 1;
  return kinds;
}

// Sets at's mask as the new head of its list.
static void setUpper(Attachment* at, Watch watch) {
  const Attachment* next = at->next;
  if (!next) return;
  const uint32_t acting = actingKinds(at->constraint, at->table);
  uint32_t own = 0;
  if (watch != WATCH_UNORDERED) own |= acting << kOrderedShift;
  if (watch != WATCH_ORDERED) own |= acting << kUnorderedShift;
  at->upper = own | next->upper;
}

bool attachConstraint(Constraint* c, CSint* v, int32_t argument) {
  return attachWatching(c, v, argument, WATCH_ALWAYS);
}

bool attachWatching(Constraint* c, CSint* v, int32_t argument, Watch watch) {
  const bool counted = watch != WATCH_UNORDERED;
  Attachment* at = !counted || noteVariable(c->info, v)
                       ? static_cast<Attachment*>(recordTake(posting.attachments))
                       : nullptr;
  if (!at) {
    if (c->refcount == 0) releaseConstraint(c);
    return false;
  }
  c->refcount++;
  at->constraint = c;
  at->next = v->attachments;
  at->table = c->table;
  at->argument = argument;
  at->flags = c->flags | (watch == WATCH_ORDERED     ? kOrderedOnlyFlag
                          : watch == WATCH_UNORDERED ? kUnorderedOnlyFlag
                                                     : 0);
  at->upper = 0;
  setUpper(at, watch);
  v->attachments = at;
  if (counted) v->nbConstraints++;
  // Attachments made with no saved context stay until cs_end, which
  // detaches whatever is left on every variable.
  if (!undoable()) return true;
  TrailEntry* e = pushTrail();
  if (!e) {
    if (counted) v->nbConstraints--;
    detachHead(v);
    return false;
  }
  e->subject = v;
  e->kind = TRAIL_ATTACH;
  e->aux.pointer = at;
  return true;
}

void updateEventShift() {
  const bool watched = g.profiling || g.learning || g.orderBound > 0;
  g.eventShift = watched ? kOrderedShift : kUnorderedShift;
  g.dormantFlag = watched ? kUnorderedOnlyFlag : kOrderedOnlyFlag;
}

void markOrderFree(Constraint* c) {
  c->orderFree = 1;
  if (--g.orderBound == 0) updateEventShift();
}

void detachHead(CSint* v) { detach(v, v->attachments); }

// Attachments made after at and kept by an accept stand before it in the
// list, so it is looked for rather than assumed to be the head.
void detach(CSint* v, Attachment* at) {
  Attachment** link = &v->attachments;
  while (*link != at) link = &(*link)->next;
  *link = at->next;
  Constraint* c = at->constraint;
  recordGive(posting.attachments, at);
  if (--c->refcount == 0) releaseConstraint(c);
}

// --- primitives -----------------------------------------------------------------

bool oldestIs(const CSint* v, const Constraint* c) {
  const Attachment* at = v->attachments;
  while (at->next) at = at->next;
  return at->constraint == c;
}

// The event of a bound that moved to a, quiet for quiet when the bound is
// a itself. A quiet event that would reach no handler is not queued, and
// the last propagated bounds come up to date as the loop would have
// brought them: only quiet, which reads no old values, acts on v's bound
// events, so none that another reads can be queued.
[[gnu::always_inline]] static inline bool boundEvent(CSint* v, int32_t kind, int32_t a,
                                                     const Constraint* quiet) {
  const int32_t bound = kind == EVENT_NEW_MIN || kind == EVENT_KNOWN_MIN ? v->min : v->max;
  if (bound != a) quiet = nullptr;
  if (quiet && reachesOnly(v, kind, quiet)) {
    v->lastPropagatedMin = v->min;
    v->lastPropagatedMax = v->max;
    return true;
  }
  return enqueueEvent(v, kind, bound, quiet);
}

bool tightenMin(CSint* v, int32_t a, const Constraint* quiet) {
  if (a > v->max) return false;
  if (!trailBound(v, TRAIL_MIN, v->min)) return false;
  updateMin(v, a);
  return boundEvent(v, v->nbElements == 1 ? EVENT_KNOWN_MIN : EVENT_NEW_MIN, a, quiet);
}

bool tightenMax(CSint* v, int32_t a, const Constraint* quiet) {
  if (a < v->min) return false;
  if (!trailBound(v, TRAIL_MAX, v->max)) return false;
  updateMax(v, a);
  return boundEvent(v, v->nbElements == 1 ? EVENT_KNOWN_MAX : EVENT_NEW_MAX, a, quiet);
}

bool instantiate(CSint* v, int32_t a) {
  if (a < v->min || a > v->max) return false;
  if (v->nbElements == 1) return a == v->min;
  if (v->bits && !bitPresent(v->bits, a)) return false;
  int32_t kind;
  if (a == v->max) {
    if (!trailBound(v, TRAIL_MIN, v->min)) return false;
    v->min = a;
    kind = EVENT_KNOWN_MIN;
  } else if (a == v->min) {
    if (!trailBound(v, TRAIL_MAX, v->max)) return false;
    v->max = a;
    kind = EVENT_KNOWN_MAX;
  } else {
    if (!trailBound(v, TRAIL_MIN, v->min)) return false;
    if (!trailBound(v, TRAIL_MAX, v->max)) return false;
    v->min = v->max = a;
    kind = EVENT_KNOWN;
  }
  v->nbElements = 1;
  return enqueueEvent(v, kind, a);
}

bool removePresent(CSint* v, int32_t a, const Constraint* quiet) {
  // Removing a bound is updateMin(v, a + 1) or updateMax(v, a - 1); the
  // bound itself is the one value cut off, so no count is needed.
  if (a == v->min) {
    if (!trailBound(v, TRAIL_MIN, v->min)) return false;
    v->nbElements--;
    v->min = v->bits ? nextAbove(v, a) : a + 1;
    return enqueueEvent(v, v->nbElements == 1 ? EVENT_KNOWN_MIN : EVENT_NEW_MIN, v->min);
  }
  if (a == v->max) {
    if (!trailBound(v, TRAIL_MAX, v->max)) return false;
    v->nbElements--;
    v->max = v->bits ? nextBelow(v, a) : a - 1;
    return enqueueEvent(v, v->nbElements == 1 ? EVENT_KNOWN_MAX : EVENT_NEW_MAX, v->max);
  }
  if (!v->bits) {
    v->bits = createDomainBits(v->initialMin, v->initialMax);
    if (!v->bits) return false;
  }
  // Cleared first: a wide set may fail to grow, and an entry must only undo
  // a removal that happened.
  if (!bitClear(v->bits, a)) return false;
  if (undoable()) {
    TrailEntry* e = pushTrail();
    if (!e) {
      bitSet(v->bits, a);
      return false;
    }
    e->subject = v;
    e->kind = TRAIL_REMOVED;
    e->bound = a;
  }
  v->nbElements--;
  // A removal that reaches no handler leaves the last propagated bounds
  // for the bound events still queued.
  if (quiet && reachesOnly(v, EVENT_NEQ, quiet)) return true;
  return enqueueEvent(v, EVENT_NEQ, a, quiet);
}

// --- event queue ------------------------------------------------------------------

bool enqueueSlow(CSint* v, int32_t kind, int32_t value, const Constraint* quiet) {
  EventRecord* ev = g.eventFreeList;
  if (ev) {
    g.eventFreeList = ev->next;
  } else {
    ev = static_cast<EventRecord*>(poolAllocate(g.events));
    if (!ev) return false;
  }
  ev->variable = v;
  ev->kind = kind;
  ev->value = value;
  ev->attachments = v->attachments;
  ev->next = nullptr;
  ev->quiet = quiet;
  if (g.queueHead) {
    g.queueTail->next = ev;
    g.queueTail = ev;
    return true;
  }
  g.queueHead = g.queueTail = ev;
  if (g.nestingDepth > g.thresholdDepth) return true;
  int64_t failures = g.failureCounter;
  propagate();
  if (g.failureCounter == failures) return true;
  g.failureCounter = failures;
  return false;
}

namespace {

// Computes the handlers' old and new values for event ev and moves the
// variable's last propagated bounds; false when the event is stale.
bool eventValues(EventRecord* ev, int32_t& oldValue, int32_t& newValue) {
  CSint* x = ev->variable;
  switch (ev->kind) {
    case EVENT_NEW_MIN:
      if (ev->value < x->min) return false;
      [[fallthrough]];
    case EVENT_KNOWN_MIN:
      oldValue = x->lastPropagatedMin;
      newValue = x->lastPropagatedMin = ev->value;
      return true;
    case EVENT_NEW_MAX:
      if (ev->value > x->max) return false;
      [[fallthrough]];
    case EVENT_KNOWN_MAX:
      oldValue = x->lastPropagatedMax;
      newValue = x->lastPropagatedMax = ev->value;
      return true;
    case EVENT_KNOWN:
      oldValue = x->lastPropagatedMin;
      newValue = x->lastPropagatedMax;
      x->lastPropagatedMin = x->lastPropagatedMax = x->min;
      return true;
    default:  // EVENT_NEQ
      if (!(x->min < ev->value && ev->value < x->max)) return false;
      oldValue = newValue = ev->value;
      return true;
  }
}

// Moves every queued event to the free list and drops every queued filter.
void clearQueues() {
  if (g.queueHead) {
    g.queueTail->next = g.eventFreeList;
    g.eventFreeList = g.queueHead;
    g.queueHead = g.queueTail = nullptr;
  }
  for (DeferredRun* job = g.deferredHead; job; job = job->next) job->queued = 0;
  g.deferredHead = g.deferredTail = nullptr;
}

// The failure steps, for a failing handler called for an event of x of the
// given kind: conflict demons from the anchor on, then the queues are
// emptied, the failure counted and the profilers told. A failure with no
// saved context leaves nothing to restore to: the store is marked failed,
// whichever posting function was running.
// nanoseconds: the failing call's time, when a profiler timed it.
void fail(CSint* x, int32_t kind, Attachment* anchor, Constraint* culprit,
          int32_t oldValue, int32_t newValue, int64_t nanoseconds) {
  for (Attachment* at = anchor; at; at = at->next) {
    if (at->flags & kConflictDemonFlag) (*at->table)[kind](x, at, oldValue, newValue);
  }
  clearQueues();
  if (g.learning) culprit->weight += culprit->weight != UINT32_MAX;
  if (g.marks.count == 0) g.storeFailed = 1;
  g.failureCounter++;
  g.nestingDepth--;
  if (g.profiling) notifyProfilers(false, x, kind, culprit->info, nanoseconds);
}

// The failure steps for a handler failing on event ev, which goes back to
// the free list first.
void failEvent(EventRecord* ev, Attachment* anchor, Constraint* culprit,
               int32_t oldValue, int32_t newValue, int64_t nanoseconds) {
  CSint* x = ev->variable;
  int32_t kind = ev->kind;
  ev->next = g.eventFreeList;
  g.eventFreeList = ev;
  fail(x, kind, anchor, culprit, oldValue, newValue, nanoseconds);
}

// The handlers of one event, most recent attachment first; false after the
// failure steps. Inlined into propagate: this is the propagation loop.
[[gnu::always_inline]] inline bool runHandlers(EventRecord* ev, Attachment*& anchor,
                                               int32_t oldValue, int32_t newValue) {
  CSint* x = ev->variable;
  for (Attachment* at = ev->attachments; at; at = at->next) {
    if (at->flags) {
      if (!anchor && (at->flags & kConflictDemonFlag)) anchor = at;
      if (!(at->flags & kWatchFlags) || (at->flags & g.dormantFlag)) continue;
    }
    // A call known to do nothing is skipped.
    if (at->constraint == ev->quiet) continue;
    // A slot that does nothing is not worth an indirect call.
    Handler handler = (*at->table)[ev->kind];
    if (handler != noopHandler && !handler(x, at, oldValue, newValue)) {
      failEvent(ev, anchor, at->constraint, oldValue, newValue, 0);
      return false;
    }
  }
  return true;
}

// runHandlers while a profiler is enabled: every call is timed and counted,
// quiet ones included. Out of line, so that the loop without profilers
// stays as it is.
[[gnu::cold]] bool runProfiled(EventRecord* ev, Attachment*& anchor, int32_t oldValue,
                               int32_t newValue) {
  for (Attachment* at = ev->attachments; at; at = at->next) {
    if (at->flags) {
      if (!anchor && (at->flags & kConflictDemonFlag)) anchor = at;
      if (!(at->flags & kWatchFlags) || (at->flags & g.dormantFlag)) continue;
    }
    int64_t own;
    if (!profiledRun((*at->table)[ev->kind], ev->variable, at, ev->kind, oldValue, newValue, own)) {
      failEvent(ev, anchor, at->constraint, oldValue, newValue, own);
      return false;
    }
  }
  return true;
}

// Runs the oldest deferred filter; on failure takes the failure steps as
// for the event that last woke it, and returns false. While a profiler is
// enabled the run is timed: its time goes to its constraint's line, and a
// failed run counts as one failed call.
[[gnu::noinline]] bool runDeferred(Attachment* anchor) {
  DeferredRun* job = g.deferredHead;
  g.deferredHead = job->next;
  if (!g.deferredHead) g.deferredTail = nullptr;
  job->queued = 0;
  const bool profiled = g.profiling;
  TimedSpan span = profiled ? beginTimed() : TimedSpan{0, 0};
  const bool ok = job->run(job);
  const int64_t own = profiled ? endTimed(span) : 0;
  if (ok) {
    if (profiled) addProfiledTime(job->constraint->info, own);
    return true;
  }
  fail(job->variable, job->kind, anchor, job->constraint, job->oldValue, job->newValue, own);
  return false;
}

}  // namespace

void cancelRun(DeferredRun* job) {
  if (!job->queued) return;
  DeferredRun** link = &g.deferredHead;
  DeferredRun* previous = nullptr;
  while (*link != job) {
    previous = *link;
    link = &previous->next;
  }
  *link = job->next;
  if (g.deferredTail == job) g.deferredTail = previous;
  job->queued = 0;
}

// Each round handles every queued event, then runs the oldest deferred
// filter, whose narrowings queue events of their own. The profiling switch
// is read once per event: a profiler enabled or disabled by a handler takes
// effect from the next event.
void propagate() {
  g.nestingDepth++;
  Attachment* anchor = nullptr;
  for (;;) {
    while (EventRecord* ev = g.queueHead) {
      g.queueHead = ev->next;
      if (!g.queueHead) g.queueTail = nullptr;
      int32_t oldValue, newValue;
      if (eventValues(ev, oldValue, newValue)) {
        bool ok = g.profiling ? runProfiled(ev, anchor, oldValue, newValue)
                              : runHandlers(ev, anchor, oldValue, newValue);
        if (!ok) return;
      }
      ev->next = g.eventFreeList;
      g.eventFreeList = ev;
    }
    if (!g.deferredHead) break;
    if (!runDeferred(anchor)) return;
  }
  g.nestingDepth--;
}

}  // namespace tarn
