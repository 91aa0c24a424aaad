// The brute-force checker itself (it must catch faulty constraints), and its
// runs over the arithmetic constraints.
#include "constraints/bruteforce.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <climits>
#include <numeric>
#include <string>
#include <vector>

#include "core/domain.h"
#include "core/fixture.h"

namespace {

using bruteforce::Values;

// Adds nothing to the fixture; the separate suite name keeps the tests that expect the checker to
// report a failure apart from the runs over real constraints.
class CheckerSelfTest : public SolverFixture {};
class ArithmeticBruteForceTest : public SolverFixture {};

bool lessOrEqual(const Values& v) { return v[0] <= v[1]; }

// Checks `post` against v[0] <= v[1] over two domains {0, 1, 2}, where six of the nine pairs are
// solutions. `fixedChecks` selects whether postings on fixed values are tried too, and so which
// check gets to see the fault.
void checkLe(std::function<bool(CSint**)> post, bool fixedChecks,
             std::function<std::string(CSint**)> promise = nullptr) {
  bruteforce::check({.name = "faulty",
                     .domains = {{0, 1, 2}, {0, 1, 2}},
                     .post = std::move(post),
                     .relation = lessOrEqual,
                     .promise = std::move(promise)},
                    // Each fault is looked for in the rounds that first
                    // show it; accepted rounds are checked on their own.
                    {.fixedChecks = fixedChecks, .accepts = false});
}

// cs_Lt refuses equal pairs such as (1, 1), which the relation accepts, so posting on that fixed
// solution fails.
void postsTheWrongRelation() {
  checkLe([](CSint** v) { return cs_Lt(v[0], v[1]) != 0; }, true);
}
// With nothing attached, labelling also reaches pairs such as (2, 0), which the relation excludes.
void postsNothing() {
  checkLe([](CSint**) { return true; }, false);
}
void postsNothingOnFixedValues() {
  checkLe([](CSint**) { return true; }, true);
}
// Value 1 of v[1] belongs to the solutions (0, 1) and (1, 1), so removing it loses both.
void removesASupportedValue() {
  checkLe([](CSint** v) { return cs_Le(v[0], v[1]) && cs_NEQ(v[1], 1); }, false);
}
void changesADomainWithoutTrail() {
  checkLe(
      [](CSint** v) {
        // The guard leaves v[1] non-empty after the raise. With both domains at {0, 1, 2} the
        // maxima are equal and nothing happens; with v[0] at {0, 1}, the minimum of v[1] goes from
        // 0 to 1.
        if (cs_getMin(v[1]) < cs_getMax(v[1]) && cs_getMax(v[0]) < cs_getMax(v[1]))
          tarn::updateMin(v[1], cs_getMin(v[1]) + 1);
        return cs_Le(v[0], v[1]) != 0;
      },
      false);
}
// The constraint itself is right and only the promise is false: once v[0] is narrowed to 0, v[1]
// may still hold three values, so the sizes are 1 and 3.
void breaksItsPromise() {
  checkLe([](CSint** v) { return cs_Le(v[0], v[1]) != 0; }, false, [](CSint** v) {
    return cs_getNbElements(v[0]) == cs_getNbElements(v[1]) ? "" : "sizes differ";
  });
}
// For 0 and 2 the sum is 2 but the relation wants 3, so the defined variable takes an excluded
// value.
void definesTheWrongValue() {
  bruteforce::check({.name = "faulty",
                     .domains = {{0, 1}, {2, 4}},
                     .define = [](CSint** v) { return cs_Add(v[0], v[1]); },
                     .relation = [](const Values& v) { return v[2] == v[0] + v[1] + 1; }});
}

// The defined variable equals sum(coefficients[i] * argument i).
bool weightedSum(const Values& v, const std::vector<int>& coefficients) {
  // Summed in 64 bits, so a total outside the int range compares unequal to the defined value
  // instead of wrapping onto it.
  long long sum = 0;
  for (size_t i = 0; i < coefficients.size(); i++) sum += static_cast<long long>(coefficients[i]) * v[i];
  return v.back() == sum;
}

// Coefficients go with arguments, not variables: with args {0, 0} and coefficients {1, 1}, a
// single variable a must give a + a.
void checkDefined(const std::string& name, std::vector<Values> domains,
                  std::function<CSint*(CSint**)> define, std::vector<int> coefficients,
                  std::vector<int> args = {}, bruteforce::Options options = {.rounds = 6}) {
  // The label is built from the domains before they are moved into the constraint below.
  std::string label = name;
  for (const Values& d : domains) label.append(" ").append(bruteforce::text(d));
  bruteforce::check({.name = label,
                     .domains = std::move(domains),
                     .args = std::move(args),
                     .define = std::move(define),
                     .relation = [coefficients](const Values& v) { return weightedSum(v, coefficients); }},
                    options);
}

// Domains for sums that stay inside the 32-bit range, a few of them next to
// its ends.
const std::vector<Values>& sumDomains() {
  static const std::vector<Values> domains = [] {
    std::vector<Values> d = bruteforce::smallCatalogue();
    // These two must stay the last entries: AddAndSub recognises the domains near the ends by
    // their position, size() - 2 and up.
    d.push_back({INT_MAX - 10, INT_MAX - 8});
    d.push_back({INT_MIN + 8, INT_MIN + 9, INT_MIN + 11});
    return d;
  }();
  return domains;
}

}  // namespace

