// Minimum and maximum: cs_Min, cs_Max, cs_VMin and cs_VMax define a new
// variable M equal to the smallest (largest) of n variables.
//
// Two Constraints share one label: the result side watches M and pushes its
// bounds onto the arguments; the argument side watches every argument and
// moves M's bounds. Once M is fixed, some argument must still hold its
// value (the support check).
//
// The argument side never trusts the old bound an event carries: the queue
// collapses bound moves, so that value can be stale. Whenever an argument's
// bound moves past M's matching bound, that argument may have been the one
// holding M's bound, and the extreme is recomputed over all arguments.
#include <cstdarg>
#include <cstddef>

#include "constraints/pairsum.h"
#include "core/contract.h"

namespace tarn {
namespace {

// The data of either Constraint; both records hold the same fields.
struct MinMaxData {
  CSint* result;       // M
  CSint* const* vars;  // the arguments: the host's array, or an owned copy
  int32_t n;           // number of arguments, at least 1
};

// The copy of a variable-length argument list, shared by the two records.
// Freed when its last holder lets go, so that it lives exactly as long as
// a record reading it, whether its context is restored, accepted or ended.
struct ArgumentCopy {
  int64_t holders;  // the posting call while it runs, plus each record;
                    // 64 bits keep the pointers that follow aligned
};

CSint** copiedVars(ArgumentCopy* copy) { return reinterpret_cast<CSint**>(copy + 1); }

void letGo(ArgumentCopy* copy) {
  if (--copy->holders == 0) release(copy);
}

// Free callback of a record reading a copy.
void dropCopy(void* data) {
  CSint* const* vars = static_cast<MinMaxData*>(data)->vars;
  letGo(reinterpret_cast<ArgumentCopy*>(const_cast<CSint**>(vars)) - 1);
}

MinMaxData* dataOf(Attachment* at) { return static_cast<MinMaxData*>(at->constraint->data); }

// Once M is fixed, some argument must hold its value.
bool supported(const MinMaxData* d) {
  if (d->result->nbElements != 1) return true;
  for (int32_t i = 0; i < d->n; i++)
    if (domainContains(d->vars[i], d->result->min)) return true;
  return false;
}

bool support(CSint*, Attachment* at, int32_t, int32_t) { return supported(dataOf(at)); }

int32_t smallestMin(const MinMaxData* d) {
  int32_t w = INT32_MAX;
  for (int32_t i = 0; i < d->n; i++)
    if (d->vars[i]->min < w) w = d->vars[i]->min;
  return w;
}

int32_t largestMax(const MinMaxData* d) {
  int32_t w = INT32_MIN;
  for (int32_t i = 0; i < d->n; i++)
    if (d->vars[i]->max > w) w = d->vars[i]->max;
  return w;
}

// --- minimum ------------------------------------------------------------------

// M's min rose (or M was fixed): no argument may stay below it.
bool minResultUp(CSint*, Attachment* at, int32_t, int32_t) {
  MinMaxData* d = dataOf(at);
  int32_t low = d->result->min;
  for (int32_t i = 0; i < d->n; i++)
    if (!narrowMin(d->vars[i], low)) return false;
  return supported(d);
}

// An argument's min rose past M's min: it may have held it.
bool minArgUp(CSint* x, Attachment* at, int32_t, int32_t) {
  MinMaxData* d = dataOf(at);
  return x->min <= d->result->min || narrowMin(d->result, smallestMin(d));
}

// An argument's max fell: M cannot exceed it.
bool minArgDown(CSint* x, Attachment* at, int32_t, int32_t) {
  return narrowMax(dataOf(at)->result, x->max);
}

bool minArgKnown(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  return minArgUp(x, at, oldValue, newValue) && minArgDown(x, at, oldValue, newValue);
}

constexpr HandlerTable kMinResultTable = {minResultUp, support,     minResultUp,
                                          support,     minResultUp, noopHandler};
constexpr HandlerTable kMinArgumentTable = {minArgUp,   minArgDown,  minArgUp,
                                            minArgDown, minArgKnown, noopHandler};

// --- maximum ------------------------------------------------------------------

// M's max fell (or M was fixed): no argument may stay above it.
bool maxResultDown(CSint*, Attachment* at, int32_t, int32_t) {
  MinMaxData* d = dataOf(at);
  int32_t high = d->result->max;
  for (int32_t i = 0; i < d->n; i++)
    if (!narrowMax(d->vars[i], high)) return false;
  return supported(d);
}

// An argument's min rose: M cannot be below it.
bool maxArgUp(CSint* x, Attachment* at, int32_t, int32_t) {
  return narrowMin(dataOf(at)->result, x->min);
}

// An argument's max fell below M's max: it may have held it.
bool maxArgDown(CSint* x, Attachment* at, int32_t, int32_t) {
  MinMaxData* d = dataOf(at);
  return x->max >= d->result->max || narrowMax(d->result, largestMax(d));
}

bool maxArgKnown(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  return maxArgUp(x, at, oldValue, newValue) && maxArgDown(x, at, oldValue, newValue);
}

constexpr HandlerTable kMaxResultTable = {support,       maxResultDown, support,
                                          maxResultDown, maxResultDown, noopHandler};
constexpr HandlerTable kMaxArgumentTable = {maxArgUp,   maxArgDown,  maxArgUp,
                                            maxArgDown, maxArgKnown, noopHandler};

// --- refresh ------------------------------------------------------------------
// The records derive nothing from domains. Restored domains may leave bounds
// unseen: the result side pushes M's bounds onto the arguments again, and
// the argument side recomputes both of M's bounds over all arguments.

template <Handler rule>
bool refilterResult(Constraint* c) {
  Attachment at = {c, nullptr, c->table, -1, c->flags};
  return rule(nullptr, &at, 0, 0);
}

bool refilterMinArguments(Constraint* c) {
  MinMaxData* d = static_cast<MinMaxData*>(c->data);
  if (!narrowMin(d->result, smallestMin(d))) return false;
  for (int32_t i = 0; i < d->n; i++)
    if (!narrowMax(d->result, d->vars[i]->max)) return false;
  return true;
}

bool refilterMaxArguments(Constraint* c) {
  MinMaxData* d = static_cast<MinMaxData*>(c->data);
  if (!narrowMax(d->result, largestMax(d))) return false;
  for (int32_t i = 0; i < d->n; i++)
    if (!narrowMin(d->result, d->vars[i]->min)) return false;
  return true;
}

constexpr RefreshTable kMinResultRefresh = {nullptr, refilterResult<minResultUp>};
constexpr RefreshTable kMinArgumentRefresh = {nullptr, refilterMinArguments};
constexpr RefreshTable kMaxResultRefresh = {nullptr, refilterResult<maxResultDown>};
constexpr RefreshTable kMaxArgumentRefresh = {nullptr, refilterMaxArguments};

// --- posting ------------------------------------------------------------------

struct Kind {
  const HandlerTable* resultTable;      // attached to M
  const RefreshTable* resultRefresh;    // of the Constraint attached to M
  const HandlerTable* argumentTable;    // attached to every argument
  const RefreshTable* argumentRefresh;  // of the Constraint attached to them
  bool isMax;                           // M's bounds: largest, not smallest
};

constexpr Kind kMin = {&kMinResultTable, &kMinResultRefresh, &kMinArgumentTable,
                       &kMinArgumentRefresh, false};
constexpr Kind kMax = {&kMaxResultTable, &kMaxResultRefresh, &kMaxArgumentTable,
                       &kMaxArgumentRefresh, true};

// One Constraint over a new record {result, vars, n}; a record reading a
// copy holds it until the Constraint is released. Null on memory exhaustion.
Constraint* newSide(ConstraintInfo* info, const HandlerTable* table, const MinMaxData& contents,
                    ArgumentCopy* copy) {
  MinMaxData* record = allocateRecord<MinMaxData>();
  if (!record) return nullptr;
  *record = contents;
  if (!copy) return newConstraint(info, table, record, nullptr);
  copy->holders++;
  return newConstraint(info, table, record, dropCopy);
}

// M over vars (n >= 1, no null), posted under info, which the caller holds.
CSint* newExtreme(ConstraintInfo* info, const Kind& kind, CSint* const* vars, int32_t n,
                  ArgumentCopy* copy) {
  MinMaxData contents = {nullptr, vars, n};
  int32_t lo = kind.isMax ? INT32_MIN : INT32_MAX, hi = lo;
  for (int32_t i = 0; i < n; i++) {
    const CSint* v = vars[i];
    lo = kind.isMax ? (v->min > lo ? v->min : lo) : (v->min < lo ? v->min : lo);
    hi = kind.isMax ? (v->max > hi ? v->max : hi) : (v->max < hi ? v->max : hi);
  }
  contents.result = cs_createCSint(lo, hi);
  if (!contents.result) return nullptr;
  Constraint* result = newSide(info, kind.resultTable, contents, copy);
  if (!result || !attachConstraint(result, contents.result, -1)) return nullptr;
  setRefresh(result, kind.resultRefresh);
  Constraint* arguments = newSide(info, kind.argumentTable, contents, copy);
  if (!arguments) return nullptr;
  for (int32_t i = 0; i < n; i++)
    if (!attachConstraint(arguments, vars[i], -1)) return nullptr;
  setRefresh(arguments, kind.argumentRefresh);
  return contents.result;
}

CSint* postOverArray(const char* kindName, const Kind& kind, CSint* const* vars, int n) {
  if (n < 1) return CSINT(kind.isMax ? INT32_MIN : INT32_MAX);
  if (!variablesGiven(vars, n)) return nullptr;
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return nullptr;
  holdLabel(info);
  CSint* m = newExtreme(info, kind, vars, n, nullptr);
  unrefLabel(info);
  return m;
}

// The n variables of args, copied.
CSint* postOverArguments(const char* kindName, const Kind& kind, int n, va_list args) {
  if (n < 1) return CSINT(kind.isMax ? INT32_MIN : INT32_MAX);
  ArgumentCopy* copy = static_cast<ArgumentCopy*>(
      allocate(sizeof(ArgumentCopy) + static_cast<std::size_t>(n) * sizeof(CSint*)));
  if (!copy) return nullptr;
  copy->holders = 1;
  for (int i = 0; i < n; i++) copiedVars(copy)[i] = va_arg(args, CSint*);
  CSint* m = nullptr;
  if (variablesGiven(copiedVars(copy), n)) {
    if (ConstraintInfo* info = makeLabel(kindName)) {
      holdLabel(info);
      m = newExtreme(info, kind, copiedVars(copy), n, copy);
      unrefLabel(info);
    }
  }
  letGo(copy);
  return m;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" CSint* cs_Min(CSint* const* vars, int n) { return postOverArray("cs_Min", kMin, vars, n); }

extern "C" CSint* cs_Max(CSint* const* vars, int n) { return postOverArray("cs_Max", kMax, vars, n); }

extern "C" CSint* cs_VMin(int n, ...) {
  va_list args;
  va_start(args, n);
  CSint* m = postOverArguments("cs_VMin", kMin, n, args);
  va_end(args);
  return m;
}

extern "C" CSint* cs_VMax(int n, ...) {
  va_list args;
  va_start(args, n);
  CSint* m = postOverArguments("cs_VMax", kMax, n, args);
  va_end(args);
  return m;
}
