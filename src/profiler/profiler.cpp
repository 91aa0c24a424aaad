// The locator that names where a constraint was posted, and the list of
// enabled profilers told about every handler call.
#include "profiler.h"

namespace tarn {

const char kUnknownLocation[] = "(unknown)\t0\t0\t(unknown)";

const char* defaultLocator(void*) { return kUnknownLocation; }

void notifyProfilers(bool, CSint*, int32_t, ConstraintInfo*) {}

void releaseProfilerState() {
  g.locator = defaultLocator;
  g.locatorArgument = nullptr;
  g.profiling = 0;
}

}  // namespace tarn