// EXPECT_NONFATAL_FAILURE passes only when its statement produces exactly one non-fatal failure
// containing the given text. The statement cannot use local variables, hence the faulty postings
// in functions of their own.
TEST_F(CheckerSelfTest, CatchesAWrongRelation) {
  EXPECT_NONFATAL_FAILURE(postsTheWrongRelation(), "posting on a solution failed");
}

TEST_F(CheckerSelfTest, CatchesAMissingConstraint) {
  EXPECT_NONFATAL_FAILURE(postsNothing(), "labelling accepts the non-solution");
  EXPECT_NONFATAL_FAILURE(postsNothingOnFixedValues(), "posting on a non-solution succeeded");
}

TEST_F(CheckerSelfTest, CatchesALostSolution) {
  EXPECT_NONFATAL_FAILURE(removesASupportedValue(), "lost 1");
}

TEST_F(CheckerSelfTest, CatchesAChangeThatNoRestoreUndoes) {
  EXPECT_NONFATAL_FAILURE(changesADomainWithoutTrail(), "restor");
}

TEST_F(CheckerSelfTest, CatchesABrokenPromise) {
  EXPECT_NONFATAL_FAILURE(breaksItsPromise(), "sizes differ");
}

TEST_F(CheckerSelfTest, CatchesAWrongDefinedValue) {
  EXPECT_NONFATAL_FAILURE(definesTheWrongValue(), "the result takes a value the relation excludes");
}

TEST_F(ArithmeticBruteForceTest, AddAndSub) {
  const std::vector<Values>& domains = sumDomains();
  for (size_t a = 0; a < domains.size(); a++) {
    for (size_t b = 0; b < domains.size(); b++) {
      // For example INT_MAX - 10 added to itself, or INT_MIN + 8 minus INT_MAX - 8, leaves the
      // range. A pair from opposite ends could be added, but is skipped with the rest.
      if (a >= domains.size() - 2 && b >= domains.size() - 2) continue;  // would overflow
      checkDefined("cs_Add", {domains[a], domains[b]},
                   [](CSint** v) { return cs_Add(v[0], v[1]); }, {1, 1});
      checkDefined("cs_Sub", {domains[a], domains[b]},
                   [](CSint** v) { return cs_Sub(v[0], v[1]); }, {1, -1});
      if (HasFailure()) return;
    }
    // Doubling a value near either end would overflow, so those two domains are left out here as
    // well.
    if (a < domains.size() - 2) {
      checkDefined("cs_Add twice", {domains[a]}, [](CSint** v) { return cs_Add(v[0], v[1]); },
                   {1, 1}, {0, 0});
      checkDefined("cs_Sub twice", {domains[a]}, [](CSint** v) { return cs_Sub(v[0], v[1]); },
                   {1, -1}, {0, 0});
    }
  }
}

