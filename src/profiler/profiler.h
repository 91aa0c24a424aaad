// Profilers, the locator that names the call site of every posting, and the
// notification of enabled profilers.
#pragma once

#include <cstdio>

#include "../core/solver.h"

// A profiler: its counts and its place in the lists of the solver.
// Invariants: a live profiler is in the list of all profilers, a deleted one
// in the list of deleted ones (linked through the same fields); enabled is 1
// exactly when the profiler is in the enabled list, except that deleting
// leaves the flag as it was.
struct CSprofiler {
  void* data;                 // private data: the counting table's holder
  void (*callback)(void* data, bool result, CSint* x, int32_t kind,
                   tarn::ConstraintInfo* label,
                   int64_t nanoseconds);          // counts one outcome
  void (*release)(void* data);                    // frees data
  void (*write)(void* data, std::FILE* stream, CSprofiler* profiler);
  int32_t enabled;            // 1 while counting (kept as it was by delete)
  int64_t startTime;          // seconds since the epoch of the first enable
  int64_t endTime;            // seconds since the epoch of the last disable
  int64_t enabledTime;        // nanoseconds enabled, the running period aside
                              // (up to the delete, once deleted)
  int64_t enabledSince;       // monotonic clock at the last enable
  CSprofiler* previousEnabled;  // enabled list, toward the head
  CSprofiler* nextEnabled;      // enabled list, toward the tail
  CSprofiler* previousAll;      // list of all (or of deleted) profilers
  CSprofiler* nextAll;
  int32_t deleted;            // 1 once cs_deleteProfiler was called
  int32_t extraFields;        // 1: the output adds the time and variables
                              // fields (cs_setProfilerExtraFields)
};

namespace tarn {

// The profilers of the current solver; a solver that is not current keeps
// its own in its handle (solvers.cpp).
struct ProfilerLists {
  char* formatName;         // copy of the name given with a custom locator
  CSprofiler* all;          // created, not deleted; newest first
  CSprofiler* enabled;      // enabled; most recently enabled first
  CSprofiler* deleted;      // deleted, kept writable until cs_end
  int64_t innerTime;        // own time of the spans closed inside the
                            // innermost open one
};
extern ProfilerLists profilers;

// Handler calls, failures and time of one label.
struct ProfileCounts {
  uint32_t calls;       // handler calls, failures included
  uint32_t failures;    // calls that returned false
  int64_t nanoseconds;  // time in those calls, less that of the calls
                        // of other handlers that they ran
};

// The monotonic clock, in nanoseconds.
int64_t monotonicNanoseconds();

// The text returned when no call site can be named.
extern const char kUnknownLocation[];

// The platform's locator: the first return address outside the library.
const char* defaultLocator(void* argument);
// The return address the default locator names, or 0 when it names none.
// returnAddress is that of the posting function's own frame: when it lies
// outside the library it is the address the stack walk would find, and the
// walk is skipped.
uintptr_t defaultCallSite(void* returnAddress);
// The default locator's text for a return address that defaultCallSite
// gave, worked out once and kept until cs_end.
const char* siteText(uintptr_t site);
// Lines 5 and 6 of the output header while the default locator is installed.
const char* locatorPlatform();
const char* locatorArch();
const char* locatorFormat();
// Frees what the default locator keeps between calls.
void releaseLocatorState();

// Calls the installed locator with its argument.
inline const char* locateCallSite() {
  HostCall counted;
  return g.locator(g.locatorArgument);
}

// The locator text of a label.
inline const char* locatorText(const ConstraintInfo* label) {
  return label->site ? siteText(label->site) : label->locator;
}

// Tells every enabled profiler the outcome of a handler call or relation,
// with the time it took. Cold: the propagation loop's test of the profiling
// switch is then laid out as the unlikely branch, and the loop stays as
// small as without profilers.
[[gnu::cold]] void notifyProfilers(bool result, CSint* x, int32_t kind, ConstraintInfo* label,
                                   int64_t nanoseconds);

// A timed piece of work: a handler call, or a relation posted from a demon
// callback. Spans nest; each gets its own time, less that of the spans
// opened inside it, so that no time is counted twice.
struct TimedSpan {
  int64_t start;       // monotonic clock when the span was opened
  int64_t outerInner;  // the enclosing span's inner time so far
};
TimedSpan beginTimed();
// Closes the most recently opened span: its own time in nanoseconds.
int64_t endTimed(TimedSpan span);

// The propagation loop's handler call while a profiler is enabled: runs the
// handler of at for an event of kind on x between two clock reads, and
// tells the profilers of a success. own receives the call's own time (see
// TimedSpan); a failure is told by the failure steps, after the conflict
// demons, with that time.
[[gnu::cold]] bool profiledRun(Handler handler, CSint* x, Attachment* at, int32_t kind,
                               int32_t oldValue, int32_t newValue, int64_t& own);

// Adds the time of a deferred filter run that succeeded to the label's
// line of every enabled profiler, without counting a call: its calls are
// the events that queued it.
[[gnu::cold]] void addProfiledTime(ConstraintInfo* label, int64_t nanoseconds);

// The counts a profiler holds for a label ({0, 0, 0} for a label not seen).
ProfileCounts countsOf(const CSprofiler* profiler, const ConstraintInfo* label);

// Restores the default locator and frees every profiler; part of cs_end.
void releaseProfilerState();

}  // namespace tarn
