// Out-of-memory walks over the value selectors, the notification records,
// the no-good sets and the restart search: each allocation in turn fails,
// the call reports it as documented and nothing leaks.
#include <gtest/gtest.h>

#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"

namespace {

CSbool never(CSvalueSelection*, int, CSint**, int, void*) { return 0; }

int two(void*) { return 2; }

std::vector<CSint*> pigeons(int n) {
  std::vector<CSint*> v;
  for (int i = 0; i < n; ++i) v.push_back(cs_createCSint(0, n - 2));
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) cs_Neq(v[i], v[j]);
  }
  return v;
}

TEST(ValueSelectorOom, Records) {
  forEachFailingAllocation([](std::uint64_t n) {
    bool failed;
    CSvalueSelector* vs = failingAt(n, failed, [] {
      return cs_createValueSelector(nullptr, never, nullptr);
    });
    EXPECT_EQ(vs == nullptr, failed);
    if (failed) {
      EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
    }
    cs_freeValueSelector(vs);
    return failed;
  });
  forEachFailingAllocation([](std::uint64_t n) {
    bool failed;
    CSsearchNotify* notify =
        failingAt(n, failed, [] { return cs_createSearchNotify(nullptr); });
    EXPECT_EQ(notify == nullptr, failed);
    cs_freeSearchNotify(notify);
    return failed;
  });
}

TEST(ValueSelectorOom, NoGoodSets) {
  forEachFailingAllocation([](std::uint64_t n) {
    std::vector<CSint*> v = pigeons(3);
    bool failed;
    CSnoGoodSet* set = failingAt(n, failed, [&] {
      return cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
    });
    EXPECT_EQ(set == nullptr, failed);
    if (set) {
      EXPECT_EQ(cs_getNbNoGoods(set), 0);
    }
    return failed;
  });
  forEachFailingAllocation([](std::uint64_t n) {
    std::vector<CSint*> v = pigeons(3);
    CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
    const int indices[] = {0, 1};
    const CSvalueSelection selections[] = {{VS_EQ, 0}, {VS_EQ, 1}};
    bool failed;
    failingAt(n, failed, [&] {
      cs_addNoGood(set, indices, selections, 2);
      return 0;
    });
    EXPECT_EQ(cs_getNbNoGoods(set), failed ? 0 : 1);
    return failed;
  });
}

// Every allocation of a search, from its levels to the no-goods and the
// path buffer of the recorder, fails in turn. Restarts that learn nothing
// walk the same tree again, so the overall limit bounds them.
TEST(ValueSelectorOom, Searches) {
  forEachFailingAllocation([](std::uint64_t n) {
    std::vector<CSint*> v = pigeons(4);
    std::vector<CSvalueSelector*> vs(4, cs_getValueSelector(VS_MIN_TO_MAX));
    CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 4, nullptr, 0, nullptr, nullptr);
    const auto entry = stateOf(v.data(), 4);
    bool failed;
    CSbool solved = failingAt(n, failed, [&] {
      return cs_searchValueSelectorRestartNG(v.data(), vs.data(), 4,
                                             firstFreeIndex, two, nullptr, 50,
                                             set, nullptr);
    });
    EXPECT_FALSE(solved);
    cs_restoreAll();
    EXPECT_EQ(stateOf(v.data(), 4), entry);
    return failed;
  });
  forEachFailingAllocation([](std::uint64_t n) {
    std::vector<CSint*> v = pigeons(4);
    std::vector<CSvalueSelector*> vs(4, cs_getValueSelector(VS_MIN_TO_MAX));
    bool failed;
    CSbool solved = failingAt(n, failed, [&] {
      return cs_searchValueSelectorFail(v.data(), vs.data(), 4, firstFreeIndex,
                                        0, nullptr);
    });
    EXPECT_FALSE(solved);
    if (!failed) {
      EXPECT_EQ(cs_getNbFails(), 6);
    }
    cs_restoreAll();
    return failed;
  });
}

}  // namespace
