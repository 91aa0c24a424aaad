// The locator that names the call site of every posting, and the
// notification of enabled profilers.
#pragma once

#include "../core/solver.h"

namespace tarn {

// The text returned while no host locator is installed.
extern const char kUnknownLocation[];

const char* defaultLocator(void* argument);

// Calls the installed locator with its argument.
inline const char* locateCallSite() { return g.locator(g.locatorArgument); }

// Tells every enabled profiler the outcome of a handler call or relation.
void notifyProfilers(bool result, CSint* x, int32_t kind, ConstraintInfo* label);

// Resets the locator and profiler lists; part of cs_end.
void releaseProfilerState();

}  // namespace tarn
