// Multiplication and division: cs_Mul defines z = x * y, cs_Div the exact
// quotient z with x = z * y; cs_VMul and cs_VDiv chain them over an
// argument list. Both post the product constraint product = a * b, kept
// consistent on the bounds; a factor loses 0 when the product cannot be 0,
// and holes are never read or made. A product is exact: a product of
// 32-bit values that leaves the 32-bit range is no value of the product
// variable, so the factors lose the values whose every product overflows.
// By a divisor of 0 only a dividend of 0 has quotients (all of them).
//
// Bounds are computed in 64 bits, where every product of two 32-bit values
// fits; corner products and quotient bounds (whose one value outside 32
// bits is 2^31, from -2^31 / -1) are only ever compared with 32-bit bounds,
// never stored.
#include <algorithm>
#include <cstdarg>

#include "constraints/pairsum.h"
#include "core/contract.h"

namespace tarn {
namespace {

// The data of a product constraint. Invariant kept on the bounds:
// product = a * b. Any two fields may be the same variable.
struct Product {
  CSint* product;  // the variable equal to the product
  CSint* a;        // first factor
  CSint* b;        // second factor
  CSint* hidden;   // the inner step of a chain this posting created, which
                   // only the chain's constraints narrow; or null
};

Product* productOf(Attachment* at) { return static_cast<Product*>(at->constraint->data); }

struct Bounds {
  int64_t lo;  // smallest value
  int64_t hi;  // largest value
};

// [smallest, largest] of the four exact products of the bounds.
Bounds cornerProducts(const CSint* x, const CSint* y) {
  int64_t c[] = {int64_t{x->min} * y->min, int64_t{x->min} * y->max,
                 int64_t{x->max} * y->min, int64_t{x->max} * y->max};
  return {*std::min_element(c, c + 4), *std::max_element(c, c + 4)};
}

// A variable over v's bounds at creation, for the bounds arithmetic only.
CSint initialBounds(const CSint* v) {
  CSint w = *v;
  w.min = v->initialMin;
  w.max = v->initialMax;
  return w;
}

// Both bounds >= 1 or both <= -1; holes are not looked at.
bool excludesZero(const CSint* v) { return v->min >= 1 || v->max <= -1; }

// p / q rounded toward +infinity and toward -infinity (q != 0).
int64_t ceilQuotient(int64_t p, int64_t q) {
  int64_t t = p / q;
  return (p % q != 0 && (p >= 0) == (q >= 0)) ? t + 1 : t;
}
int64_t floorQuotient(int64_t p, int64_t q) {
  int64_t t = p / q;
  return (p % q != 0 && (p >= 0) != (q >= 0)) ? t - 1 : t;
}

// Bounds of every q with q * d = n for some n and d within their bounds (d
// excludes 0); lo > hi when there is none.
Bounds divBounds(const CSint* n, const CSint* d) {
  int64_t ps[] = {n->min, n->min, n->max, n->max};
  int64_t qs[] = {d->min, d->max, d->min, d->max};
  Bounds b = {INT64_MAX, INT64_MIN};
  for (int i = 0; i < 4; i++) {
    b.lo = std::min(b.lo, ceilQuotient(ps[i], qs[i]));
    b.hi = std::max(b.hi, floorQuotient(ps[i], qs[i]));
  }
  return b;
}

// narrowMin then narrowMax with bounds computed in 64 bits: nothing when a
// bound does not tighten, false when it crosses the opposite one.
bool narrowTo(CSint* v, Bounds b) {
  if (b.lo > v->max || b.hi < v->min) return false;
  if (b.lo > v->min && !narrowMin(v, static_cast<int32_t>(b.lo))) return false;
  return b.hi >= v->max || narrowMax(v, static_cast<int32_t>(b.hi));
}

// --- the product rule -------------------------------------------------------------

// A factor whose bound is 0 loses it while the product cannot be 0.
bool zeroRule(const Product* p) {
  if (p->product->min <= 0 && p->product->max >= 0) return true;
  CSint* factors[] = {p->a, p->b};
  for (CSint* f : factors) {
    if (f->min == 0 && f->max >= 1 && !narrowMin(f, 1)) return false;
    if (f->max == 0 && f->min < 0 && !narrowMax(f, -1)) return false;
  }
  return true;
}

// other = product / known, when known excludes 0.
bool quotientRule(const Product* p, const CSint* known, CSint* other) {
  return !excludesZero(known) || narrowTo(other, divBounds(p->product, known));
}

// Every bound event of product, a or b. The role of v is found by identity
// in the order a, b, product.
bool productRule(CSint* v, Attachment* at, int32_t, int32_t) {
  const Product* p = productOf(at);
  if (!zeroRule(p)) return false;
  if (v == p->a)
    return narrowTo(p->product, cornerProducts(p->a, p->b)) && quotientRule(p, p->a, p->b);
  if (v == p->b)
    return narrowTo(p->product, cornerProducts(p->a, p->b)) && quotientRule(p, p->b, p->a);
  return quotientRule(p, p->a, p->b) && quotientRule(p, p->b, p->a);
}

constexpr HandlerTable kProductTable = {productRule, productRule, productRule,
                                        productRule, productRule, noopHandler};

// The first filtering: the rule as for events of both factors, so that the
// product lies within the corner products, which no event may ever ask for
// (a divisor fixed to 0 at creation), and each factor within the quotients
// (a product cut to 32 bits). Also run again on restored domains, whose
// bounds no event reported; the record derives nothing from domains.
bool firstFiltering(Constraint* c) {
  const Product* p = static_cast<Product*>(c->data);
  Attachment at = {c, nullptr, c->table, -1, c->flags};
  return productRule(p->a, &at, 0, 0) && productRule(p->b, &at, 0, 0);
}

// An inner step of a chain was narrowed from domains a restore may have
// widened, and whatever the chain's ends allow it is worked out again by
// the refiltering: its domain is reset to its range at creation, wide
// enough for any domains of the operands.
void rebuild(Constraint* c) {
  CSint* v = static_cast<Product*>(c->data)->hidden;
  if (v) resetDomain(v, v->initialMin, v->initialMax);
}

constexpr RefreshTable kRefresh = {rebuild, firstFiltering};

// --- posting ------------------------------------------------------------------------

// Posts the record under info (held by the caller), attached to z, then x,
// then y, and runs the first filtering. False on memory exhaustion or when
// that filtering fails; attachments made stay until undone.
bool postProduct(ConstraintInfo* info, const Product& contents, CSint* z, CSint* x, CSint* y) {
  Product* record = allocateRecord<Product>();
  if (!record) return false;
  *record = contents;
  Constraint* c = newConstraint(info, &kProductTable, record, nullptr);
  if (!c || !attachConstraint(c, z, -1) || !attachConstraint(c, x, -1) ||
      !attachConstraint(c, y, -1))
    return false;
  setRefresh(c, &kRefresh);
  return posted(firstFiltering(c));
}

// z = x * y, over the exact products that fit 32 bits; posted even when z
// is fixed. An inner step of a chain (hidden) is created over the products
// of the operands' ranges at creation. Null on memory exhaustion or when
// the filtering fails, and null after raising CS_ERR_OVERFLOW when no
// product fits 32 bits.
CSint* newProduct(ConstraintInfo* info, CSint* x, CSint* y, bool hidden) {
  CSint ix = initialBounds(x), iy = initialBounds(y);
  Bounds b = hidden ? cornerProducts(&ix, &iy) : cornerProducts(x, y);
  if (b.lo > INT32_MAX || b.hi < INT32_MIN) {
    raiseError(CS_ERR_OVERFLOW, nullptr);
    return nullptr;
  }
  CSint* z = cs_createCSint(static_cast<int32_t>(std::max<int64_t>(b.lo, INT32_MIN)),
                            static_cast<int32_t>(std::min<int64_t>(b.hi, INT32_MAX)));
  if (!z) return nullptr;
  return postProduct(info, Product{z, x, y, hidden ? z : nullptr}, z, x, y) ? z : nullptr;
}

// z with x = z * y. Over the whole 32-bit range when y's bounds admit 0;
// null, with no error code, when no 32-bit quotient fits the bounds or
// the filtering fails (x cannot be 0 while y is), and on memory
// exhaustion. An inner step of a chain (hidden) is created from the
// operands' ranges at creation.
CSint* newQuotient(ConstraintInfo* info, CSint* x, CSint* y, bool hidden) {
  CSint ix = initialBounds(x), iy = initialBounds(y);
  const CSint* dividend = hidden ? &ix : x;
  const CSint* divisor = hidden ? &iy : y;
  Bounds b = {INT32_MIN, INT32_MAX};
  if (excludesZero(divisor)) {
    b = divBounds(dividend, divisor);
    // 2^31 (from -2^31 / -1) is the one quotient with no 32-bit value.
    if (b.lo > b.hi || b.lo > INT32_MAX) return nullptr;
    b.hi = std::min<int64_t>(b.hi, INT32_MAX);
  }
  CSint* z = cs_createCSint(static_cast<int32_t>(b.lo), static_cast<int32_t>(b.hi));
  if (!z) return nullptr;
  return postProduct(info, Product{x, z, y, hidden ? z : nullptr}, z, x, y) ? z : nullptr;
}

using Builder = CSint* (*)(ConstraintInfo*, CSint*, CSint*, bool);

CSint* postPair(const char* kindName, Builder build, CSint* x, CSint* y) {
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return nullptr;
  holdLabel(info);
  CSint* z = build(info, x, y, false);
  unrefLabel(info);
  return z;
}

// r = x0, then r = build(r, xi) for i = 1 .. n - 1, all under one label; the
// first null ends the chain. Every step but the last is hidden: only the
// chain reads it.
CSint* postChain(const char* kindName, Builder build, int n, va_list args) {
  if (n < 1) return nullptr;
  va_list scan;
  va_copy(scan, args);
  bool anyNull = false;
  for (int i = 0; i < n; i++) anyNull = !va_arg(scan, CSint*) || anyNull;
  va_end(scan);
  if (anyNull) return nullptr;
  ConstraintInfo* info = makeLabel(kindName);
  if (!info) return nullptr;
  holdLabel(info);
  CSint* r = va_arg(args, CSint*);
  for (int i = 1; i < n && r; i++) r = build(info, r, va_arg(args, CSint*), i < n - 1);
  unrefLabel(info);
  return r;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" CSint* cs_Mul(CSint* x, CSint* y) { return postPair("cs_Mul", newProduct, x, y); }

extern "C" CSint* cs_Div(CSint* x, CSint* y) { return postPair("cs_Div", newQuotient, x, y); }

extern "C" CSint* cs_VMul(int n, ...) {
  va_list args;
  va_start(args, n);
  CSint* r = postChain("cs_VMul", newProduct, n, args);
  va_end(args);
  return r;
}

extern "C" CSint* cs_VDiv(int n, ...) {
  va_list args;
  va_start(args, n);
  CSint* r = postChain("cs_VDiv", newQuotient, n, args);
  va_end(args);
  return r;
}
