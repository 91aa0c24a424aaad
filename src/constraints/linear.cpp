// Linear sums: a new variable equal to the sum of an array of variables
// (cs_Sigma, cs_VAdd, cs_VSub) or to a weighted sum with integer
// coefficients (cs_ScalProd, cs_VScalProd), kept consistent on the bounds.
// Each relation is two Constraints with a record each: the result side,
// attached to the sum, narrows the terms when the sum's bounds move; the
// term side, attached to every term, narrows the sum and the other terms.
// Bounds are summed from the current domains on every event, in 64 bits
// (a weighted sum whose terms could take it past 64 bits in 128); a pass
// whose slack covers the widest term moves no term and stops early. Holes
// are never propagated.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <functional>

#include "constraints/pairsum.h"
#include "core/contract.h"

namespace tarn {
namespace {

// A copy of a variable-length argument list, shared by the two Constraints
// that read it. The variables follow this header, then (for a weighted sum)
// the coefficients. Freed when its last holder lets go, so it lives exactly
// as long as a record reading it, whether its context is later restored,
// accepted or ended with the solver.
struct ArgumentBlock {
  int64_t holders;  // the posting call while it runs, plus each record
                    // reading the block; 64 bits keep the arrays aligned
};

CSint** blockTerms(ArgumentBlock* block) {
  return reinterpret_cast<CSint**>(block + 1);
}

int* blockCoefficients(ArgumentBlock* block, int32_t count) {
  return reinterpret_cast<int*>(blockTerms(block) + count);
}

void letGo(ArgumentBlock* block) {
  if (--block->holders == 0) release(block);
}

// Free callback of a record whose terms live in an argument block.
template <typename Record>
void dropTerms(void* data) {
  CSint** terms = static_cast<Record*>(data)->terms;
  letGo(reinterpret_cast<ArgumentBlock*>(terms) - 1);
}

// A block holding the next count variables of args and then, when
// withCoefficients, room for count ints; the caller is its one holder.
// Null after raising CS_ERR_NO_MEM.
ArgumentBlock* copyTerms(va_list args, int32_t count, bool withCoefficients) {
  size_t ints = withCoefficients ? count : 0;
  size_t size = sizeof(ArgumentBlock) + count * sizeof(CSint*) +
                ints * sizeof(int);
  ArgumentBlock* block = static_cast<ArgumentBlock*>(allocate(size));
  if (!block) return nullptr;
  block->holders = 1;
  CSint** terms = blockTerms(block);
  for (int32_t i = 0; i < count; i++) terms[i] = va_arg(args, CSint*);
  return block;
}

// As copyTerms, then the coefficients too when withCoefficients.
ArgumentBlock* copyArguments(va_list args, int32_t count,
                             bool withCoefficients) {
  ArgumentBlock* block = copyTerms(args, count, withCoefficients);
  if (!block || !withCoefficients) return block;
  int* coefficients = blockCoefficients(block, count);
  for (int32_t i = 0; i < count; i++) coefficients[i] = va_arg(args, int);
  return block;
}

// The data of an array-sum Constraint. Invariant kept on the bounds:
// sum = terms[0] + ... + terms[count - 1].
struct ArraySum {
  CSint* sum;      // the result variable
  CSint** terms;   // the terms; the caller's array or an argument block's
  int32_t count;   // number of terms, at least 2
};

// The data of a scalar-product Constraint. Invariant kept on the bounds:
// sum = coefficients[0] * terms[0] + ... (count products).
struct ScalarProduct {
  CSint* sum;          // the result variable
  int* coefficients;   // one per term; the caller's or an argument block's
  CSint** terms;       // the terms; the caller's array or an argument block's
  int32_t count;       // number of terms, at least 1
};

// The smallest and largest values the terms of a sum can add up to, from
// their current bounds (L and H).
struct BoundSums {
  int64_t lo;  // L
  int64_t hi;  // H
};

// --- array sum ----------------------------------------------------------------
// A sum of at most 2^31 terms of 32-bit values stays within 2^62 in
// magnitude, so its bound sums and slacks cannot overflow 64 bits.

ArraySum* arraySumOf(Attachment* at) {
  return static_cast<ArraySum*>(at->constraint->data);
}

BoundSums arraySumBounds(const ArraySum* r) {
  BoundSums b = {0, 0};
  for (int32_t i = 0; i < r->count; i++) {
    b.lo += r->terms[i]->min;
    b.hi += r->terms[i]->max;
  }
  return b;
}

// L and H of an array sum, and its widest term's max - min: a slack at
// least that wide moves no term.
struct ArraySums {
  int64_t lo;      // L
  int64_t hi;      // H
  int64_t widest;  // largest max - min of a term
};

ArraySums arraySums(const ArraySum* r) {
  ArraySums b = {0, 0, 0};
  for (int32_t i = 0; i < r->count; i++) {
    const CSint* x = r->terms[i];
    b.lo += x->min;
    b.hi += x->max;
    b.widest = std::max<int64_t>(b.widest, static_cast<int64_t>(x->max) - x->min);
  }
  return b;
}

// The sum's min rose: each term must reach it with the others at their max.
bool sumResultMin(CSint*, Attachment* at, int32_t, int32_t) {
  ArraySum* r = arraySumOf(at);
  ArraySums b = arraySums(r);
  int64_t s = b.hi - r->sum->min;
  if (s < 0) return false;
  if (s >= b.widest) return true;
  for (int32_t i = 0; i < r->count; i++)
    if (!narrowMinWide(r->terms[i], r->terms[i]->max - s)) return false;
  return true;
}

// The sum's max fell: each term must stay below it with the others at
// their min.
bool sumResultMax(CSint*, Attachment* at, int32_t, int32_t) {
  ArraySum* r = arraySumOf(at);
  ArraySums b = arraySums(r);
  int64_t d = b.lo - r->sum->max;
  if (d > 0) return false;
  if (-d >= b.widest) return true;
  for (int32_t i = 0; i < r->count; i++)
    if (!narrowMaxWide(r->terms[i], r->terms[i]->min - d)) return false;
  return true;
}

bool sumResultKnown(CSint* v, Attachment* at, int32_t oldValue,
                    int32_t newValue) {
  return sumResultMin(v, at, oldValue, newValue) &&
         sumResultMax(v, at, oldValue, newValue);
}

// A term's min rose: the sum's min follows, and the other terms lose room.
// Narrowing the sum widens no term, so the widest at entry still bounds
// them.
bool sumTermMin(CSint*, Attachment* at, int32_t, int32_t) {
  ArraySum* r = arraySumOf(at);
  ArraySums b = arraySums(r);
  int64_t d = b.lo - r->sum->max;
  if (d > 0 || !narrowMinWide(r->sum, b.lo)) return false;
  if (-d >= b.widest) return true;
  for (int32_t i = 0; i < r->count; i++)
    if (i != at->argument && !narrowMaxWide(r->terms[i], r->terms[i]->min - d))
      return false;
  return true;
}

// A term's max fell: the sum's max follows, and the other terms must make
// up for it.
bool sumTermMax(CSint*, Attachment* at, int32_t, int32_t) {
  ArraySum* r = arraySumOf(at);
  ArraySums b = arraySums(r);
  int64_t s = b.hi - r->sum->min;
  if (s < 0 || !narrowMaxWide(r->sum, b.hi)) return false;
  if (s >= b.widest) return true;
  for (int32_t i = 0; i < r->count; i++)
    if (i != at->argument && !narrowMinWide(r->terms[i], r->terms[i]->max - s))
      return false;
  return true;
}

bool sumTermKnown(CSint* v, Attachment* at, int32_t oldValue,
                  int32_t newValue) {
  return sumTermMin(v, at, oldValue, newValue) &&
         sumTermMax(v, at, oldValue, newValue);
}

constexpr HandlerTable kArraySumResultTable = {
    sumResultMin, sumResultMax,   sumResultMin,
    sumResultMax, sumResultKnown, noopHandler};
constexpr HandlerTable kArraySumTermTable = {
    sumTermMin, sumTermMax,   sumTermMin,
    sumTermMax, sumTermKnown, noopHandler};

// --- scalar product -----------------------------------------------------------
// Products of 32-bit values fit 64 bits, but their sums need not: restoring
// a context saved before the posting may widen the terms past the domains
// checked at posting (the posting itself may have been accepted). Domains
// never widen past the bounds their variables were created with, so the
// posting sums those: when they bound every sum and slack within 64 bits,
// the handlers sum in 64 bits (the narrow tables). Otherwise the bound sums
// are taken in 128 bits and saturated to 64; a saturated bound sum lies
// beyond every 32-bit value, so it narrows nothing, as its true value would
// not. The slacks can leave the 64-bit range too, and saturate.

ScalarProduct* scalarProductOf(Attachment* at) {
  return static_cast<ScalarProduct*>(at->constraint->data);
}

// The smallest and largest values of a * x.
BoundSums productBounds(int64_t a, const CSint* x) {
  if (a > 0) return {a * x->min, a * x->max};
  return {a * x->max, a * x->min};
}

__extension__ using Wide = __int128;

int64_t saturate(Wide w) {
  if (w > INT64_MAX) return INT64_MAX;
  if (w < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(w);
}

int64_t saturate(int64_t w) { return w; }

// L and H of a weighted sum, and the widest range of one product: a term
// whose product ranges over no more than a slack cannot be narrowed by it.
struct ProductSums {
  int64_t lo;      // L, saturated to 64 bits
  int64_t hi;      // H, saturated to 64 bits
  int64_t widest;  // largest |a| * (max - min) of a term, below 2^63
};

// Sum: int64_t when the posting proved the sums fit (see above), else Wide.
template <typename Sum>
ProductSums productSums(const ScalarProduct* r) {
  Sum lo = 0, hi = 0;
  int64_t widest = 0;
  for (int32_t i = 0; i < r->count; i++) {
    BoundSums t = productBounds(r->coefficients[i], r->terms[i]);
    lo += t.lo;
    hi += t.hi;
    widest = std::max(widest, t.hi - t.lo);
  }
  return {saturate(lo), saturate(hi), widest};
}

// p - q saturated to the 64-bit range. A saturated slack keeps its sign and
// is still wider than any domain times any coefficient.
int64_t slack(int64_t p, int64_t q) {
  int64_t r;
  if (__builtin_sub_overflow(p, q, &r)) return p < 0 ? INT64_MIN : INT64_MAX;
  return r;
}

// How far a term may move from a bound: a slack over the coefficient's
// magnitude, rounded down. Past the width of any 32-bit domain it narrows
// nothing, and it is capped there so that the new bound fits 64 bits.
int64_t reach(int64_t slack, int64_t a) {
  constexpr int64_t kWidest = int64_t{1} << 32;
  int64_t q = slack / (a > 0 ? a : -a);
  return q < kWidest ? q : kWidest;
}

// The range of a * x, |a| * (max - min): a slack at least this wide moves
// no bound of x, and needs no division to tell.
int64_t productWidth(int64_t a, const CSint* x) {
  return (a > 0 ? a : -a) * (static_cast<int64_t>(x->max) - x->min);
}

// The sum's min rose; s = H - min is how far the products may fall short
// of their maxima.
template <typename Sum>
bool productResultMin(CSint*, Attachment* at, int32_t, int32_t) {
  ScalarProduct* r = scalarProductOf(at);
  ProductSums b = productSums<Sum>(r);
  int64_t s = slack(b.hi, r->sum->min);
  if (s < 0) return false;
  if (s >= b.widest) return true;
  for (int32_t i = 0; i < r->count; i++) {
    int64_t a = r->coefficients[i];
    CSint* x = r->terms[i];
    if (s >= productWidth(a, x)) continue;
    if (a > 0 && !narrowMinWide(x, x->max - reach(s, a))) return false;
    if (a < 0 && !narrowMaxWide(x, x->min + reach(s, a))) return false;
  }
  return true;
}

// The sum's max fell; e = max - L is how far the products may exceed their
// minima.
template <typename Sum>
bool productResultMax(CSint*, Attachment* at, int32_t, int32_t) {
  ScalarProduct* r = scalarProductOf(at);
  ProductSums b = productSums<Sum>(r);
  int64_t e = slack(r->sum->max, b.lo);
  if (e < 0) return false;
  if (e >= b.widest) return true;
  for (int32_t i = 0; i < r->count; i++) {
    int64_t a = r->coefficients[i];
    CSint* x = r->terms[i];
    if (e >= productWidth(a, x)) continue;
    if (a > 0 && !narrowMaxWide(x, x->min + reach(e, a))) return false;
    if (a < 0 && !narrowMinWide(x, x->max - reach(e, a))) return false;
  }
  return true;
}

template <typename Sum>
bool productResultKnown(CSint* v, Attachment* at, int32_t oldValue,
                        int32_t newValue) {
  return productResultMin<Sum>(v, at, oldValue, newValue) &&
         productResultMax<Sum>(v, at, oldValue, newValue);
}

// What one pass of the term rule did.
enum PassResult { kPassFailed, kPassUnchanged, kPassNarrowed };

// Term x of coefficient a, with the slacks s and e of its pass: both new
// bounds are taken from x's bounds before either moves. A slack as wide as
// the product's range leaves its bound alone.
PassResult narrowTerm(CSint* x, int64_t a, int64_t s, int64_t e) {
  int64_t width = productWidth(a, x);
  int64_t below = a > 0 ? s : e;  // how far a * x may fall from its max
  int64_t above = a > 0 ? e : s;  // how far a * x may rise from its min
  if (below >= width && above >= width) return kPassUnchanged;
  int64_t newMin = x->max - reach(below, a);
  int64_t newMax = x->min + reach(above, a);
  if (!narrowMinWide(x, newMin) || !narrowMaxWide(x, newMax)) return kPassFailed;
  return kPassNarrowed;
}

// The term rule: the sum is narrowed to [L, H], then every term but the one
// at skip by the slacks taken at entry. Narrowing the sum cannot widen a
// term, so a pass whose slacks cover the widest product at entry moves no
// term.
template <typename Sum>
PassResult productPass(ScalarProduct* r, int32_t skip) {
  ProductSums b = productSums<Sum>(r);
  int64_t s = slack(b.hi, r->sum->min);
  int64_t e = slack(r->sum->max, b.lo);
  if (s < 0 || e < 0) return kPassFailed;
  PassResult result = b.lo > r->sum->min || b.hi < r->sum->max ? kPassNarrowed : kPassUnchanged;
  if (!narrowMinWide(r->sum, b.lo) || !narrowMaxWide(r->sum, b.hi)) return kPassFailed;
  if (s >= b.widest && e >= b.widest) return result;
  for (int32_t i = 0; i < r->count; i++) {
    int64_t a = r->coefficients[i];
    if (i == skip || a == 0) continue;
    PassResult term = narrowTerm(r->terms[i], a, s, e);
    if (term == kPassFailed) return kPassFailed;
    if (term == kPassNarrowed) result = kPassNarrowed;
  }
  return result;
}

// Any bound of a term moved.
template <typename Sum>
bool productTerm(CSint*, Attachment* at, int32_t, int32_t) {
  return productPass<Sum>(scalarProductOf(at), at->argument) != kPassFailed;
}

// A term became fixed: the rule runs twice, the second time on the bounds
// the first left, unless the first moved nothing and so left the same.
template <typename Sum>
bool productTermKnown(CSint*, Attachment* at, int32_t, int32_t) {
  ScalarProduct* r = scalarProductOf(at);
  PassResult first = productPass<Sum>(r, at->argument);
  if (first != kPassNarrowed) return first == kPassUnchanged;
  return productPass<Sum>(r, at->argument) != kPassFailed;
}

template <typename Sum>
constexpr HandlerTable kScalarProductResultTable = {
    productResultMin<Sum>, productResultMax<Sum>,   productResultMin<Sum>,
    productResultMax<Sum>, productResultKnown<Sum>, noopHandler};
template <typename Sum>
constexpr HandlerTable kScalarProductTermTable = {
    productTerm<Sum>, productTerm<Sum>,      productTerm<Sum>,
    productTerm<Sum>, productTermKnown<Sum>, noopHandler};

// --- refresh ------------------------------------------------------------------
// The records derive nothing from domains. Restored domains may leave bounds
// unseen: each side runs its rules once more, the term side as for an event
// of no particular term, so that every term is narrowed.

template <const HandlerTable& table>
bool refilter(Constraint* c) {
  Attachment at = {c, nullptr, c->table, -1, c->flags};
  return table[EVENT_KNOWN](nullptr, &at, 0, 0);
}

constexpr RefreshTable kArraySumResultRefresh = {nullptr, refilter<kArraySumResultTable>};
constexpr RefreshTable kArraySumTermRefresh = {nullptr, refilter<kArraySumTermTable>};
template <typename Sum>
constexpr RefreshTable kScalarProductResultRefresh = {nullptr,
                                                      refilter<kScalarProductResultTable<Sum>>};
template <typename Sum>
constexpr RefreshTable kScalarProductTermRefresh = {nullptr,
                                                    refilter<kScalarProductTermTable<Sum>>};

// The handler tables of one relation's two sides and their refresh tables.
struct SideTables {
  const HandlerTable* result;
  const RefreshTable* resultRefresh;
  const HandlerTable* term;
  const RefreshTable* termRefresh;
};

constexpr SideTables kArraySumSides = {&kArraySumResultTable, &kArraySumResultRefresh,
                                       &kArraySumTermTable, &kArraySumTermRefresh};
// The narrow tables sum in 64 bits, the wide ones in 128 (see above).
template <typename Sum>
constexpr SideTables kScalarProductSides = {
    &kScalarProductResultTable<Sum>, &kScalarProductResultRefresh<Sum>,
    &kScalarProductTermTable<Sum>, &kScalarProductTermRefresh<Sum>};

// --- posting ------------------------------------------------------------------

// The result of a sum with bound sums b, clamped to 32 bits. A sum that can
// take no 32-bit value at all raises CS_ERR_OVERFLOW and gives null.
CSint* newResultVariable(BoundSums b) {
  if (b.lo > INT32_MAX || b.hi < INT32_MIN) {
    raiseError(CS_ERR_OVERFLOW, nullptr);
    return nullptr;
  }
  return cs_createCSint(static_cast<int32_t>(std::max<int64_t>(b.lo, INT32_MIN)),
                        static_cast<int32_t>(std::min<int64_t>(b.hi, INT32_MAX)));
}

// One Constraint over a copy of contents; a copy reading an argument block
// holds it until the Constraint is released. Null on memory exhaustion.
template <typename Record>
Constraint* newSide(ConstraintInfo* info, const HandlerTable* table,
                    const Record& contents, ArgumentBlock* owner) {
  Record* record = allocateRecord<Record>();
  if (!record) return nullptr;
  *record = contents;
  if (!owner) return newConstraint(info, table, record, nullptr);
  owner->holders++;
  return newConstraint(info, table, record, dropTerms<Record>);
}

// Posts the result side on the sum (argument -1), then the term side on
// every term (argument: its index). False on memory exhaustion; the
// attachments already made stay until undone.
template <typename Record>
bool postSides(ConstraintInfo* info, const SideTables& sides, const Record& contents,
               ArgumentBlock* owner) {
  Constraint* result = newSide(info, sides.result, contents, owner);
  if (!result || !attachConstraint(result, contents.sum, -1)) return false;
  setRefresh(result, sides.resultRefresh);
  Constraint* term = newSide(info, sides.term, contents, owner);
  if (!term) return false;
  for (int32_t i = 0; i < contents.count; i++)
    if (!attachConstraint(term, contents.terms[i], i)) return false;
  setRefresh(term, sides.termRefresh);
  return true;
}

// --- repeated terms -------------------------------------------------------------
// A variable given as several terms is one term with the sum of their
// coefficients: taken apart, each occurrence would be narrowed against the
// bounds of the others, one width of the variable per step.

// One occurrence of a term: the variable, its position, its coefficient.
struct Occurrence {
  CSint* variable;      // the term
  int32_t position;     // its index in the given array
  int64_t coefficient;  // its coefficient, then its group's sum
};

// The n terms (coefficients null: all 1) sorted by variable then position;
// true when a variable occurs twice. Null after raising CS_ERR_NO_MEM.
Occurrence* sortedOccurrences(CSint* const* terms, const int* coefficients, int32_t n,
                              bool& repeats) {
  Occurrence* o = allocateArray<Occurrence>(static_cast<std::size_t>(n));
  if (!o) return nullptr;
  for (int32_t i = 0; i < n; i++) o[i] = {terms[i], i, coefficients ? coefficients[i] : 1};
  std::sort(o, o + n, [](const Occurrence& p, const Occurrence& q) {
    if (p.variable != q.variable) return std::less<CSint*>()(p.variable, q.variable);
    return p.position < q.position;
  });
  repeats = false;
  for (int32_t i = 1; i < n; i++) repeats |= o[i].variable == o[i - 1].variable;
  return o;
}

// Merges each group of occurrences into its first one, in place; returns
// the number of groups, in order of first position, with a zero sum
// dropped.
int32_t mergeGroups(Occurrence* o, int32_t n) {
  int32_t groups = 0;
  for (int32_t i = 0; i < n; i++) {
    if (groups > 0 && o[groups - 1].variable == o[i].variable)
      o[groups - 1].coefficient += o[i].coefficient;
    else
      o[groups++] = o[i];
  }
  Occurrence* end = std::remove_if(o, o + groups, [](const Occurrence& p) {
    return p.coefficient == 0;
  });
  std::sort(o, end, [](const Occurrence& p, const Occurrence& q) {
    return p.position < q.position;
  });
  return static_cast<int32_t>(end - o);
}

// An argument block of the merged terms: a sum of a group too large for one
// int coefficient is split into terms of at most INT_MAX in magnitude.
ArgumentBlock* mergedBlock(const Occurrence* o, int32_t groups, int32_t& count) {
  count = 0;
  for (int32_t i = 0; i < groups; i++)
    count += static_cast<int32_t>((std::abs(o[i].coefficient) + INT32_MAX - 1) / INT32_MAX);
  ArgumentBlock* block = static_cast<ArgumentBlock*>(
      allocate(sizeof(ArgumentBlock) + count * (sizeof(CSint*) + sizeof(int))));
  if (!block) return nullptr;
  block->holders = 1;
  CSint** terms = blockTerms(block);
  int* coefficients = blockCoefficients(block, count);
  int32_t k = 0;
  for (int32_t i = 0; i < groups; i++) {
    for (int64_t rest = o[i].coefficient; rest != 0; k++) {
      // Not std::clamp: with the library's assertions on it calls the C++
      // run-time, which the static library does without.
      int64_t part = std::max<int64_t>(-INT32_MAX, std::min<int64_t>(rest, INT32_MAX));
      terms[k] = o[i].variable;
      coefficients[k] = static_cast<int>(part);
      rest -= part;
    }
  }
  return block;
}

CSint* postScalarProduct(ConstraintInfo* info, CSint** terms, int* coefficients, int n,
                         ArgumentBlock* owner);

// The weighted sum of the merged terms when a variable repeats, made is
// then true; nothing, with made false, when none does. Null with made true
// after raising CS_ERR_NO_MEM or when the posting fails.
CSint* mergedSum(ConstraintInfo* info, CSint* const* terms, const int* coefficients, int n,
                 bool& made) {
  made = true;
  bool repeats;
  Occurrence* o = sortedOccurrences(terms, coefficients, n, repeats);
  if (!o) return nullptr;
  made = repeats;
  int32_t count = 0;
  ArgumentBlock* block = repeats ? mergedBlock(o, mergeGroups(o, n), count) : nullptr;
  release(o);
  if (!block) return nullptr;
  CSint* sum = postScalarProduct(info, blockTerms(block), blockCoefficients(block, count),
                                 count, block);
  letGo(block);
  return sum;
}

// The sum of n terms, posted under info (held by the caller). n < 1 gives
// a constant 0 and n = 1 the only term itself, with nothing posted. owner
// is the argument block holding terms, or null for a caller's array.
CSint* newArraySum(ConstraintInfo* info, CSint** terms, int n,
                   ArgumentBlock* owner = nullptr) {
  if (n < 1) return cs_createCSint(0, 0);
  if (n == 1) return terms[0];
  bool merged;
  CSint* sum = mergedSum(info, terms, nullptr, n, merged);
  if (merged) return sum;
  ArraySum contents = {nullptr, terms, n};
  contents.sum = newResultVariable(arraySumBounds(&contents));
  if (!contents.sum) return nullptr;
  bool posted = postSides(info, kArraySumSides, contents, owner);
  return posted ? contents.sum : nullptr;
}

// L and H of a weighted sum, summed in order; false after raising
// CS_ERR_OVERFLOW when a partial sum leaves the 64-bit range.
bool checkedProductBounds(const ScalarProduct& r, BoundSums& b) {
  b = {0, 0};
  for (int32_t i = 0; i < r.count; i++) {
    BoundSums t = productBounds(r.coefficients[i], r.terms[i]);
    if (__builtin_add_overflow(b.lo, t.lo, &b.lo) ||
        __builtin_add_overflow(b.hi, t.hi, &b.hi)) {
      raiseError(CS_ERR_OVERFLOW, nullptr);
      return false;
    }
  }
  return true;
}

// Whether every bound sum of r, over any domains within the bounds its
// terms were created with, stays within 2^62 in magnitude: then its slacks
// against any 32-bit sum fit 64 bits too.
bool sumsFitNarrow(const ScalarProduct& r) {
  constexpr int64_t kLimit = int64_t{1} << 62;
  int64_t total = 0;
  for (int32_t i = 0; i < r.count; i++) {
    const CSint* x = r.terms[i];
    int64_t a = std::abs(static_cast<int64_t>(r.coefficients[i]));
    int64_t magnitude = std::max(std::abs(static_cast<int64_t>(x->initialMin)),
                                 std::abs(static_cast<int64_t>(x->initialMax)));
    // Each product is at most 2^62, and so is total before the addition.
    if (__builtin_add_overflow(total, a * magnitude, &total) || total > kLimit) return false;
  }
  return true;
}

// The weighted sum of n terms with no variable repeated, posted under info
// (held by the caller). n < 1 gives a constant 0. owner is the argument
// block holding both arrays, or null for the caller's arrays.
CSint* postScalarProduct(ConstraintInfo* info, CSint** terms, int* coefficients, int n,
                         ArgumentBlock* owner) {
  if (n < 1) return cs_createCSint(0, 0);
  ScalarProduct contents = {nullptr, coefficients, terms, n};
  BoundSums b;
  if (!checkedProductBounds(contents, b)) return nullptr;
  contents.sum = newResultVariable(b);
  if (!contents.sum) return nullptr;
  const SideTables& sides = sumsFitNarrow(contents) ? kScalarProductSides<int64_t>
                                                    : kScalarProductSides<Wide>;
  bool posted = postSides(info, sides, contents, owner);
  return posted ? contents.sum : nullptr;
}

// The weighted sum of n terms, repeated variables merged. The bounds of the
// terms as given are checked first, so that a sum whose bounds leave the
// 64-bit range is refused whether or not merging would bring them back.
CSint* newScalarProduct(ConstraintInfo* info, CSint** terms, int* coefficients, int n,
                        ArgumentBlock* owner = nullptr) {
  if (n < 1) return cs_createCSint(0, 0);
  BoundSums b;
  if (!checkedProductBounds(ScalarProduct{nullptr, coefficients, terms, n}, b)) return nullptr;
  bool merged;
  CSint* sum = mergedSum(info, terms, coefficients, n, merged);
  if (merged) return sum;
  return postScalarProduct(info, terms, coefficients, n, owner);
}

// The sum of the next count variables of args, posted under info over a
// copy of them; null when one of them is null.
CSint* sumOfArguments(ConstraintInfo* info, va_list args, int32_t count) {
  if (count < 1) return newArraySum(info, nullptr, 0);
  ArgumentBlock* block = copyArguments(args, count, false);
  if (!block) return nullptr;
  if (!variablesGiven(blockTerms(block), count)) {
    letGo(block);
    return nullptr;
  }
  CSint* sum = newArraySum(info, blockTerms(block), count, block);
  letGo(block);
  return sum;
}

// x0 - x1 - ... - x(n-1), n >= 3, as the weighted sum with coefficients
// 1, -1, ..., -1 over a copy of the arguments: no partial sum is a 32-bit
// variable that could lose a difference that fits.
CSint* differenceOfArguments(ConstraintInfo* info, va_list args, int32_t n) {
  ArgumentBlock* block = copyTerms(args, n, true);
  if (!block) return nullptr;
  if (!variablesGiven(blockTerms(block), n)) {
    letGo(block);
    return nullptr;
  }
  int* coefficients = blockCoefficients(block, n);
  coefficients[0] = 1;
  for (int32_t i = 1; i < n; i++) coefficients[i] = -1;
  CSint* difference = newScalarProduct(info, blockTerms(block), coefficients, n, block);
  letGo(block);
  return difference;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

// The library only reads the host's arrays; the records keep them as they
// are handed over.
extern "C" CSint* cs_Sigma(CSint* const* terms, int n) {
  if (!variablesGiven(terms, n)) return nullptr;
  ConstraintInfo* info = makeLabel("cs_Sigma");
  if (!info) return nullptr;
  holdLabel(info);
  CSint* sum = newArraySum(info, const_cast<CSint**>(terms), n);
  unrefLabel(info);
  return sum;
}

extern "C" CSint* cs_VAdd(int n, ...) {
  if (n < 0) return refused(nullptr, "cs_VAdd: argument 1 is negative");
  ConstraintInfo* info = makeLabel("cs_Vadd");
  if (!info) return nullptr;
  holdLabel(info);
  va_list args;
  va_start(args, n);
  CSint* sum = sumOfArguments(info, args, n);
  va_end(args);
  unrefLabel(info);
  return sum;
}

// x0 - (x1 + ... + x(n-1)). Without any argument there is nothing to
// subtract from, and the result is the constant 0; with one or two it is
// the pair-sum difference x0 - 0 or x0 - x1, which also carries holes.
extern "C" CSint* cs_VSub(int n, ...) {
  if (n < 0) return refused(nullptr, "cs_VSub: argument 1 is negative");
  if (n == 0) return cs_createCSint(0, 0);
  ConstraintInfo* info = makeLabel("cs_VSub");
  if (!info) return nullptr;
  holdLabel(info);
  va_list args;
  va_start(args, n);
  CSint* difference;
  if (n >= 3) {
    difference = differenceOfArguments(info, args, n);
  } else {
    CSint* first = va_arg(args, CSint*);
    CSint* rest = first ? sumOfArguments(info, args, n - 1)
                        : refused<CSint*>(nullptr, "cs_VSub: argument 2 is NULL");
    difference = rest ? newDifference(info, first, rest) : nullptr;
  }
  va_end(args);
  unrefLabel(info);
  return difference;
}

extern "C" CSint* cs_ScalProd(CSint* const* terms, const int* coefficients, int n) {
  if (!variablesGiven(terms, n)) return nullptr;
  if (n > 0 && !coefficients) return refused(nullptr, "cs_ScalProd: argument 2 is NULL");
  if (n == 0) return cs_createCSint(0, 0);
  ConstraintInfo* info = makeLabel("cs_ScalProd");
  if (!info) return nullptr;
  holdLabel(info);
  CSint* sum = newScalarProduct(info, const_cast<CSint**>(terms),
                                const_cast<int*>(coefficients), n);
  unrefLabel(info);
  return sum;
}

extern "C" CSint* cs_VScalProd(int n, ...) {
  if (n < 0) return refused(nullptr, "cs_VScalProd: argument 1 is negative");
  if (n == 0) return cs_createCSint(0, 0);
  va_list args;
  va_start(args, n);
  ArgumentBlock* block = copyArguments(args, n, true);
  va_end(args);
  if (!block) return nullptr;
  CSint* sum = nullptr;
  // A null variable among the arguments: nothing is posted.
  ConstraintInfo* info = variablesGiven(blockTerms(block), n)
                             ? makeLabel("cs_VScalProd")
                             : nullptr;
  if (info) {
    holdLabel(info);
    sum = newScalarProduct(info, blockTerms(block),
                           blockCoefficients(block, n), n, block);
    unrefLabel(info);
  }
  letGo(block);
  return sum;
}
