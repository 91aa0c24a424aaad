// The ready-made variable selections. Each scans the array once from the
// start and keeps a candidate only when it is strictly better than the best
// so far, so ties go to the earliest variable.
#include <cstdint>

#include "core/contract.h"
#include "core/solver.h"

// A null array gives null and null elements never qualify, so that a
// misused selection fails cleanly; the searches check their arrays before
// they start.

namespace {

// A NULL array with variables to look at is misuse.
CSint* refusedArray(int size) {
  return size > 0 ? tarn::refused(nullptr, "a variable selection was given a NULL array") : nullptr;
}

}  // namespace

// The first variable with more than one value.
extern "C" CSint* cs_findFreeVar(CSint** vars, int size) {
  if (!vars) return refusedArray(size);
  for (int i = 0; i < size; ++i) {
    if (vars[i] && vars[i]->min < vars[i]->max) return vars[i];
  }
  return nullptr;
}

// Fewest values first. Two values cannot be beaten, so the scan stops there.
extern "C" CSint* cs_findFreeVarNbElements(CSint** vars, int size) {
  CSint* best = nullptr;
  int64_t bestCount = INT64_MAX;
  if (!vars) return refusedArray(size);
  for (int i = 0; i < size; ++i) {
    if (!vars[i]) continue;
    int64_t count = vars[i]->nbElements;
    if (count > 1 && count < bestCount) {
      best = vars[i];
      bestCount = count;
      if (count == 2) break;
    }
  }
  return best;
}

// Fewest values, then smallest minimum. A count of INT64_MAX never
// qualifies: nothing is compared with the empty best.
extern "C" CSint* cs_findFreeVarNbElementsMin(CSint** vars, int size) {
  CSint* best = nullptr;
  int64_t bestCount = INT64_MAX;
  if (!vars) return refusedArray(size);
  for (int i = 0; i < size; ++i) {
    CSint* x = vars[i];
    if (!x || x->nbElements <= 1) continue;
    if (x->nbElements < bestCount ||
        (best && x->nbElements == bestCount && x->min < best->min)) {
      best = x;
      bestCount = x->nbElements;
    }
  }
  return best;
}

// Most attachments ever made, among the variables still free.
extern "C" CSint* cs_findFreeVarNbConstraints(CSint** vars, int size) {
  CSint* best = nullptr;
  int32_t bestCount = INT32_MIN;
  if (!vars) return refusedArray(size);
  for (int i = 0; i < size; ++i) {
    CSint* x = vars[i];
    if (x && x->nbElements > 1 && x->nbConstraints > bestCount) {
      best = x;
      bestCount = x->nbConstraints;
    }
  }
  return best;
}

// Smallest minimum, then smallest maximum: the earliest start of a schedule,
// and among equal starts the one that has least room left.
extern "C" CSint* cs_findFreeVarMinValue(CSint** vars, int size) {
  CSint* best = nullptr;
  if (!vars) return refusedArray(size);
  for (int i = 0; i < size; ++i) {
    CSint* x = vars[i];
    if (!x || x->nbElements <= 1) continue;
    if (!best || x->min < best->min || (x->min == best->min && x->max < best->max)) best = x;
  }
  return best;
}
