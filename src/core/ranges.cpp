// Interval removal (ranges.h), built on the domain operations of
// domain_runs.cpp and the event queue of propagate.h.
#include "ranges.h"

namespace tarn {

namespace {

// Whether a removal event of v would run a handler: the test the
// propagation loop makes for each attachment, made once for all values.
bool removalWatched(const CSint* v, const Constraint* quiet) {
  if (g.profiling) return true;
  for (const Attachment* at = v->attachments; at; at = at->next) {
    if ((at->flags & ~kWatchFlags) || (at->flags & g.dormantFlag) || at->constraint == quiet)
      continue;
    if ((*at->table)[EVENT_NEQ] != noopHandler) return true;
  }
  return false;
}

// Removes [a, b], inner values that v holds, as one trail entry.
bool clearInner(CSint* v, int32_t a, int32_t b) {
  if (!v->bits) {
    v->bits = createDomainBits(v->initialMin, v->initialMax);
    if (!v->bits) return false;
  }
  bool trailed = undoable();
  if (!bitClearRange(v->bits, a, b, trailed)) return false;
  if (trailed) {
    TrailEntry* e = pushTrail();
    if (!e) {
      bitSetRange(v->bits, a, b);
      return false;
    }
    e->subject = v;
    e->kind = TRAIL_REMOVED_RANGE;
    e->aux.range = DomainRun{a, b};
  }
  v->nbElements -= spanOf(a, b);
  return true;
}

// Removes [a, b], values v holds, and raises the events of its values.
bool removeHeld(CSint* v, int32_t a, int32_t b, bool watched, const Constraint* quiet) {
  if (a == v->min) return b < v->max && narrowMin(v, b + 1);
  if (b == v->max) return narrowMax(v, a - 1);
  if (!clearInner(v, a, b)) return false;
  for (int64_t u = a; watched && u <= b; u++)
    if (!enqueueEvent(v, EVENT_NEQ, static_cast<int32_t>(u), quiet)) return false;
  return true;
}

}  // namespace

bool removeRange(CSint* v, int64_t lo, int64_t hi, const Constraint* quiet) {
  if (lo > v->max || hi < v->min || lo > hi) return true;
  bool watched = removalWatched(v, quiet);
  return eachRun(v, lo, hi, [&](int32_t a, int32_t b) { return removeHeld(v, a, b, watched, quiet); });
}

bool removeMissing(CSint* target, const CSint* pattern, const Constraint* quiet) {
  int64_t kept = target->min;  // values below were looked at
  bool held = eachRun(pattern, target->min, target->max, [&](int32_t a, int32_t b) {
    bool ok = removeRange(target, kept, int64_t{a} - 1, quiet);
    kept = int64_t{b} + 1;
    return ok;
  });
  return held && removeRange(target, kept, target->max, quiet);
}

}  // namespace tarn
