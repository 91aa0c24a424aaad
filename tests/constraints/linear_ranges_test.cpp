// Linear sums whose bound sums leave the range checked at posting: terms
// widened again by restoring a context saved before the posting, and
// differences whose hidden partial sums would not fit 32 bits.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/fixture.h"

namespace {

class LinearRangesTest : public SolverFixture {};

}  // namespace

// Posted inside an accepted context on terms of -1..0, the weighted sum
// stays in force when the restore of an outer context widens its terms back
// to INT_MIN..0, where the products' maxima add up past 2^63.
TEST_F(LinearRangesTest, ScalProdPostedInAnAcceptedContextSeesWidenedTerms) {
  CSint* terms[] = {cs_createCSint(INT_MIN, 0), cs_createCSint(INT_MIN, 0),
                    cs_createCSint(INT_MIN, 0)};
  static int coefficients[] = {INT_MIN, INT_MIN, INT_MIN};
  cs_saveContext();
  for (CSint* t : terms) ASSERT_TRUE(cs_GE(t, -1));
  cs_saveContext();
  CSint* sum = cs_ScalProd(terms, coefficients, 3);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(cs_getMin(sum), 0);
  EXPECT_EQ(cs_getMax(sum), INT_MAX);
  cs_acceptContext();
  cs_restoreContext();
  // All terms 0 is the one solution: a term of -1 alone makes 2^31. The
  // restore gives the terms back their negative values, and the accepted
  // constraint, refiltered on the widened terms, takes them away again.
  for (CSint* t : terms) EXPECT_EQ(domainText(t), "0");
  cs_saveContext();
  EXPECT_TRUE(cs_EQ(terms[0], 0));
  EXPECT_TRUE(cs_EQ(terms[1], 0));
  EXPECT_EQ(domainText(terms[2]), "0");
  EXPECT_EQ(domainText(sum), "0");
  cs_restoreContext();
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(terms[0], -1));
  cs_restoreContext();
}
