// The trail and nested contexts. A context is a mark recording the trail
// height; restoring undoes the trail down to it, newest entry first;
// accepting cuts the trail without undoing; forgetting merges the context
// into the enclosing one.
#include "domain.h"
#include "propagate.h"

using namespace tarn;

namespace {

// Puts back an interval removed as one entry; out of line, so that the
// common kinds below keep their registers. Above g.staleBelow every later
// change of the variable has been undone, so the count is the one the
// removal left.
[[gnu::noinline]] void undoRemovedRange(const TrailEntry* e) {
  CSint* v = static_cast<CSint*>(e->subject);
  v->nbElements += spanOf(e->aux.range.lo, e->aux.range.hi);
  bitSetRange(v->bits, e->aux.range.lo, e->aux.range.hi);
}

// Calls the host's undo callback of a popped entry, counted as host code.
// A kind-10 record is popped before the call, which may push again.
[[gnu::noinline]] void undoHost(const TrailEntry* e) {
  HostCall counted;
  if (e->kind == TRAIL_HOST_INT) return e->aux.undoInt(e->subject, e->bound);
  HostPointerUndo u = *static_cast<const HostPointerUndo*>(poolPop(g.hostPointers));
  u.callback(e->subject, u.value);
}

// Applies the undo action of one popped entry. The three domain kinds,
// nearly every entry, are tested first so that the common cases cost a
// predictable branch rather than a jump through a table.
void undoEntry(TrailEntry* e) {
  CSint* v = static_cast<CSint*>(e->subject);
  int32_t kind = e->kind;
  if (kind == TRAIL_MIN) {
    v->nbElements = e->aux.nbElements;
    v->min = v->lastPropagatedMin = e->bound;
    return;
  }
  if (kind == TRAIL_MAX) {
    v->nbElements = e->aux.nbElements;
    v->max = v->lastPropagatedMax = e->bound;
    return;
  }
  if (kind == TRAIL_REMOVED) {
    v->nbElements++;
    bitSet(v->bits, e->bound);
    return;
  }
  switch (kind) {
    case TRAIL_MIN_ALT:
      v->nbElements = e->aux.nbElements;
      v->min = v->lastPropagatedMin = e->bound;
      break;
    case TRAIL_MAX_ALT:
      v->nbElements = e->aux.nbElements;
      v->max = v->lastPropagatedMax = e->bound;
      break;
    case TRAIL_REMOVED_RANGE:
      undoRemovedRange(e);
      break;
    case TRAIL_ATTACH:
      detach(v, static_cast<Attachment*>(e->aux.pointer));
      break;
    case TRAIL_LIBRARY_INT:
      e->aux.undoInt(e->subject, e->bound);
      break;
    case TRAIL_HOST_INT:
    case TRAIL_HOST_PTR:
      undoHost(e);
      break;
    case TRAIL_BLOCK:
      release(e->aux.block);
      break;
    default:
      break;
  }
}

// Undoes a domain entry below g.staleBelow. An accept may have cut later
// entries of the same variable that removed values for good, so the count
// saved with this entry can include values that are gone: the count is
// worked out instead from the values this undo brings back.
void undoRecounting(TrailEntry* e) {
  CSint* v = static_cast<CSint*>(e->subject);
  int32_t a = e->bound;
  switch (e->kind) {
    case TRAIL_MIN:
    case TRAIL_MIN_ALT:
      v->nbElements += countPresent(v->bits, a, v->min - 1);
      v->min = v->lastPropagatedMin = a;
      break;
    case TRAIL_MAX:
    case TRAIL_MAX_ALT:
      v->nbElements += countPresent(v->bits, v->max + 1, a);
      v->max = v->lastPropagatedMax = a;
      break;
    case TRAIL_REMOVED:
      // A cut bound move may have left the value outside the bounds.
      if (a >= v->min && a <= v->max) v->nbElements++;
      bitSet(v->bits, a);
      break;
    case TRAIL_REMOVED_RANGE: {
      DomainRun r = e->aux.range;
      if (r.lo < v->min) r.lo = v->min;
      if (r.hi > v->max) r.hi = v->max;
      if (r.lo <= r.hi) v->nbElements += spanOf(r.lo, r.hi);
      bitSetRange(v->bits, e->aux.range.lo, e->aux.range.hi);
      break;
    }
    default:
      undoEntry(e);
  }
}

// Entries from g.staleBelow up hold exact counts: nothing has been cut above
// them since they were pushed, so every later change to their variable has
// been undone before them. True when entries below g.staleBelow were undone:
// the store then holds domains it never held while its constraints were
// built (see RefreshTable).
bool undoTrailTo(int32_t height) {
  int32_t exact = height > g.staleBelow ? height : g.staleBelow;
  while (g.trail.count > exact) undoEntry(static_cast<TrailEntry*>(poolPop(g.trail)));
  bool stale = g.trail.count > height;
  while (g.trail.count > height) undoRecounting(static_cast<TrailEntry*>(poolPop(g.trail)));
  if (g.staleBelow > height) g.staleBelow = height;
  return stale;
}

// A refiltering that fails leaves the store inconsistent with no posting to
// report it to. The entries the rebuild pushed are treated as stale too, so
// that undoing any of them rebuilds again rather than leaving records built
// on the domains they narrowed.
void refreshStore() {
  if (!refreshAll()) markStoreFailed(g.trail.count);
  if (g.staleBelow < g.trail.count) g.staleBelow = g.trail.count;
}

// An accepted or forgotten level's failure passes to the enclosing level;
// an accept also makes its cause permanent down to the cut. postingFailed
// says whether a posting returned 0 in one of the dropped contexts: once
// accepted, or forgotten into level 0, no restore can undo it, so the
// enclosing level is marked failed from the cut down; forgotten into a
// context, it stays that context's to undo.
void carryFailure(bool cut, bool postingFailed) {
  if (postingFailed && (cut || g.marks.count == 0)) {
    if (g.marks.count == 0) {
      g.storeFailed = 1;
    } else if (g.failedLevel == 0 || g.failedLevel > g.marks.count) {
      g.failedLevel = g.marks.count;
      g.failedHeight = g.trail.count;
    }
  } else if (postingFailed) {
    static_cast<ContextMark*>(poolRecordAt(g.marks, g.marks.count - 1))->postingFailed = 1;
  }
  if (g.failedLevel <= g.marks.count) return;
  g.failedLevel = g.marks.count;
  if (cut && g.failedHeight > g.trail.count) g.failedHeight = g.trail.count;
  if (g.failedLevel == 0) g.storeFailed = 1;
}

// While a learning search runs, each domain change that a restore undoes
// counts toward its variable's activity. Counted here rather than as the
// change is made, so that the ordinary searches pay one test per restore
// instead of one per change.
void countActivity(int32_t height) {
  for (PoolChunk* chunk = g.trail.first; chunk; chunk = chunk->next) {
    const int32_t end = chunk->base + kChunkCapacity;
    if (end <= height) continue;
    if (chunk->base >= g.trail.count) return;
    const TrailEntry* entries = static_cast<const TrailEntry*>(chunk->records);
    const int32_t from = height > chunk->base ? height : chunk->base;
    const int32_t to = g.trail.count < end ? g.trail.count : end;
    for (int32_t i = from; i < to; ++i) {
      const TrailEntry& e = entries[i - chunk->base];
      if (!domainEntry(e.kind)) continue;
      CSint* v = static_cast<CSint*>(e.subject);
      v->activity += v->activity != UINT32_MAX;
    }
  }
}

void restoreTo(int32_t height) {
  g.restores++;
  if (g.learning) countActivity(height);
  bool stale = undoTrailTo(height);
  if (g.failedLevel > 0 && height < g.failedHeight) g.failedLevel = 0;
  if (stale) refreshStore();
}

// A cut domain entry makes the counts saved below it suspect, and a cut
// domain or attachment entry the records of the constraints built on them.
// Entries pushed after the cut are exact again, whatever was stale before:
// g.staleBelow never lies above the trail.
// A cut removal will never be undone: its set is no longer pending.
void cutTrailTo(int32_t height) {
  bool cut = false;
  while (g.trail.count > height) {
    TrailEntry* e = static_cast<TrailEntry*>(poolPop(g.trail));
    if (e->kind == TRAIL_BLOCK) release(e->aux.block);
    if (e->kind == TRAIL_HOST_PTR) poolPop(g.hostPointers);
    if (e->kind == TRAIL_REMOVED || e->kind == TRAIL_REMOVED_RANGE) {
      DomainBits* bits = static_cast<CSint*>(e->subject)->bits;
      if (bits->runs) bits->pendingSets--;
    }
    cut |= domainEntry(e->kind) || e->kind == TRAIL_ATTACH;
  }
  if (cut || g.staleBelow > height) g.staleBelow = height;
}

// Drops the innermost mark and returns its trail height; postingFailed
// gathers the mark's note of a failed posting.
int32_t dropMark(bool& postingFailed) {
  ContextMark* mark = static_cast<ContextMark*>(poolPop(g.marks));
  g.thresholdDepth = mark->savedThreshold;
  postingFailed |= mark->postingFailed != 0;
  return mark->trailHeight;
}

// Drops every mark down to and including the one at level; returns the
// height saved in that mark, or -1 when the level is not open.
int32_t dropMarksTo(int level, bool& postingFailed) {
  if (level < 1 || g.marks.count < level) return -1;
  int32_t height = 0;
  while (g.marks.count >= level) height = dropMark(postingFailed);
  return height;
}

}  // namespace

