// Removing an interval of values at once: the narrowing primitive for
// rules that work on the runs and holes of domains rather than on values.
#pragma once

#include "propagate.h"

namespace tarn {

// Removes every value of [lo, hi] from v, as removing them one by one in
// increasing order would: false when v is left empty or a propagation it
// started failed. Where the values reach a bound the bound moves (one
// narrowMin or narrowMax); each interval of inner values v holds is one
// trail entry. Inner values raise EVENT_NEQ, one per value, only when some
// handler would act on it (v has an attachment with a removal handler other
// than the quiet constraint's, or a profiler counts the calls): otherwise
// no handler runs, and the cost follows the intervals, not the values.
bool removeRange(CSint* v, int64_t lo, int64_t hi, const Constraint* quiet = nullptr);

// Removes from target, with removeRange, every value that pattern lacks:
// target becomes the intersection of the two. The walk follows pattern's
// runs, one removal per gap, re-reading both domains as it goes.
bool removeMissing(CSint* target, const CSint* pattern, const Constraint* quiet = nullptr);

}  // namespace tarn
