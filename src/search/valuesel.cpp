// Value selectors: the five built-in ones, host selectors, the functions
// that drive a selector by hand, and the value-selector search.
//
// The built-ins keep their position as a 64-bit integer in the scratch
// storage, so that stepping past either end of the 32-bit range cannot wrap.
// Each reads the variable's domain when next is called, which during a
// search is always the state of the choice point.
#include "valuesel.h"

#include <cstring>

#include "core/domain.h"
#include "dfs.h"

namespace tarn {
namespace {

// The scratch arrives as untyped storage with no promise about its alignment or type, so the
// position is copied in and out with memcpy. A caller must supply at least eight bytes.
int64_t readScratch(const void* scratch) {
  int64_t s;
  std::memcpy(&s, scratch, sizeof s);
  return s;
}

void writeScratch(void* scratch, int64_t s) {
  std::memcpy(scratch, &s, sizeof s);
}

// Narrowing is lossless because the callers pass values between the variable's bounds. The
// constant result lets a selector yield an alternative and return in one statement.
CSbool produce(CSvalueSelection* out, int32_t method, int64_t value) {
  *out = CSvalueSelection{method, static_cast<int>(value)};
  return 1;
}

// Smallest member >= a / largest member <= a; a within [min, max].
int32_t memberFrom(const CSint* x, int32_t a) {
  // Without a bit set the domain has no holes, so a is itself a member.
  return x->bits ? scanUp(x->bits, a, x->max) : a;
}
int32_t memberDownFrom(const CSint* x, int32_t a) {
  return x->bits ? scanDown(x->bits, a, x->min) : a;
}

// Halfway between the bounds, rounded toward the minimum.
int64_t middleOf(const CSint* x) {
  // The width is taken in 64 bits because max - min can exceed the 32-bit range. For 3..6 this
  // gives 3 + 3 / 2 = 4.
  return x->min + (int64_t{x->max} - x->min) / 2;
}

// The k-th smallest member, k = (count + 1) / 2 - 1.
int32_t medianOf(const CSint* x) {
  // k counts from zero: four values give k = 1, the lower of the two middle ones, and five give k
  // = 2, the exact middle.
  return nthValue(x, (int64_t{x->nbElements} + 1) / 2 - 1);
}

CSbool startAtMin(int index, CSint** vars, int, void* scratch) {
  writeScratch(scratch, vars[index]->min);
  return 1;
}

CSbool startAtMax(int index, CSint** vars, int, void* scratch) {
  writeScratch(scratch, vars[index]->max);
  return 1;
}

CSbool startAtZero(int, CSint**, int, void* scratch) {
  writeScratch(scratch, 0);
  return 1;
}

// The scratch holds the lowest value not yet offered. For {1, 3, 5} it goes 1, 2, 4, 6 while 1, 3
// and 5 are produced, and 6 > max ends the level. After INT32_MAX it holds 2^31, which still
// compares greater than max.
CSbool ascending(CSvalueSelection* out, int index, CSint** vars, int,
                 void* scratch) {
  const CSint* x = vars[index];
  int64_t s = readScratch(scratch);
  if (s > x->max) return 0;
  // The clamp keeps the scan's start inside the current bounds, even if the minimum has risen
  // since the last call, and makes the cast lossless.
  int32_t v = memberFrom(x, static_cast<int32_t>(s < x->min ? x->min : s));
  writeScratch(scratch, int64_t{v} + 1);
  return produce(out, VS_EQ, v);
}

// Mirror image of ascending: the scratch holds the highest value not yet offered, and falls below
// min once the smallest member has been produced.
CSbool descending(CSvalueSelection* out, int index, CSint** vars, int,
                  void* scratch) {
  const CSint* x = vars[index];
  int64_t s = readScratch(scratch);
  if (s < x->min) return 0;
  int32_t v = memberDownFrom(x, static_cast<int32_t>(s > x->max ? x->max : s));
  writeScratch(scratch, int64_t{v} - 1);
  return produce(out, VS_EQ, v);
}

// Here the scratch counts steps instead of holding a value. The middle is recomputed on both
// calls, so the two halves cover the domain only if it is the same each time; a host driving this
// by hand must restore the domain in between. For 3..6 the alternatives are <= 4, then > 4.
CSbool lowerHalf(CSvalueSelection* out, int index, CSint** vars, int,
                 void* scratch) {
  const CSint* x = vars[index];
  int64_t s = readScratch(scratch);
  writeScratch(scratch, s + 1);
  int64_t mid = middleOf(x);
  if (s == 0) return produce(out, VS_LE, mid);
  // With a single value the middle equals max and the second half would be empty, so it is not
  // offered.
  if (s == 1 && mid < x->max) return produce(out, VS_GT, mid);
  return 0;
}

CSbool upperHalf(CSvalueSelection* out, int index, CSint** vars, int,
                 void* scratch) {
  const CSint* x = vars[index];
  int64_t s = readScratch(scratch);
  writeScratch(scratch, s + 1);
  int64_t mid = middleOf(x);
  // For 4..5 the middle rounds down to 4, and >= 4 would exclude nothing, so the search would make
  // no progress. Raising it to 5 gives >= 5, then < 5.
  if (x->nbElements >= 2 && mid == x->min) mid = x->min + 1;
  if (s == 0) return produce(out, VS_GE, mid);
  if (s == 1 && mid > x->min) return produce(out, VS_LT, mid);
  return 0;
}

// Offers two alternatives at most: fix the median, then exclude it. For {1, 3, 5, 9} these are = 3
// and != 3; after the second the variable may still be free and be chosen again deeper down.
CSbool median(CSvalueSelection* out, int index, CSint** vars, int,
              void* scratch) {
  const CSint* x = vars[index];
  int64_t s = readScratch(scratch);
  writeScratch(scratch, s + 1);
  if (s == 0) return produce(out, VS_EQ, medianOf(x));
  if (s == 1 && x->nbElements > 1) return produce(out, VS_NEQ, medianOf(x));
  return 0;
}

// The position in this table is the code cs_getValueSelector accepts, so reordering entries
// changes what callers get. The table isn't const because callers receive plain pointers into it.
constinit CSvalueSelector kBuiltins[] = {
    {startAtMin, ascending, nullptr},   {startAtMax, descending, nullptr},
    {startAtZero, lowerHalf, nullptr},  {startAtZero, upperHalf, nullptr},
    {startAtZero, median, nullptr},
};
constexpr int kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];

bool isBuiltin(const CSvalueSelector* vs) {
  return vs >= kBuiltins && vs < kBuiltins + kBuiltinCount;
}

// Guards the by-hand functions before a selector indexes the array. The element vars[index] must
// itself be non-null, since the built-ins read its domain.
bool drivable(const CSvalueSelector* vs, int index, CSint** vars, int size,
              const void* scratch) {
  return vs && vars && scratch && index >= 0 && index < size;
}

}  // namespace