void tarn::noteFailedPosting() {
  if (g.marks.count == 0) {
    g.storeFailed = 1;
    return;
  }
  static_cast<ContextMark*>(poolRecordAt(g.marks, g.marks.count - 1))->postingFailed = 1;
}

void tarn::markStoreFailed(int32_t height) {
  int32_t level = g.marks.count;
  while (level > 0 &&
         static_cast<const ContextMark*>(poolRecordAt(g.marks, level - 1))->trailHeight >= height)
    level--;
  if (level == 0) {
    g.storeFailed = 1;
    return;
  }
  if (g.failedLevel > 0 && g.failedLevel <= level) return;
  g.failedLevel = level;
  g.failedHeight = height;
}

extern "C" int cs_saveContext(void) {
  int32_t threshold = g.thresholdDepth;
  g.thresholdDepth = g.nestingDepth;
  if (g.queueHead || g.deferredHead) propagate();
  ContextMark* mark = static_cast<ContextMark*>(poolAllocate(g.marks));
  if (!mark) {
    // No mark could be pushed: the level stays as it was.
    g.thresholdDepth = threshold;
    return g.marks.count;
  }
  mark->trailHeight = g.trail.count;
  mark->savedThreshold = threshold;
  mark->postingFailed = 0;
  return g.marks.count;
}

