// The sums checked by brute force over tiny domains at the ends of the
// 32-bit range, where exact sums leave the range: a tuple whose sum does not
// fit 32 bits is no solution, and a sum that no tuple can make gives null
// with CS_ERR_OVERFLOW.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "core/fixture.h"

namespace {

using bruteforce::Values;

class EndsBruteForceTest : public SolverFixture {};

// sum(coefficients[i] * argument i), exactly.
long long weighted(const Values& v, const std::vector<int>& coefficients) {
  long long sum = 0;
  for (size_t i = 0; i < coefficients.size(); i++) sum += static_cast<long long>(coefficients[i]) * v[i];
  return sum;
}

void checkSum(const std::string& name, std::vector<Values> domains,
              std::function<CSint*(CSint**)> define, std::vector<int> coefficients,
              std::vector<int> args = {}) {
  std::string label = name;
  for (const Values& d : domains) label.append(" ").append(bruteforce::text(d));
  bruteforce::check(
      {.name = label,
       .domains = std::move(domains),
       .args = std::move(args),
       .define = std::move(define),
       .relation = [coefficients](const Values& v) { return v.back() == weighted(v, coefficients); },
       .hasResult =
           [coefficients](const Values& v) {
             long long sum = weighted(v, coefficients);
             return sum >= INT_MIN && sum <= INT_MAX;
           }},
      {.rounds = 4});
}

}  // namespace

TEST_F(EndsBruteForceTest, AddAndSub) {
  for (const Values& a : bruteforce::endsCatalogue()) {
    for (const Values& b : bruteforce::endsCatalogue()) {
      checkSum("cs_Add", {a, b}, [](CSint** v) { return cs_Add(v[0], v[1]); }, {1, 1});
      checkSum("cs_Sub", {a, b}, [](CSint** v) { return cs_Sub(v[0], v[1]); }, {1, -1});
      checkSum("cs_VSub of two", {a, b}, [](CSint** v) { return cs_VSub(2, v[0], v[1]); }, {1, -1});
      if (HasFailure()) return;
    }
    checkSum("cs_Add twice", {a}, [](CSint** v) { return cs_Add(v[0], v[1]); }, {1, 1}, {0, 0});
    checkSum("cs_Sub twice", {a}, [](CSint** v) { return cs_Sub(v[0], v[1]); }, {1, -1}, {0, 0});
  }
}

// Three terms, one from each end and one small: partial sums leave the
// range while the whole may not.
TEST_F(EndsBruteForceTest, SumsOfThree) {
  const std::vector<Values>& ends = bruteforce::endsCatalogue();
  const std::vector<Values> low = {ends[1], ends[2]}, high = {ends[5], ends[6]},
                            small = {ends[8], ends[9]};
  for (const Values& a : low)
    for (const Values& b : high)
      for (const Values& c : small) {
        for (const std::vector<Values>& d :
             {std::vector<Values>{a, b, c}, {b, a, c}, {c, b, a}, {b, c, b}}) {
          checkSum("cs_VSub", d, [](CSint** v) { return cs_VSub(3, v[0], v[1], v[2]); },
                   {1, -1, -1});
          checkSum("cs_VAdd", d, [](CSint** v) { return cs_VAdd(3, v[0], v[1], v[2]); },
                   {1, 1, 1});
          checkSum("cs_VScalProd", d,
                   [](CSint** v) { return cs_VScalProd(3, v[0], v[1], v[2], 1, -1, 2); },
                   {1, -1, 2});
          if (HasFailure()) return;
        }
      }
}
