// The search counters are 64-bit; what the int getters and the statistics
// report beyond the int range.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "core/fixture.h"
#include "search/helpers.h"

using tarn::g;

namespace {
class CountersTest : public SolverFixture {};
}  // namespace

TEST_F(CountersTest, GettersSaturateAtTheIntRange) {
  // The counters are set directly, as no test could search this long. The low 32 bits of 1 << 40
  // are zero, so a getter that truncated would return 0.
  struct Case {
    std::int64_t count;
    int reads;
  };
  const Case cases[] = {{0, 0},
                        {INT_MAX - 1LL, INT_MAX - 1},
                        {INT_MAX, INT_MAX},
                        {INT_MAX + 1LL, INT_MAX},
                        {int64_t{1} << 40, INT_MAX}};
  for (const Case& c : cases) {
    g.nbFails = c.count;
    g.nbChoicePoints = c.count + 1;
    EXPECT_EQ(cs_getNbFails(), c.reads);
    // The condition also keeps reads + 1 from being evaluated at INT_MAX, where it would overflow.
    EXPECT_EQ(cs_getNbChoicePoints(), c.count + 1 > INT_MAX ? INT_MAX : c.reads + 1);
  }
  g.nbFails = g.nbChoicePoints = int64_t{3} << 31;
  EXPECT_EQ(statsText().substr(0, 52),
            "\nNb Fails = 2147483647\nNb Choice Points = 2147483647");
}