// With no saved context there is nothing to drop: the one-context forms do
// nothing at level 0.
extern "C" void cs_forgetSaveContext(void) {
  if (g.marks.count == 0) return;
  bool postingFailed = false;
  dropMark(postingFailed);
  carryFailure(false, postingFailed);
}

extern "C" void cs_acceptContext(void) {
  if (g.marks.count == 0) return;
  bool postingFailed = false;
  cutTrailTo(dropMark(postingFailed));
  carryFailure(true, postingFailed);
}

extern "C" void cs_restoreContext(void) {
  if (g.marks.count == 0) return;
  bool postingFailed = false;
  restoreTo(dropMark(postingFailed));
}

extern "C" int cs_restoreAndSaveContext(void) {
  if (g.marks.count == 0) return 0;
  cs_restoreContext();
  return cs_saveContext();
}

extern "C" void cs_forgetSaveContextUntil(int level) {
  bool postingFailed = false;
  if (dropMarksTo(level, postingFailed) >= 0) carryFailure(false, postingFailed);
}

extern "C" void cs_acceptContextUntil(int level) {
  bool postingFailed = false;
  int32_t height = dropMarksTo(level, postingFailed);
  if (height < 0) return;
  cutTrailTo(height);
  carryFailure(true, postingFailed);
}

extern "C" void cs_restoreContextUntil(int level) {
  bool postingFailed = false;
  int32_t height = dropMarksTo(level, postingFailed);
  if (height >= 0) restoreTo(height);
}

extern "C" void cs_acceptAll(void) { cs_acceptContextUntil(1); }

extern "C" void cs_restoreAll(void) { cs_restoreContextUntil(1); }

extern "C" int cs_getContextLevel(void) { return g.marks.count; }

// With no saved context no restore can reach the point: nothing to record.
extern "C" void cs_backtrack(void* subject, int value, CSundoInt callback) {
  if (!callback || !undoable()) return;
  TrailEntry* e = pushTrail();
  if (!e) return;
  e->subject = subject;
  e->kind = TRAIL_HOST_INT;
  e->bound = value;
  e->aux.undoInt = callback;
}

extern "C" void cs_backtrackExt(void* subject, void* value, CSundoPointer callback) {
  if (!callback || !undoable()) return;
  if (!g.hostPointers.first && !poolCreate(g.hostPointers, sizeof(HostPointerUndo))) return;
  auto* u = static_cast<HostPointerUndo*>(poolAllocate(g.hostPointers));
  if (!u) return;
  TrailEntry* e = pushTrail();
  if (!e) {
    poolPop(g.hostPointers);
    return;
  }
  *u = HostPointerUndo{value, callback};
  e->subject = subject;
  e->kind = TRAIL_HOST_PTR;
  e->aux.pointer = u;
}