TEST_F(ArithmeticBruteForceTest, SigmaAndVariableArgumentSums) {
  const std::vector<Values> domains = {{-1, 0, 2}, {1, 2, 3}, {0, 3}, {-2, -1}, {4}};
  for (int n = 1; n <= 4; n++) {
    for (int shift = 0; shift < 5; shift++) {
      std::vector<Values> chosen;
      // Steps of 2 modulo 5 visit distinct domains for up to five terms: shift 4 with n = 3 takes
      // entries 4, 1 and 3.
      for (int i = 0; i < n; i++) chosen.push_back(domains[(shift + 2 * i) % 5]);
      std::vector<int> ones(n, 1);
      checkDefined("cs_Sigma", chosen, [n](CSint** v) { return cs_Sigma(v, n); }, ones);
      // cs_VSub subtracts every later term from the first, so n = 3 gives {1, -1, -1}.
      std::vector<int> minusRest(n, -1);
      minusRest[0] = 1;
      // A variadic call has its number of arguments fixed in the source, so each n needs its own
      // call.
      switch (n) {
        case 1:
          checkDefined("cs_VSub", chosen, [](CSint** v) { return cs_VSub(1, v[0]); }, minusRest);
          break;
        case 2:
          checkDefined("cs_VAdd", chosen, [](CSint** v) { return cs_VAdd(2, v[0], v[1]); }, ones);
          checkDefined("cs_VSub", chosen, [](CSint** v) { return cs_VSub(2, v[0], v[1]); }, minusRest);
          break;
        case 3:
          checkDefined("cs_VAdd", chosen, [](CSint** v) { return cs_VAdd(3, v[0], v[1], v[2]); }, ones);
          checkDefined("cs_VSub", chosen, [](CSint** v) { return cs_VSub(3, v[0], v[1], v[2]); },
                       minusRest);
          break;
        default:
          checkDefined("cs_VAdd", chosen,
                       [](CSint** v) { return cs_VAdd(4, v[0], v[1], v[2], v[3]); }, ones);
      }
      if (HasFailure()) return;
    }
  }
  // The first variable is both argument 0 and argument 2: values -1 and 3 must give -1 + 3 - 1 =
  // 1.
  checkDefined("cs_Sigma with a repeated term", {{-1, 0, 2}, {1, 3}},
               [](CSint** v) { return cs_Sigma(v, 3); }, {1, 1, 1}, {0, 1, 0});
  // The largest sum, (INT_MAX - 3) + 1 + 2, is exactly INT_MAX, so the result just fits.
  checkDefined("cs_Sigma near the ends of the range",
               {{INT_MAX - 5, INT_MAX - 3}, {-2, 0, 1}, {0, 2}},
               [](CSint** v) { return cs_Sigma(v, 3); }, {1, 1, 1});
}

TEST_F(ArithmeticBruteForceTest, WeightedSums) {
  // Accepted postings keep reading the coefficients until cs_end.
  static const std::vector<std::vector<int>> coefficientSets = {
      {2, -3}, {1, 0}, {-1, -1}, {3, 1, -2}, {0, 0, 1}, {-2, 5, 1, -1}};
  const std::vector<Values> domains = {{-1, 0, 2}, {1, 2, 3}, {0, 3}, {-2, -1}};
  // Iterating by reference matters: `kept` then points into the static sets, whereas a copy's
  // storage would go at the end of each iteration.
  for (const std::vector<int>& coefficients : coefficientSets) {
    int n = static_cast<int>(coefficients.size());
    // Takes one domain per coefficient, so no set may have more coefficients than the four
    // domains.
    std::vector<Values> chosen(domains.begin(), domains.begin() + n);
    const int* kept = coefficients.data();
    auto define = [kept, n](CSint** v) { return cs_ScalProd(v, kept, n); };
    checkDefined("cs_ScalProd", chosen, define, coefficients);
    if (n == 2) {
      int a = coefficients[0], b = coefficients[1];
      checkDefined("cs_VScalProd", chosen,
                   [a, b](CSint** v) { return cs_VScalProd(2, v[0], v[1], a, b); }, coefficients);
    }
    if (n == 3) {
      int a = coefficients[0], b = coefficients[1], c = coefficients[2];
      checkDefined("cs_VScalProd", chosen,
                   [a, b, c](CSint** v) { return cs_VScalProd(3, v[0], v[1], v[2], a, b, c); },
                   coefficients);
    }
    if (HasFailure()) return;
  }
  checkDefined("cs_ScalProd with a repeated term", {{-1, 0, 2}, {1, 3}},
               [](CSint** v) {
                 // Static for the same reason as the sets above. The repeated variable has a net
                 // weight of 2 - 1 = 1: values 2 and 3 give 4 + 3 - 2 = 5.
                 static int coefficients[] = {2, 1, -1};
                 return cs_ScalProd(v, coefficients, 3);
               },
               {2, 1, -1}, {0, 1, 0});
}
