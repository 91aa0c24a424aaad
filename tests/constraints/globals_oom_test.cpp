// Memory exhaustion at every allocation of the counting, element, automaton
// and scheduling postings: each returns its failure result with
// CS_ERR_NO_MEM, the store can be restored, and nothing leaks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/fixture.h"

namespace {

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class GlobalsOutOfMemoryTest : public SolverFixture {};

// A scenario runs in two stages so that a test can create the variables first and arm the failing
// allocation only around the returned call. The calls capture pointers by value, because the
// locals of prepare are gone by the time they run.
struct Scenario {
  const char* what;
  // Makes the variables, then returns the posting call; the call returns
  // whether the posting succeeded.
  std::function<std::function<bool()>()> prepare;
};

// Arrays the postings keep, alive for the whole scenario.
std::vector<CSint*> pool(int n, int min, int max) {
  std::vector<CSint*> v;
  for (int i = 0; i < n; i++) v.push_back(cs_createCSint(min, max));
  return v;
}

// These live at namespace scope because the postings receive their data() pointers. Each prepare
// that uses one overwrites it, so a prepared call is meant to run before the next prepare.
std::vector<CSint*> kept;
std::vector<CSint*> keptToo;
std::vector<CSint*> keptThird;
// Read as one row per state and one column per value: from state 0, value 0 leads to 1 and value 1
// to 2; -1 means no move. The word 1, 0, 1, 0 visits 2, 1, 2, 1.
const int kAlternation[] = {1, 2, -1, 2, 1, -1};  // over {0, 1}, no two equal neighbours
const int kFinals[] = {0, 1, 2};

// Most calls follow the posting with a narrowing step, so an allocation made while propagating can
// fail as well. The && chain turns a failure in either part into false.
const Scenario kScenarios[] = {
    {"cs_OccurConstraints",
     [] {
       kept = {cs_createCSint(0, 2), CSINT(1), cs_createCSint(0, 4), fromValues({1, 3, 5})};
       CSint* count = cs_createCSint(0, 9);
       return std::function<bool()>([count] {
         // The constant 1 already supplies one occurrence, so count = 1 is still solvable, for
         // example with 0, 1, 0, 3.
         return cs_OccurConstraints(count, 1, kept.data(), 4) && cs_EQ(count, 1);
       });
     }},
    {"cs_Occur",
     [] {
       kept = pool(3, 0, 2);
       CSint* count = cs_createCSint(0, 3);
       return std::function<bool()>([count] { return cs_Occur(count, 2, kept.data(), 3) != 0; });
     }},
    {"cs_OccurDomain",
     [] {
       kept = pool(3, 0, 5);
       return std::function<bool()>([] {
         CSint* count = cs_OccurDomain(2, kept.data(), 3);
         return count && cs_EQ(count, 3);
       });
     }},
    {"cs_VarElement",
     [] {
       kept = {fromValues({1, 3}), fromValues({7, 9}), cs_createCSint(2, 5)};
       CSint* index = cs_createCSint(-1, 5);
       return std::function<bool()>([index] {
         CSint* r = cs_VarElement(index, kept.data(), 3);
         // With index 0 the result equals kept[0], {1, 3}, and 3 is already excluded, so 1
         // remains.
         return r && cs_NEQ(r, 3) && cs_EQ(index, 0);
       });
     }},
    {"cs_VarElementRange",
     [] {
       kept = pool(3, 0, 5);
       CSint* index = cs_createCSint(0, 2);
       return std::function<bool()>([index] {
         CSint* r = cs_VarElementRange(index, kept.data(), 3);
         return r && cs_EQ(index, 1);
       });
     }},
    {"cs_Regular",
     [] {
       kept = pool(4, 0, 1);
       return std::function<bool()>([] {
         return cs_Regular(kept.data(), 4, kAlternation, 3, 2, 0, kFinals, 3) &&
                cs_EQ(kept[1], 0);
       });
     }},
    {"cs_Cumulative",
     [] {
       kept = pool(3, 0, 4);
       keptToo = {CSINT(2), cs_createCSint(1, 3), CSINT(2)};
       keptThird = {CSINT(1), cs_createCSint(1, 2), CSINT(2)};
       CSint* capacity = cs_createCSint(0, 3);
       return std::function<bool()>([capacity] {
         return cs_Cumulative(kept.data(), keptToo.data(), keptThird.data(), 3, capacity) &&
                cs_EQ(kept[0], 0);
       });
     }},
    {"cs_Disjunctive",
     [] {
       kept = pool(3, 0, 6);
       keptToo = {CSINT(2), cs_createCSint(1, 3), CSINT(2)};
       return std::function<bool()>([] {
         return cs_Disjunctive(kept.data(), keptToo.data(), 3) && cs_EQ(kept[0], 0);
       });
     }},
};

TEST_F(GlobalsOutOfMemoryTest, EveryAllocationOfEveryPosting) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    forEachFailingAllocation([&](std::uint64_t n) {
      std::function<bool()> call = s.prepare();
      // Saved after prepare, so the restore undoes the posting but keeps the variables that the
      // second call needs.
      int level = cs_saveContext();
      bool failed;
      bool ok = failingAt(n, failed, call);
      if (failed) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else {
        EXPECT_TRUE(ok);
      }
      cs_restoreContextUntil(level);
      // Posting again after the restore works.
      cs_setErr(CS_ERR_NONE);
      // The same closure runs on the same variables, so anything left behind by the failed attempt
      // would show here.
      EXPECT_TRUE(call());
      return failed;
    });
  }
}

// A failed posting left in an accepted context is released by cs_end.
TEST_F(GlobalsOutOfMemoryTest, FailedPostingsInAnAcceptedContext) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    forEachFailingAllocation([&](std::uint64_t n) {
      std::function<bool()> call = s.prepare();
      cs_saveContext();
      bool failed;
      // The result is ignored: whether the posting failed or succeeded, its context is accepted
      // and its remains stay in the store.
      failingAt(n, failed, call);
      cs_acceptContext();
      return failed;
    });
  }
}

}  // namespace