bool applySelection(CSint* x, const CSvalueSelection& selection) {
  switch (selection.method) {
    case VS_EQ: return cs_EQ(x, selection.value);
    case VS_NEQ: return cs_NEQ(x, selection.value);
    case VS_LE: return cs_LE(x, selection.value);
    case VS_LT: return cs_LT(x, selection.value);
    case VS_GE: return cs_GE(x, selection.value);
    case VS_GT: return cs_GT(x, selection.value);
    // The search sees an unknown code as an alternative that could not be applied, and counts a
    // failure.
    default: return false;
  }
}

int32_t negatedMethod(int32_t method) {
  // Indexed by the method code, so the entries must follow the order EQ, NEQ, LE, LT, GE, GT
  // counted from zero.
  static constexpr int32_t kNegation[] = {VS_NEQ, VS_EQ, VS_GT,
                                          VS_GE,  VS_LT, VS_LE};
  return method >= VS_EQ && method <= VS_GT ? kNegation[method] : method;
}

}  // namespace tarn

using tarn::kBuiltins;

extern "C" CSvalueSelector* cs_getValueSelector(int code) {
  if (code < 0 || code >= tarn::kBuiltinCount) return nullptr;
  return &kBuiltins[code];
}

extern "C" CSvalueSelector* cs_createValueSelector(CSvalueSelectorInit init,
                                                   CSvalueSelectorNext next,
                                                   CSvalueSelectorEnd end) {
  // The search calls next without checking it, whereas init and end may be null.
  if (!next) return nullptr;
  CSvalueSelector* vs = tarn::allocateRecord<CSvalueSelector>();
  if (!vs) return nullptr;
  *vs = CSvalueSelector{init, next, end};
  return vs;
}

extern "C" void cs_freeValueSelector(CSvalueSelector* selector) {
  // Built-ins live in static storage and must never reach release; passing one here does nothing.
  if (!tarn::isBuiltin(selector)) tarn::release(selector);
}

extern "C" CSbool cs_initValueSelector(CSvalueSelector* selector, int index,
                                       CSint** vars, int size, void* scratch) {
  if (!tarn::drivable(selector, index, vars, size, scratch)) return 0;
  // A missing init succeeds but leaves the scratch as the caller supplied it.
  return !selector->init || selector->init(index, vars, size, scratch);
}

// For a built-in, cs_initValueSelector must have run on the same scratch first, because next reads
// its position from there. A result of 0 means either no more alternatives or refused arguments.
extern "C" CSbool cs_selectNextValue(CSvalueSelection* selection,
                                     CSvalueSelector* selector, int index,
                                     CSint** vars, int size, void* scratch) {
  if (!selection || !tarn::drivable(selector, index, vars, size, scratch))
    return 0;
  return selector->next(selection, index, vars, size, scratch);
}

extern "C" CSbool cs_endValueSelector(CSvalueSelector* selector, int index,
                                      CSint** vars, int size, void* scratch) {
  if (!tarn::drivable(selector, index, vars, size, scratch)) return 0;
  return !selector->end || selector->end(index, vars, size, scratch);
}

// The relation is applied in the current context, so a caller who wants to try another alternative
// must save a context beforehand.
extern "C" CSbool cs_selectValue(CSint* x, const CSvalueSelection* selection) {
  return x && selection && tarn::applySelection(x, *selection);
}
