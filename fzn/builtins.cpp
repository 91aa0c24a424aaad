// Each FlatZinc builtin mapped to Tarn's constraints: a native constraint
// where there is one, a short decomposition over them otherwise. Booleans
// are 0..1 variables throughout.
#include "builtins.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <unordered_map>

namespace fzn {
namespace {

// Any operator other than "eq", "ne" and "le" is taken as "lt". The operands are 64-bit because
// linear passes right-hand sides that may not fit in 32 bits.
bool holds(const std::string& op, int64_t a, int64_t b) {
  if (op == "eq") return a == b;
  if (op == "ne") return a != b;
  if (op == "le") return a <= b;
  return a < b;
}

// Whether every scalar in v (v itself, or each element of an array) is of
// the type wanted.
bool typed(const Value& v, bool wantBool) {
  if (v.kind == Value::Array)
    return std::all_of(v.items.begin(), v.items.end(), [&](const Value& item) { return typed(item, wantBool); });
  return v.kind == Value::Set || v.isBool == wantBool;
}

__extension__ using Wide = __int128;

// What the bounds of sum(coeffs[i] * xs[i]) decide about `sum op c`: 1 when
// every value satisfies it, 0 when none does, -1 when undecided. Computed
// without overflow, so that a sum whose 32-bit variable could not exist is
// still decided.
int byBounds(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, const std::string& op, int64_t c) {
  Wide lo = 0, hi = 0;
  for (size_t i = 0; i < xs.size() && i < coeffs.size(); i++) {
    Wide a = Wide{coeffs[i]} * cs_getMin(xs[i]), b = Wide{coeffs[i]} * cs_getMax(xs[i]);
    lo += std::min(a, b);
    hi += std::max(a, b);
  }
  if (op == "eq" || op == "ne") {
    if (lo == hi && lo == c) return op == "eq";
    if (c < lo || c > hi) return op == "ne";
  } else {
    Wide strict = op == "lt" ? 1 : 0;
    if (hi + strict <= c) return 1;
    if (lo + strict > c) return 0;
  }
  return -1;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// It never returns, which lets var end in a call to it without a return statement.
void Poster::error(const std::string& message) const { throw ModelError(line_, message); }

// The rules index their arguments without a bounds test, so the count given in the rule table must
// cover the highest index a rule uses.
void Poster::arity(const Args& args, size_t n, const std::string& name) const {
  if (args.size() != n) error(name + " expects " + std::to_string(n) + " arguments");
}

// A null variable is a failed posting unless the error code says otherwise.
CSint* Poster::check(CSint* v) {
  if (v) return v;
  if (cs_getErr() == CS_ERR_NO_MEM) error("out of memory");
  if (cs_getErr() == CS_ERR_OVERFLOW) error("a sum leaves the 32-bit range");
  throw Inconsistent{};
}

// A constant becomes a variable through CSINT, so one array can mix constants and variables.
CSint* Poster::var(const Value& v) {
  if (v.kind == Value::Var) return v.var;
  if (v.kind == Value::Int) return check(CSINT(v.value));
  error("expected an integer or Boolean variable");
}

// Only a literal integer passes; a variable is refused even when its domain holds a single value.
int32_t Poster::par(const Value& v) const {
  if (v.kind != Value::Int) error("expected a constant");
  return v.value;
}

// The list is built inside the model because Tarn receives data() pointers into it. Rules such as
// tarn_cumulative hold several of these references while further lists are added, so keptVars_
// needs a container whose elements stay in place as it grows.
std::vector<CSint*>& Poster::vars(const Value& v) {
  if (v.kind != Value::Array) error("expected an array of variables");
  std::vector<CSint*>& list = model_.keptVars_.emplace_back();
  for (const Value& item : v.items) list.push_back(var(item));
  return list;
}

// Ownership is as in vars. Each item goes through par, so one variable in the array raises an
// error.
std::vector<int>& Poster::ints(const Value& v) {
  if (v.kind != Value::Array) error("expected an array of constants");
  std::vector<int>& list = model_.keptInts_.emplace_back();
  for (const Value& item : v.items) list.push_back(par(item));
  return list;
}

// Two constants are decided at once with no constraint posted; otherwise the form of the
// constraint depends on which operand is constant. False means that the relation cannot hold.
bool Poster::relate(const std::string& op, const Value& a, const Value& b) {
  if (isConst(a) && isConst(b)) return holds(op, a.value, b.value);
  if (isConst(b)) {
    CSint* x = var(a);
    int k = b.value;
    if (op == "eq") return cs_EQ(x, k);
    if (op == "ne") return cs_NEQ(x, k);
    if (op == "le") return cs_LE(x, k);
    return cs_LT(x, k);
  }
  // With the constant on the left the relation is turned round to put the variable first: 5 <= y
  // is posted as y >= 5, and 5 < y as y > 5.
  if (isConst(a)) {
    CSint* y = var(b);
    int k = a.value;
    if (op == "eq") return cs_EQ(y, k);
    if (op == "ne") return cs_NEQ(y, k);
    if (op == "le") return cs_GE(y, k);
    return cs_GT(y, k);
  }
  CSint* x = var(a);
  CSint* y = var(b);
  if (op == "eq") return cs_Eq(x, y);
  if (op == "ne") return cs_Neq(x, y);
  if (op == "le") return cs_Le(x, y);
  return cs_Lt(x, y);
}

// Splits the cases as relate does, but returns the truth of the relation as a 0..1 variable
// instead of imposing it. The caller still has to tie that variable to the result argument, which
// the rules do through equal.
CSint* Poster::reify(const std::string& op, const Value& a, const Value& b) {
  if (isConst(a) && isConst(b)) return check(CSINT(holds(op, a.value, b.value)));
  if (isConst(b)) {
    CSint* x = var(a);
    int k = b.value;
    if (op == "eq") return check(cs_ReifEQ(x, k));
    if (op == "ne") return check(cs_ReifNEQ(x, k));
    if (op == "le") return check(cs_ReifLE(x, k));
    return check(cs_ReifLT(x, k));
  }
  if (isConst(a)) {
    CSint* y = var(b);
    int k = a.value;
    if (op == "eq") return check(cs_ReifEQ(y, k));
    if (op == "ne") return check(cs_ReifNEQ(y, k));
    if (op == "le") return check(cs_ReifGE(y, k));
    return check(cs_ReifGT(y, k));
  }
  CSint* x = var(a);
  CSint* y = var(b);
  if (op == "eq") return check(cs_ReifEq(x, y));
  if (op == "ne") return check(cs_ReifNeq(x, y));
  if (op == "le") return check(cs_ReifLe(x, y));
  return check(cs_ReifLt(x, y));
}

// x != y between two variables, posted with the others once the model is
// read (postDisequalities); a variable different from itself fails now.
bool Poster::differ(CSint* x, CSint* y) {
  if (x == y) return false;
  model_.disequalities_.push_back({x, y});
  return true;
}

// Rules that compute an expression finish here. Wrapping v in a Value lets relate choose between
// fixing it to a constant and equating two variables.
bool Poster::equal(CSint* v, const Value& r) {
  Value left;
  left.kind = Value::Var;
  left.var = v;
  return relate("eq", left, r);
}

// The terms of sum(coeffs[i] * xs[i]) that are free, with their
// coefficients; the fixed ones are folded into constant.
void Poster::freeTerms(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, std::vector<int>& keptCoeffs,
                       std::vector<CSint*>& keptVars, int64_t& constant) {
  if (coeffs.size() != xs.size()) error("coefficients and variables differ in number");
  for (size_t i = 0; i < xs.size(); i++) {
    if (coeffs[i] == 0) continue;
    if (cs_isFree(xs[i])) {
      keptVars.push_back(xs[i]);
      keptCoeffs.push_back(coeffs[i]);
    } else {
      constant += int64_t{coeffs[i]} * cs_getValue(xs[i]);
    }
  }
}

// The weighted sum of the terms with a non-zero coefficient, or null when
// there is none; fixed terms are folded into constant.
CSint* Poster::sum(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, int64_t& constant) {
  std::vector<CSint*>& keptVars = model_.keptVars_.emplace_back();
  std::vector<int>& keptCoeffs = model_.keptInts_.emplace_back();
  freeTerms(coeffs, xs, keptCoeffs, keptVars, constant);
  if (keptVars.empty()) return nullptr;
  if (keptVars.size() == 1 && keptCoeffs[0] == 1) return keptVars[0];
  return check(cs_ScalProd(keptVars.data(), keptCoeffs.data(), static_cast<int>(keptVars.size())));
}

// y + k, made once for each variable and offset and shared by every
// relation that compares it: a pair sum that carries every removed value
// over. Null when a value of y would have an image beyond 32 bits, which
// the pair sum would drop from y although it may belong to a solution.
CSint* Poster::shifted(CSint* y, int64_t k) {
  if (k == 0) return y;
  if (cs_getMin(y) + k < INT_MIN || cs_getMax(y) + k > INT_MAX) return nullptr;
  CSint*& image = model_.shifts_[y][k];
  if (!image) image = check(cs_Add(y, check(CSINT(static_cast<int>(k)))));
  return image;
}

// a*x + b*y = c with two free terms of coefficient 1 or -1 is x = a*c - a*b*y:
// the two sides x and y + k (a and b of opposite signs) or k - y, each a
// pair sum that carries every removed value over. x = y + k is posted as
// x + j = y + (k + j) when both shifts exist already, so that a variable
// compared with many others at matching offsets (the diagonals of a
// placement problem) has one image an offset. False when the terms are not
// of that form or an image would leave 32 bits.
bool Poster::asPair(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, int64_t c, CSint*& left,
                    CSint*& right) {
  std::vector<int> a;
  std::vector<CSint*> v;
  int64_t constant = 0;
  freeTerms(coeffs, xs, a, v, constant);
  if (v.size() != 2 || std::abs(a[0]) != 1 || std::abs(a[1]) != 1) return false;
  int64_t k = a[0] * (c - constant);
  left = v[0];
  if (a[0] == a[1]) {
    if (k - cs_getMax(v[1]) < INT_MIN || k - cs_getMin(v[1]) > INT_MAX) return false;
    right = check(cs_Sub(check(CSINT(static_cast<int>(k))), v[1]));
    return true;
  }
  auto shifts = model_.shifts_.find(v[0]);
  if (shifts != model_.shifts_.end()) {
    std::map<int64_t, CSint*>& partners = model_.shifts_[v[1]];
    for (auto& [j, image] : shifts->second) {
      auto partner = partners.find(k + j);
      if (partner == partners.end()) continue;
      left = image;
      right = partner->second;
      return true;
    }
  }
  right = shifted(v[1], k);
  return right != nullptr;
}

// A relation the bounds leave open and whose constant lies beyond 32 bits
// would need a sum beyond 32 bits: refused rather than cut.
bool Poster::linear(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, const std::string& op,
                    int64_t c) {
  if (int decided = byBounds(coeffs, xs, op, c); decided >= 0) return decided;
  CSint *x, *image;
  if ((op == "eq" || op == "ne") && asPair(coeffs, xs, c, x, image))
    return op == "eq" ? cs_Eq(x, image) : differ(x, image);
  int64_t constant = 0;
  CSint* s = sum(coeffs, xs, constant);
  int64_t rhs = c - constant;
  if (!s) return holds(op, 0, rhs);
  if (rhs < INT_MIN || rhs > INT_MAX) error("a sum leaves the 32-bit range");
  Value left, right;
  left.kind = Value::Var;
  left.var = s;
  right.value = static_cast<int32_t>(rhs);
  return relate(op, left, right);
}

CSint* Poster::linearReif(const std::vector<int>& coeffs, const std::vector<CSint*>& xs, const std::string& op,
                          int64_t c) {
  if (int decided = byBounds(coeffs, xs, op, c); decided >= 0) return check(CSINT(decided));
  CSint *x, *image;
  if ((op == "eq" || op == "ne") && asPair(coeffs, xs, c, x, image))
    return check(op == "eq" ? cs_ReifEq(x, image) : cs_ReifNeq(x, image));
  int64_t constant = 0;
  CSint* s = sum(coeffs, xs, constant);
  int64_t rhs = c - constant;
  if (!s) return check(CSINT(holds(op, 0, rhs)));
  if (rhs < INT_MIN || rhs > INT_MAX) error("a sum leaves the 32-bit range");
  Value left, right;
  left.kind = Value::Var;
  left.var = s;
  right.value = static_cast<int32_t>(rhs);
  return reify(op, left, right);
}

// Truncating division and its remainder: x = y * q + r with |r| < |y| and r
// of x's sign (or 0), y never 0.
bool Poster::divMod(const Args& args, bool wantQuotient) {
  CSint* x = var(args[0]);
  CSint* y = var(args[1]);
  if (!cs_NEQ(y, 0)) return false;
  int64_t yReach = std::max<int64_t>(-int64_t{cs_getMin(y)}, cs_getMax(y));
  // No 32-bit quotient is as large as 2^31, the reach of x = -2^31.
  int64_t xReach = std::min<int64_t>(std::max<int64_t>(-int64_t{cs_getMin(x)}, cs_getMax(x)), INT_MAX);
  CSint* q = wantQuotient ? var(args[2])
                          : check(cs_createCSint(static_cast<int>(-xReach), static_cast<int>(xReach)));
  CSint* r = wantQuotient ? check(cs_createCSint(static_cast<int>(1 - yReach), static_cast<int>(yReach - 1)))
                          : var(args[2]);
  CSint* product = check(cs_Mul(y, q));
  if (!linear({1, 1, -1}, {product, r, x}, "eq", 0)) return false;
  if (!cs_Lt(check(cs_Abs(r)), check(cs_Abs(y)))) return false;
  // A positive remainder needs a positive dividend, a negative one a
  // negative dividend; compared through reifications, as a product of the
  // two could leave 32 bits.
  return cs_Le(check(cs_ReifGT(r, 0)), check(cs_ReifGT(x, 0))) &&
         cs_Le(check(cs_ReifLT(r, 0)), check(cs_ReifLT(x, 0))) && divisionBounds(x, y, q);
}

// As q*y and r share x's sign, |x| = |q| |y| + |r|: so |q| |y| <= |x| <
// (|q| + 1) |y|, which ties the magnitudes of the three directly, where the
// remainder alone ties them only through products whose operands move
// apart (a fixed quotient then bounds the divisor exactly, and a fixed
// divisor the quotient). Implied, so left out where a product or an
// absolute value could leave 32 bits: -2^31 anywhere, or |x| + |y| beyond
// 2^31 - 1, which bounds (|q| + 1) |y| in every solution.
bool Poster::divisionBounds(CSint* x, CSint* y, CSint* q) {
  for (CSint* v : {x, y, q})
    if (cs_getMin(v) == INT_MIN) return true;
  int64_t xReach = std::max(-int64_t{cs_getMin(x)}, int64_t{cs_getMax(x)});
  int64_t yReach = std::max(-int64_t{cs_getMin(y)}, int64_t{cs_getMax(y)});
  if (xReach + yReach > INT_MAX) return true;
  CSint* ax = check(cs_Abs(x));
  CSint* ay = check(cs_Abs(y));
  CSint* aq = check(cs_Abs(q));
  return cs_Le(check(cs_Mul(aq, ay)), ax) && cs_Lt(ax, check(cs_Mul(check(cs_Add(aq, check(CSINT(1)))), ay)));
}

// z = x^y through a table indexed by both operands when y is a variable.
bool Poster::power(const Args& args) {
  CSint* x = var(args[0]);
  CSint* z = var(args[2]);
  // This is the span from minimum to maximum, so holes in the domain get table rows as well.
  int64_t xs = int64_t{cs_getMax(x)} - cs_getMin(x) + 1;
  CSint* y = var(args[1]);
  int64_t ys = int64_t{cs_getMax(y)} - cs_getMin(y) + 1;
  if (xs * ys > 1000000) error("int_pow over domains this wide is not supported");
  std::vector<int>& table = model_.keptInts_.emplace_back(static_cast<size_t>(xs * ys), 0);
  std::vector<int> invalid;
  for (int64_t i = 0; i < xs; i++) {
    for (int64_t j = 0; j < ys; j++) {
      int64_t base = cs_getMin(x) + i, exponent = cs_getMin(y) + j, value = 1;
      // A negative exponent has an integer result only for bases 1 and -1, where the sign of the
      // exponent makes no difference; the loop therefore runs over its absolute value. Exponent 0
      // gives 1 for any base, 0 included.
      bool ok = exponent >= 0 || base == 1 || base == -1;
      for (int64_t e = 0; ok && e < (exponent < 0 ? -exponent : exponent); e++) {
        value *= base;
        // Testing after each factor keeps value within 32 bits before the next multiplication, so
        // the 64-bit product cannot overflow.
        ok = value >= INT_MIN && value <= INT_MAX;
      }
      // An invalid pair keeps the table's initial 0, which would read as a genuine result, so its
      // position is recorded and excluded below.
      if (ok) table[i * ys + j] = static_cast<int>(value);
      else invalid.push_back(static_cast<int>(i * ys + j));
    }
  }
  std::vector<int>& coeffs = model_.keptInts_.emplace_back(std::vector<int>{static_cast<int>(ys), 1});
  std::vector<CSint*>& operands = model_.keptVars_.emplace_back(std::vector<CSint*>{x, y});
  // The table is laid out row by row, one row per value of x. With x in 2..3 and y in 0..2, ys is
  // 3 and offset is 6; x = 3, y = 1 gives 3 * 3 + 1 - 6 = 4, the entry that holds 3.
  CSint* index = check(cs_ScalProd(operands.data(), coeffs.data(), 2));
  int64_t offset = int64_t{cs_getMin(x)} * ys + cs_getMin(y);
  CSint* position = check(cs_Add(index, check(CSINT(static_cast<int>(-offset)))));
  for (int k : invalid)
    if (!cs_NEQ(position, k)) return false;
  CSint* result = cs_Element(position, table.data(), static_cast<int>(table.size()));
  return result && cs_Eq(result, z);
}

bool Poster::setIn(const Value& x, const Value& s) {
  if (s.kind != Value::Set) error("expected a set of integers");
  if (isConst(x)) {
    if (s.isRange) return x.value >= s.lo && x.value <= s.hi;
    // The search needs s.values in ascending order.
    return std::binary_search(s.values.begin(), s.values.end(), x.value);
  }
  CSint* v = var(x);
  if (s.isRange) return cs_GE(v, s.lo) && cs_LE(v, s.hi);
  std::vector<int> values(s.values.begin(), s.values.end());
  return cs_InArray(v, values.data(), static_cast<int>(values.size()));
}

CSint* Poster::setInReif(const Value& x, const Value& s) {
  if (s.kind != Value::Set) error("expected a set of integers");
  CSint* v = var(x);
  if (s.isRange) {
    CSint* low = check(cs_ReifGE(v, s.lo));
    CSint* high = check(cs_ReifLE(v, s.hi));
    CSint* both = check(cs_createCSint(0, 1));
    // The first two constraints force both to 0 when either bound fails, and the third forces it
    // to 1 when both hold: 1 + 1 - both <= 1. Null tells the caller that the store is
    // inconsistent.
    if (!cs_Le(both, low) || !cs_Le(both, high) || !linear({1, 1, -1}, {low, high, both}, "le", 1))
      return nullptr;
    return both;
  }
  std::vector<CSint*> members;
  // With distinct set values v can equal at most one of them, so the sum of these 0..1 variables
  // is itself the membership value: for {2, 5} and v = 5 it is 0 + 1.
  for (int32_t value : s.values) members.push_back(check(cs_ReifEQ(v, value)));
  int64_t constant = 0;
  CSint* count = sum(std::vector<int>(members.size(), 1), members, constant);
  // Comparisons that are already fixed were folded into constant by sum, so it is either the whole
  // answer or must be added back to count.
  if (!count) return check(CSINT(static_cast<int>(constant)));
  if (constant == 0) return count;
  return check(cs_Add(count, check(CSINT(static_cast<int>(constant)))));
}

// x[b] = c with b counted from 1.
bool Poster::element(const Args& args, bool variables) {
  if (args[1].kind != Value::Array || args[1].items.empty()) error("element needs a non-empty array");
  if (isConst(args[0])) {
    int32_t b = args[0].value;
    if (b < 1 || b > static_cast<int64_t>(args[1].items.size())) return false;
    return relate("eq", args[1].items[b - 1], args[2]);
  }
  CSint* index = check(cs_Add(var(args[0]), check(CSINT(-1))));
  CSint* result;
  if (variables) {
    std::vector<CSint*>& list = vars(args[1]);
    if (valueSpan(list) > kMaxElementSpan) return wideElement(index, list, var(args[2]));
    result = cs_VarElement(index, list.data(), static_cast<int>(list.size()));
  } else {
    std::vector<int>& list = ints(args[1]);
    result = cs_Element(index, list.data(), static_cast<int>(list.size()));
  }
  if (!result && cs_getErr() == CS_ERR_NO_MEM) error("out of memory");
  return result && equal(result, args[2]);
}

// The values from the smallest minimum to the largest maximum of vs.
int64_t Poster::valueSpan(const std::vector<CSint*>& vs) {
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (CSint* v : vs) {
    lo = std::min<int64_t>(lo, cs_getMin(v));
    hi = std::max<int64_t>(hi, cs_getMax(v));
  }
  return hi - lo + 1;
}

// result = list[index] as one implication a candidate, for candidates
// spread too widely for the element constraint, which keeps a support for
// every value between the smallest and the largest: index = i makes
// result = list[i].
bool Poster::wideElement(CSint* index, const std::vector<CSint*>& list, CSint* result) {
  if (!cs_GE(index, 0) || !cs_LT(index, static_cast<int>(list.size()))) return false;
  for (size_t i = 0; i < list.size(); i++)
    if (!cs_Le(check(cs_ReifEQ(index, static_cast<int>(i))), check(cs_ReifEq(result, list[i])))) return false;
  return true;
}

// The automaton's states 1..Q become 0..Q-1 (0, its failure state, no
// transition); symbol 0 is added with no transition so that the values of
// the variables are the symbols 1..S as they stand.
bool Poster::regular(const Args& args) {
  std::vector<CSint*>& xs = vars(args[0]);
  int32_t states = par(args[1]), symbols = par(args[2]);
  std::vector<int>& d = ints(args[3]);
  int32_t start = par(args[4]);
  const Value& finals = args[5];
  // The product is taken in 64 bits so that large counts cannot wrap and match the table size by
  // accident.
  if (states < 1 || symbols < 1 || static_cast<int64_t>(d.size()) != int64_t{states} * symbols)
    error("malformed automaton");
  std::vector<int>& table = model_.keptInts_.emplace_back();
  for (int32_t q = 0; q < states; q++) {
    // Each row starts with the column for symbol 0. With 2 states, 2 symbols and d = [1, 2, 0, 2],
    // the rows become -1, 0, 1 and -1, -1, 1.
    table.push_back(-1);
    for (int32_t a = 0; a < symbols; a++) table.push_back(d[q * symbols + a] - 1);
  }
  std::vector<int>& accepting = model_.keptInts_.emplace_back();
  if (finals.kind != Value::Set) error("expected a set of final states");
  // Final states shift down by one like the transitions. The 64-bit counter lets a range that ends
  // at INT_MAX terminate.
  if (finals.isRange)
    for (int64_t f = finals.lo; f <= finals.hi; f++) accepting.push_back(static_cast<int>(f - 1));
  else
    for (int32_t f : finals.values) accepting.push_back(f - 1);
  if (accepting.empty()) return xs.empty();
  return cs_Regular(xs.data(), static_cast<int>(xs.size()), table.data(), states, symbols + 1, start - 1,
                    accepting.data(), static_cast<int>(accepting.size()));
}

// MiniZinc's cumulative leaves out every task whose duration or height
// cannot be positive, lets a task whose duration turns out negative run
// nowhere, and bounds the capacity from below by 0 as soon as there is one
// task. Tarn's resource wants all of these non-negative, so the capacity is
// narrowed first and a duration that may be negative is replaced by its
// positive part. A height that may be negative takes load away from the
// other tasks there, which no resource expresses: refused, as MiniZinc's
// own cumulative refuses it.
bool Poster::cumulative(const Args& args) {
  const Args& s = args[0].items;
  const Args& d = args[1].items;
  const Args& r = args[2].items;
  if (args[0].kind != Value::Array || args[1].kind != Value::Array || args[2].kind != Value::Array)
    error("cumulative expects three arrays");
  if (s.size() != d.size() || s.size() != r.size()) error("cumulative arrays differ in length");
  if (s.empty()) return true;
  CSint* capacity = var(args[3]);
  if (!cs_GE(capacity, 0)) return false;
  std::vector<CSint*>& starts = model_.keptVars_.emplace_back();
  std::vector<CSint*>& durations = model_.keptVars_.emplace_back();
  std::vector<CSint*>& heights = model_.keptVars_.emplace_back();
  for (size_t i = 0; i < s.size(); i++) {
    CSint* duration = var(d[i]);
    CSint* height = var(r[i]);
    if (cs_getMax(duration) <= 0 || cs_getMax(height) <= 0) continue;
    if (cs_getMin(height) < 0) error("cumulative: a task's height can be negative");
    starts.push_back(var(s[i]));
    durations.push_back(cs_getMin(duration) < 0 ? positivePart(duration) : duration);
    heights.push_back(height);
  }
  if (starts.empty()) return true;
  return cs_Cumulative(starts.data(), durations.data(), heights.data(), static_cast<int>(starts.size()),
                       capacity);
}

CSint* Poster::positivePart(CSint* v) {
  std::vector<CSint*>& pair = model_.keptVars_.emplace_back(std::vector<CSint*>{v, check(CSINT(0))});
  return check(cs_Max(pair.data(), 2));
}

// MiniZinc's disjunctive requires every duration to be non-negative; a task
// of duration 0 may lie anywhere, which Tarn's resource allows as well.
bool Poster::disjunctive(const Args& args) {
  std::vector<CSint*>& s = vars(args[0]);
  std::vector<CSint*>& d = vars(args[1]);
  if (s.size() != d.size()) error("disjunctive arrays differ in length");
  for (CSint* duration : d)
    if (!cs_GE(duration, 0)) return false;
  return s.empty() || cs_Disjunctive(s.data(), d.data(), static_cast<int>(s.size()));
}

// FlatZinc is typed, and Booleans are 0..1 variables here, so a mismatch
// would pass unnoticed: an int_ builtin takes integers (its reified form a
// Boolean last), a bool_ builtin other than the linear ones Booleans.
void Poster::checkTypes(const std::string& name, const Args& args) const {
  bool integers = startsWith(name, "int_");
  if (!integers && (!startsWith(name, "bool_") || startsWith(name, "bool_lin_"))) return;
  bool reified = name.size() > 5 && name.compare(name.size() - 5, 5, "_reif") == 0;
  for (size_t i = 0; i < args.size(); i++) {
    bool wantBool = !integers || (reified && i + 1 == args.size());
    if (!typed(args[i], wantBool))
      error(name + ": argument " + std::to_string(i + 1) + " must be " + (wantBool ? "Boolean" : "an integer"));
  }
}

bool Poster::post(const std::string& name, const Args& a) {
  using Rule = std::function<bool(Poster&, const Args&)>;
  static const std::unordered_map<std::string, std::pair<size_t, Rule>> rules = {
      {"int_eq", {2, [](Poster& p, const Args& a) { return p.relate("eq", a[0], a[1]); }}},
      {"int_ne", {2, [](Poster& p, const Args& a) {
         if (p.isConst(a[0]) || p.isConst(a[1])) return p.relate("ne", a[0], a[1]);
         return p.differ(p.var(a[0]), p.var(a[1]));
       }}},
      {"int_le", {2, [](Poster& p, const Args& a) { return p.relate("le", a[0], a[1]); }}},
      {"int_lt", {2, [](Poster& p, const Args& a) { return p.relate("lt", a[0], a[1]); }}},
      {"bool_eq", {2, [](Poster& p, const Args& a) { return p.relate("eq", a[0], a[1]); }}},
      {"bool_le", {2, [](Poster& p, const Args& a) { return p.relate("le", a[0], a[1]); }}},
      {"bool_lt", {2, [](Poster& p, const Args& a) { return p.relate("lt", a[0], a[1]); }}},
      {"bool_not", {2, [](Poster& p, const Args& a) { return p.relate("ne", a[0], a[1]); }}},
      {"bool2int", {2, [](Poster& p, const Args& a) { return p.relate("eq", a[0], a[1]); }}},
      {"int_eq_reif", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("eq", a[0], a[1]), a[2]); }}},
      {"int_ne_reif", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("ne", a[0], a[1]), a[2]); }}},
      {"int_le_reif", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("le", a[0], a[1]), a[2]); }}},
      {"int_lt_reif", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("lt", a[0], a[1]), a[2]); }}},
      {"bool_eq_reif", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("eq", a[0], a[1]), a[2]); }}},
      {"bool_le_reif", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("le", a[0], a[1]), a[2]); }}},
      {"bool_lt_reif", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("lt", a[0], a[1]), a[2]); }}},
      {"bool_xor", {3, [](Poster& p, const Args& a) { return p.equal(p.reify("ne", a[0], a[1]), a[2]); }}},
      {"int_lin_eq", {3, [](Poster& p, const Args& a) { return p.linear(p.ints(a[0]), p.vars(a[1]), "eq", p.par(a[2])); }}},
      {"int_lin_ne", {3, [](Poster& p, const Args& a) { return p.linear(p.ints(a[0]), p.vars(a[1]), "ne", p.par(a[2])); }}},
      {"int_lin_le", {3, [](Poster& p, const Args& a) { return p.linear(p.ints(a[0]), p.vars(a[1]), "le", p.par(a[2])); }}},
      {"bool_lin_le", {3, [](Poster& p, const Args& a) { return p.linear(p.ints(a[0]), p.vars(a[1]), "le", p.par(a[2])); }}},
      {"bool_lin_eq", {3, [](Poster& p, const Args& a) {
         std::vector<int> coeffs = p.ints(a[0]);
         std::vector<CSint*> xs = p.vars(a[1]);
         coeffs.push_back(-1);
         xs.push_back(p.var(a[2]));
         return p.linear(coeffs, xs, "eq", 0);
       }}},
      {"int_lin_eq_reif", {4, [](Poster& p, const Args& a) {
         return p.equal(p.linearReif(p.ints(a[0]), p.vars(a[1]), "eq", p.par(a[2])), a[3]);
       }}},
      {"int_lin_ne_reif", {4, [](Poster& p, const Args& a) {
         return p.equal(p.linearReif(p.ints(a[0]), p.vars(a[1]), "ne", p.par(a[2])), a[3]);
       }}},
      {"int_lin_le_reif", {4, [](Poster& p, const Args& a) {
         return p.equal(p.linearReif(p.ints(a[0]), p.vars(a[1]), "le", p.par(a[2])), a[3]);
       }}},
      {"int_plus", {3, [](Poster& p, const Args& a) {
         return p.linear({1, 1, -1}, {p.var(a[0]), p.var(a[1]), p.var(a[2])}, "eq", 0);
       }}},
      {"int_times", {3, [](Poster& p, const Args& a) {
         if (p.isConst(a[0])) return p.linear({a[0].value, -1}, {p.var(a[1]), p.var(a[2])}, "eq", 0);
         if (p.isConst(a[1])) return p.linear({a[1].value, -1}, {p.var(a[0]), p.var(a[2])}, "eq", 0);
         return p.equal(p.check(cs_Mul(p.var(a[0]), p.var(a[1]))), a[2]);
       }}},
      {"int_div", {3, [](Poster& p, const Args& a) { return p.divMod(a, true); }}},
      {"int_mod", {3, [](Poster& p, const Args& a) { return p.divMod(a, false); }}},
      {"int_pow", {3, [](Poster& p, const Args& a) { return p.power(a); }}},
      {"int_abs", {2, [](Poster& p, const Args& a) { return p.equal(p.check(cs_Abs(p.var(a[0]))), a[1]); }}},
      {"int_min", {3, [](Poster& p, const Args& a) {
         std::vector<CSint*>& pair = p.model_.keptVars_.emplace_back(std::vector<CSint*>{p.var(a[0]), p.var(a[1])});
         return p.equal(p.check(cs_Min(pair.data(), 2)), a[2]);
       }}},
      {"int_max", {3, [](Poster& p, const Args& a) {
         std::vector<CSint*>& pair = p.model_.keptVars_.emplace_back(std::vector<CSint*>{p.var(a[0]), p.var(a[1])});
         return p.equal(p.check(cs_Max(pair.data(), 2)), a[2]);
       }}},
      {"array_int_minimum", {2, [](Poster& p, const Args& a) {
         std::vector<CSint*>& xs = p.vars(a[1]);
         if (xs.empty()) p.error("array_int_minimum over an empty array");
         return p.equal(p.check(cs_Min(xs.data(), static_cast<int>(xs.size()))), a[0]);
       }}},
      {"array_int_maximum", {2, [](Poster& p, const Args& a) {
         std::vector<CSint*>& xs = p.vars(a[1]);
         if (xs.empty()) p.error("array_int_maximum over an empty array");
         return p.equal(p.check(cs_Max(xs.data(), static_cast<int>(xs.size()))), a[0]);
       }}},
      {"bool_and", {3, [](Poster& p, const Args& a) {
         CSint *x = p.var(a[0]), *y = p.var(a[1]), *r = p.var(a[2]);
         return cs_Le(r, x) && cs_Le(r, y) && p.linear({1, 1, -1}, {x, y, r}, "le", 1);
       }}},
      {"bool_or", {3, [](Poster& p, const Args& a) {
         CSint *x = p.var(a[0]), *y = p.var(a[1]), *r = p.var(a[2]);
         return cs_Le(x, r) && cs_Le(y, r) && p.linear({1, -1, -1}, {r, x, y}, "le", 0);
       }}},
      {"bool_clause", {2, [](Poster& p, const Args& a) {
         std::vector<CSint*> xs = p.vars(a[0]);
         std::vector<int> coeffs(xs.size(), -1);
         for (CSint* b : p.vars(a[1])) xs.push_back(b), coeffs.push_back(1);
         return p.linear(coeffs, xs, "le", static_cast<int64_t>(a[1].items.size()) - 1);
       }}},
      {"array_bool_and", {2, [](Poster& p, const Args& a) {
         std::vector<CSint*> xs = p.vars(a[0]);
         CSint* r = p.var(a[1]);
         for (CSint* x : xs)
           if (!cs_Le(r, x)) return false;
         std::vector<int> coeffs(xs.size(), 1);
         coeffs.push_back(-1);
         xs.push_back(r);
         return p.linear(coeffs, xs, "le", static_cast<int64_t>(coeffs.size()) - 2);
       }}},
      {"array_bool_or", {2, [](Poster& p, const Args& a) {
         std::vector<CSint*> xs = p.vars(a[0]);
         CSint* r = p.var(a[1]);
         for (CSint* x : xs)
           if (!cs_Le(x, r)) return false;
         std::vector<int> coeffs(xs.size(), -1);
         coeffs.push_back(1);
         xs.push_back(r);
         return p.linear(coeffs, xs, "le", 0);
       }}},
      {"array_bool_xor", {1, [](Poster& p, const Args& a) {
         std::vector<CSint*> xs = p.vars(a[0]);
         std::vector<int> coeffs(xs.size(), 1);
         xs.push_back(p.check(cs_createCSint(0, static_cast<int>(xs.size() / 2))));
         coeffs.push_back(-2);
         return p.linear(coeffs, xs, "eq", 1);
       }}},
      {"array_int_element", {3, [](Poster& p, const Args& a) { return p.element(a, false); }}},
      {"array_bool_element", {3, [](Poster& p, const Args& a) { return p.element(a, false); }}},
      {"array_var_int_element", {3, [](Poster& p, const Args& a) { return p.element(a, true); }}},
      {"array_var_bool_element", {3, [](Poster& p, const Args& a) { return p.element(a, true); }}},
      {"set_in", {2, [](Poster& p, const Args& a) { return p.setIn(a[0], a[1]); }}},
      {"set_in_reif", {3, [](Poster& p, const Args& a) {
         CSint* b = p.setInReif(a[0], a[1]);
         return b && p.equal(b, a[2]);
       }}},
      {"tarn_all_different", {1, [](Poster& p, const Args& a) {
         std::vector<CSint*>& xs = p.vars(a[0]);
         return xs.empty() || cs_AllNeq(xs.data(), static_cast<int>(xs.size()));
       }}},
      {"tarn_count_eq", {3, [](Poster& p, const Args& a) {
         std::vector<CSint*>& xs = p.vars(a[0]);
         if (xs.empty()) return p.relate("eq", a[2], Value{});
         return static_cast<bool>(cs_OccurConstraints(p.var(a[2]), p.par(a[1]), xs.data(), static_cast<int>(xs.size())));
       }}},
      {"tarn_cumulative", {4, [](Poster& p, const Args& a) { return p.cumulative(a); }}},
      {"tarn_disjunctive", {2, [](Poster& p, const Args& a) { return p.disjunctive(a); }}},
      {"tarn_regular", {6, [](Poster& p, const Args& a) { return p.regular(a); }}},
  };
  auto it = rules.find(name);
  if (it == rules.end()) {
    if (name == "bool_xor" && a.size() == 2) return relate("ne", a[0], a[1]);
    error("unknown constraint '" + name + "'");
  }
  if (name == "bool_xor" && a.size() == 2) return relate("ne", a[0], a[1]);
  arity(a, it->second.first, name);
  checkTypes(name, a);
  return it->second.second(*this, a);
}

}  // namespace fzn
