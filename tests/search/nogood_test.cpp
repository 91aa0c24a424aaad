// No-good sets: propagation through the two watches, the prefix test at
// insertion, eviction and move-to-front, the reduction, and a brute-force
// comparison of what a set lets through with what its no-goods forbid.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"
#include "search/nogood.h"
#include "search/recorder.h"

namespace {

using Lines = std::vector<std::string>;

// One condition of a no-good: variable `index` of the set's array stands in relation `method` (a
// VS_ code) to `value`. A no-good is the conjunction of its elements, and it forbids only the case
// where all of them hold at once.
struct Element {
  int index;
  int method;
  int value;
};

// Splits the elements into the two parallel arrays cs_addNoGood takes, where entry i of both
// describes element i. Element order is kept, and it matters, because the prefix test and the
// reduction both depend on it. An empty list passes a count of 0.
void add(CSnoGoodSet* set, const std::vector<Element>& elements) {
  std::vector<int> indices;
  std::vector<CSvalueSelection> selections;
  for (const Element& e : elements) {
    indices.push_back(e.index);
    selections.push_back({e.method, e.value});
  }
  cs_addNoGood(set, indices.data(), selections.data(),
               static_cast<int>(elements.size()));
}

// The stored no-goods, oldest first.
Lines stored;
// Returning 1 keeps the no-good, so a filtering pass with this callback removes nothing and serves
// as a plain walk over the set.
CSbool keepAndNote(CSnoGoodSet*, CSnoGood* ng, CSint**, int, void*) {
  stored.push_back(Recorder::text(ng));
  return 1;
}
// Clears the shared list first, since the callback only appends. The result is a copy, so a later
// call does not alter it.
Lines storedIn(CSnoGoodSet* set) {
  stored.clear();
  cs_filterNoGood(set, keepAndNote);
  return stored;
}

class NoGoodTest : public SolverFixture {
 protected:
  std::vector<CSint*> vars(int n, int lo, int hi) {
    std::vector<CSint*> v;
    for (int i = 0; i < n; ++i) v.push_back(cs_createCSint(lo, hi));
    return v;
  }
};

TEST_F(NoGoodTest, OneElement) {
  auto v = vars(1, 0, 5);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 1, nullptr, 0, nullptr, nullptr);
  cs_saveContext();
  add(set, {{0, VS_EQ, 3}});  // nothing else to hold: refuted as it arrives
  EXPECT_EQ(valuesOf(v[0]), (std::vector<int>{0, 1, 2, 4, 5}));
  cs_restoreContext();
  EXPECT_EQ(valuesOf(v[0]), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v[0], 0));
  EXPECT_EQ(valuesOf(v[0]), (std::vector<int>{1, 2, 4, 5}));
  cs_restoreContext();
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(v[0], 3));
  cs_restoreContext();
}

// With {x0=1, x1=2}, fixing x0 to 1 leaves x1=2 as the only undecided element, so x1 loses 2.
// Fixing x0 to 0 makes the no-good impossible to complete, and x1 keeps all four values. Fixing x1
// to 2 works the other way round and takes 1 from x0.
TEST_F(NoGoodTest, LastUndecidedElementIsNegated) {
  auto v = vars(3, 0, 3);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
  add(set, {{0, VS_EQ, 1}, {1, VS_EQ, 2}});
  const struct {
    int var, value;
    std::vector<int> y;
  } cases[] = {{0, 1, {0, 1, 3}}, {0, 0, {0, 1, 2, 3}}, {1, 2, {0, 1, 2, 3}}};
  for (const auto& c : cases) {
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(v[c.var], c.value));
    EXPECT_EQ(valuesOf(v[1]), c.var == 1 ? std::vector<int>{2} : c.y);
    if (c.var == 1) {
      EXPECT_EQ(valuesOf(v[0]), (std::vector<int>{0, 2, 3}));
    }
    cs_restoreContext();
  }
  // Relations other than equality, three elements, watches moving on.
  add(set, {{0, VS_GE, 2}, {1, VS_LT, 2}, {2, VS_NEQ, 0}});
  // x0>=2 and x1<2 now both hold, so the negation of x2!=0 is imposed and x2 becomes 0. The
  // earlier no-good stays out of it, as x0=1 is already impossible.
  cs_saveContext();
  ASSERT_TRUE(cs_GE(v[0], 2));
  ASSERT_TRUE(cs_LE(v[1], 1));
  EXPECT_EQ(valuesOf(v[2]), (std::vector<int>{0}));
  cs_restoreContext();
  // The same three elements decided from the other end: x2!=0 and x1<2 hold, so x0>=2 is negated
  // and x0 keeps {0, 1}.
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v[2], 0));
  ASSERT_TRUE(cs_LE(v[1], 0));
  EXPECT_EQ(valuesOf(v[0]), (std::vector<int>{0, 1}));
  cs_restoreContext();
}

// A stored prefix makes a longer newcomer redundant, and a shorter newcomer replaces every stored
// no-good it is a prefix of. Prefixes are compared in element order, so {x1=2, x0=1} survives the
// arrival of {x0=1}; the relation counts too, so x1=2 and x1<=2 differ. An exact duplicate is
// stored once.
TEST_F(NoGoodTest, PrefixesAtInsertion) {
  const struct {
    std::vector<std::vector<Element>> inserted;
    Lines expected;
  } cases[] = {
      {{{{0, VS_EQ, 1}}, {{0, VS_EQ, 1}, {1, VS_EQ, 2}}}, {"x0=1"}},
      {{{{0, VS_EQ, 1}, {1, VS_EQ, 2}}, {{0, VS_EQ, 1}}}, {"x0=1"}},
      {{{{1, VS_EQ, 2}, {0, VS_EQ, 1}}, {{0, VS_EQ, 1}}}, {"x1=2 x0=1", "x0=1"}},
      {{{{0, VS_EQ, 1}, {1, VS_EQ, 2}}, {{0, VS_EQ, 1}, {1, VS_LE, 2}}},
       {"x0=1 x1=2", "x0=1 x1<=2"}},
      {{{{0, VS_EQ, 1}, {1, VS_EQ, 2}},
        {{0, VS_EQ, 1}, {1, VS_EQ, 3}},
        {{0, VS_EQ, 1}}},
       {"x0=1"}},
      {{{{0, VS_EQ, 1}, {1, VS_EQ, 2}}, {{0, VS_EQ, 1}, {1, VS_EQ, 2}}},
       {"x0=1 x1=2"}},
  };
  for (const auto& c : cases) {
    // Restarting the solver gives each case an empty store. Variables and sets from the previous
    // case must not be used afterwards, so both are created again below.
    cs_end();
    cs_init();
    auto v = vars(2, 0, 3);
    CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 2, nullptr, 0, nullptr, nullptr);
    for (const auto& ng : c.inserted) add(set, ng);
    EXPECT_EQ(storedIn(set), c.expected);
    EXPECT_EQ(cs_getNbNoGoods(set), static_cast<int>(c.expected.size()));
  }
}

TEST_F(NoGoodTest, EvictionSparesTheOneThatFailed) {
  auto v = vars(3, 0, 3);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 2, nullptr, nullptr);
  cs_saveContext();  // the refutations made as they arrive are taken back
  add(set, {{0, VS_EQ, 1}});
  add(set, {{1, VS_EQ, 1}});
  cs_restoreContext();
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(v[0], 1));  // the oldest fails and becomes the newest
  cs_restoreContext();
  add(set, {{2, VS_EQ, 1}});
  EXPECT_EQ(storedIn(set), (Lines{"x0=1", "x2=1"}));
  add(set, {{2, VS_EQ, 2}});
  EXPECT_EQ(storedIn(set), (Lines{"x2=1", "x2=2"}));
}

// A limit of 0 means unbounded, and a negative one changes nothing. Lowering the limit to 2 drops
// the oldest at once, leaving x2=0 and x3=0, and the next insertion pushes out x2=0. Back at 0,
// the set grows to three.
TEST_F(NoGoodTest, LimitChanges) {
  auto v = vars(4, 0, 3);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 4, nullptr, 0, nullptr, nullptr);
  for (int i = 0; i < 4; ++i) add(set, {{i, VS_EQ, 0}});
  cs_setMaxNbNoGoods(set, 0);
  EXPECT_EQ(cs_getNbNoGoods(set), 4);
  cs_setMaxNbNoGoods(set, -1);
  EXPECT_EQ(cs_getNbNoGoods(set), 4);
  cs_setMaxNbNoGoods(set, 2);
  EXPECT_EQ(storedIn(set), (Lines{"x2=0", "x3=0"}));
  add(set, {{0, VS_EQ, 3}});
  EXPECT_EQ(storedIn(set), (Lines{"x3=0", "x0=3"}));
  cs_setMaxNbNoGoods(set, 0);
  add(set, {{1, VS_EQ, 3}});
  EXPECT_EQ(cs_getNbNoGoods(set), 3);
}

// Counts its calls through the data pointer given at creation and lets only no-goods of fewer than
// two elements stay.
CSbool onlyShort(CSnoGoodSet*, CSnoGood* ng, CSint**, int, void* data) {
  ++*static_cast<int*>(data);
  return cs_getNbNoGoodElements(ng) < 2;
}
int releases;
// Both sets share the same counter as data. It must still read 2 at either release, because only
// the two insertions into the first set consult onlyShort.
void countRelease(CSnoGoodSet*, void* data) {
  EXPECT_EQ(*static_cast<int*>(data), 2);
  ++releases;
}

TEST_F(NoGoodTest, FilterAndRelease) {
  auto v = vars(2, 0, 3);
  int asked = 0;
  releases = 0;
  cs_saveContext();
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 2, onlyShort, 0, countRelease,
                                        &asked);
  // The filter is asked at insertion: the two-element no-good is turned away and the single one is
  // kept, for two calls in all.
  add(set, {{0, VS_EQ, 1}, {1, VS_EQ, 1}});
  add(set, {{1, VS_EQ, 1}});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(storedIn(set), (Lines{"x1=1"}));
  // Emptying the set does not release it; the release callback waits for the set itself to go.
  cs_filterNoGood(set, [](CSnoGoodSet*, CSnoGood*, CSint**, int, void*) -> CSbool {
    return 0;
  });
  EXPECT_EQ(cs_getNbNoGoods(set), 0);
  EXPECT_EQ(releases, 0);
  cs_restoreContext();  // the set goes with the context it was made in
  EXPECT_EQ(releases, 1);
  // This set is made outside that context, so it lasts until cs_end, which runs the second
  // release.
  set = cs_createNoGoodSet(v.data(), 2, nullptr, 0, countRelease, &asked);
  cs_end();
  EXPECT_EQ(releases, 2);
  cs_init();
}

TEST_F(NoGoodTest, BadArguments) {
  auto v = vars(2, 0, 3);
  CSint* holed[] = {v[0], nullptr};
  EXPECT_EQ(cs_createNoGoodSet(v.data(), 0, nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(cs_createNoGoodSet(nullptr, 2, nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(cs_createNoGoodSet(holed, 2, nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(cs_createNoGoodSet(v.data(), 2, nullptr, -1, nullptr, nullptr), nullptr);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 2, nullptr, 0, nullptr, nullptr);
  // One index out of range rejects the whole no-good, even though its first element is valid. The
  // count of 0 checked below covers this and every other refused insertion.
  add(set, {{0, VS_EQ, 1}, {2, VS_EQ, 1}});
  add(set, {{-1, VS_EQ, 1}});
  add(set, {});
  int index = 0;
  CSvalueSelection s{VS_EQ, 0};
  cs_addNoGood(set, nullptr, &s, 1);
  cs_addNoGood(set, &index, nullptr, 1);
  cs_addNoGood(nullptr, &index, &s, 1);
  EXPECT_EQ(cs_getNbNoGoods(set), 0);
  add(set, {{0, VS_EQ, 1}, {1, VS_GT, 2}});
  CSnoGood* ng = set->newest;
  for (int i : {2, -1}) {
    // The sevens and the zero are markers: a position out of range must overwrite the index with
    // -1 but leave the selection as it was.
    s = CSvalueSelection{7, 7};
    index = 0;
    cs_getNoGoodElementAt(&index, &s, ng, i);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(s.method, 7);
  }
  cs_getNoGoodElementAt(&index, &s, ng, 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Recorder::text(&s), ">2");
  cs_getNoGoodElementAt(nullptr, &s, ng, 0);
  EXPECT_EQ(cs_getNbNoGoodElements(nullptr), 0);
  EXPECT_EQ(cs_getNbNoGoods(nullptr), 0);
  cs_setMaxNbNoGoods(nullptr, 1);
  cs_filterNoGood(set, nullptr);
  cs_filterNoGood(nullptr, keepAndNote);
  EXPECT_EQ(cs_getNbNoGoods(set), 1);
}

// Random no-goods over three tiny domains: the solutions cs_findAll finds
// under the set are exactly the assignments that violate none of them.
std::vector<std::vector<int>> found;
void note(CSint** vars, int size) { found.push_back(valuesNow(vars, size)); }

// The reference meaning of each relation, written without the solver so that the expected
// solutions do not depend on the code under test. The default branch stands for VS_GT.
bool holds(int method, int x, int value) {
  switch (method) {
    case VS_EQ: return x == value;
    case VS_NEQ: return x != value;
    case VS_LE: return x <= value;
    case VS_LT: return x < value;
    case VS_GE: return x >= value;
    default: return x > value;
  }
}

TEST_F(NoGoodTest, BruteForce) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cs_end();
    cs_init();
    std::vector<CSint*> v = {fromValues({-1, 1, 2}), cs_createCSint(0, 2),
                             cs_createCSint(0, 1)};
    CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
    std::vector<std::vector<Element>> all;
    const int n = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < n; ++k) {
      std::vector<Element> ng;
      const int count = 1 + static_cast<int>(random() % 3);
      for (int j = 0; j < count; ++j) {
        ng.push_back({static_cast<int>(random() % 3),
                      static_cast<int>(random() % 6),
                      static_cast<int>(random() % 5) - 1});
      }
      add(set, ng);
      all.push_back(ng);
    }
    std::vector<std::vector<int>> expected;
    for (int a : {-1, 1, 2}) {
      for (int b = 0; b <= 2; ++b) {
        for (int c = 0; c <= 1; ++c) {
          const int x[] = {a, b, c};
          bool violated = false;
          for (const auto& ng : all) {
            bool every = true;
            for (const Element& e : ng) every = every && holds(e.method, x[e.index], e.value);
            violated = violated || every;
          }
          if (!violated) expected.push_back({a, b, c});
        }
      }
    }
    // No-goods that act as they arrive narrow at level 0, for good.
    const auto entry = stateOf(v.data(), 3);
    found.clear();
    cs_findAll(v.data(), 3, cs_findFreeVar, note);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(stateOf(v.data(), 3), entry);
  }
}

// A no-good arriving while some of its elements hold is watched on the
// others; with one left it is refuted at once, with none the store fails.
TEST_F(NoGoodTest, ArrivalWhileElementsHold) {
  auto v = vars(3, 0, 5);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v[0], 1));
  ASSERT_TRUE(cs_EQ(v[1], 2));
  add(set, {{0, VS_EQ, 1}, {1, VS_EQ, 2}, {2, VS_EQ, 3}});
  EXPECT_EQ(valuesOf(v[2]), (std::vector<int>{0, 1, 2, 4, 5}));
  EXPECT_FALSE(cs_EQ(v[2], 3));
  cs_restoreContext();
  // First element holding, two left: watched on the two, acting later.
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(v[0], 1));
  add(set, {{0, VS_EQ, 1}, {1, VS_LE, 2}, {2, VS_GE, 3}});
  EXPECT_EQ(valuesOf(v[2]), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ASSERT_TRUE(cs_LE(v[1], 2));
  EXPECT_EQ(valuesOf(v[2]), (std::vector<int>{0, 1, 2}));
  cs_restoreContext();
}

// Every element holding: the store is inconsistent from the level where the
// last of them came to hold, and the no-good acts again once it is undone.
TEST_F(NoGoodTest, ArrivalWhenEveryElementHolds) {
  auto v = vars(3, 0, 2);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
  cs_saveContext();               // level 1
  ASSERT_TRUE(cs_EQ(v[1], 2));
  cs_saveContext();               // level 2
  ASSERT_TRUE(cs_NEQ(v[0], 1));
  cs_saveContext();               // level 3
  add(set, {{0, VS_NEQ, 1}, {1, VS_EQ, 2}});
  found.clear();
  EXPECT_FALSE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
  cs_restoreContext();            // level 2 still holds both
  EXPECT_FALSE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
  EXPECT_TRUE(found.empty());
  cs_restoreContext();            // level 1: x0 = 1 is all that is left
  EXPECT_TRUE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
  EXPECT_EQ(found, (std::vector<std::vector<int>>{{1, 2, 0}, {1, 2, 1}, {1, 2, 2}}));
  EXPECT_EQ(valuesOf(v[0]), (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(cs_GE(v[0], 1));
  EXPECT_FALSE(cs_NEQ(v[0], 1));
  cs_restoreContext();
  // At level 0 the store fails for good.
  ASSERT_TRUE(cs_EQ(v[2], 0));
  add(set, {{2, VS_LE, 0}});
  EXPECT_FALSE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
}

// A disequality that holds because an interval was removed in one step:
// undoing that interval's entry is what takes it back.
TEST_F(NoGoodTest, ArrivalAfterAnIntervalRemoval) {
  auto v = vars(3, 0, 9);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
  cs_saveContext();               // level 1
  ASSERT_TRUE(cs_EQ(v[1], 2) && cs_EQ(v[2], 0));
  cs_saveContext();               // level 2
  ASSERT_TRUE(cs_NotInInterval(v[0], 3, 5));
  cs_saveContext();               // level 3
  add(set, {{0, VS_NEQ, 4}, {1, VS_EQ, 2}});
  EXPECT_FALSE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
  cs_restoreContext();            // level 2 still holds both
  EXPECT_FALSE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
  cs_restoreContext();            // level 1: x0 = 4 is all that is left
  found.clear();
  EXPECT_TRUE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
  EXPECT_EQ(found, (std::vector<std::vector<int>>{{4, 2, 0}}));
  cs_restoreContext();
}

// After an accept, a restore of the enclosing context brings back values the
// watches were chosen without: the set watches again and refutes the one
// element left.
TEST_F(NoGoodTest, AcceptThenOuterRestore) {
  auto v = vars(3, 0, 2);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 3, nullptr, 0, nullptr, nullptr);
  add(set, {{0, VS_EQ, 1}, {1, VS_EQ, 1}, {2, VS_EQ, 1}});
  cs_saveContext();  // A
  ASSERT_TRUE(cs_NEQ(v[2], 1));
  cs_saveContext();  // C
  ASSERT_TRUE(cs_EQ(v[0], 1));
  ASSERT_TRUE(cs_EQ(v[1], 1));
  cs_acceptContext();
  cs_restoreContext();  // x0 = x1 = 1 stay; x2 = 1 is forbidden again
  EXPECT_EQ(valuesOf(v[2]), (std::vector<int>{0, 2}));
  found.clear();
  EXPECT_TRUE(cs_findAll(v.data(), 3, cs_findFreeVar, note));
  EXPECT_EQ(found, (std::vector<std::vector<int>>{{1, 1, 0}, {1, 1, 2}}));
}

// Random sequences of saves, restores, accepts, narrowings and no-goods
// added in every state of their elements, over three tiny domains. After
// each step: a narrowing or a no-good loses no assignment that survives it,
// a failure leaves none, and cs_findAll finds exactly the assignments within
// the domains that violate no no-good added so far.
class NoGoodWalk {
 public:
  explicit NoGoodWalk(unsigned seed) : random_(seed) {}

  void round(const std::vector<std::vector<int>>& domains) {
    cs_end();
    cs_init();
    for (const auto& d : domains) v_.push_back(fromValues(d));
    set_ = cs_createNoGoodSet(v_.data(), 3, nullptr, 0, nullptr, nullptr);
    for (int step = 0; step < 40 && !failedAtRoot_; ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + ": " + log_);
      this->step();
    }
  }

 private:
  using Assignment = std::vector<int>;

  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  bool violates(const Assignment& a) const {
    for (const auto& ng : all_) {
      bool every = true;
      for (const Element& e : ng) every = every && holds(e.method, a[e.index], e.value);
      if (every) return true;
    }
    return false;
  }

  std::vector<Assignment> solutions() const {
    std::vector<Assignment> out;
    for (int a : valuesOf(v_[0]))
      for (int b : valuesOf(v_[1]))
        for (int c : valuesOf(v_[2]))
          if (!violates({a, b, c})) out.push_back({a, b, c});
    return out;
  }

  // An element that holds, does not hold or is undecided now, as drawn.
  Element element() {
    const int i = pick(3);
    const std::vector<int> d = valuesOf(v_[i]);
    const int method = pick(6);
    const int kind = pick(3);
    int value = pick(5) - 2;
    if (kind == 0) {  // holding, where the method allows it
      if (method == VS_EQ) value = d.size() == 1 ? d[0] : value;
      if (method == VS_LE || method == VS_LT) value = d.back() + (method == VS_LT);
      if (method == VS_GE || method == VS_GT) value = d.front() - (method == VS_GT);
    } else if (kind == 1) {
      value = d[static_cast<std::size_t>(pick(static_cast<int>(d.size())))];
    }
    return {i, method, value};
  }

  bool narrow(int i, int method, int value) {
    switch (method) {
      case VS_EQ: return cs_EQ(v_[i], value) != 0;
      case VS_NEQ: return cs_NEQ(v_[i], value) != 0;
      case VS_LE: return cs_LE(v_[i], value) != 0;
      case VS_LT: return cs_LT(v_[i], value) != 0;
      case VS_GE: return cs_GE(v_[i], value) != 0;
      default: return cs_GT(v_[i], value) != 0;
    }
  }

  // The level from which the store is inconsistent, or -1.
  static int failedFrom() {
    if (tarn::g.storeFailed) return 0;
    return tarn::g.failedLevel > 0 ? tarn::g.failedLevel : -1;
  }

  void checkSearch() {
    const auto expected = solutions();
    const auto state = stateOf(v_.data(), 3);
    found.clear();
    cs_findAll(v_.data(), 3, cs_findFreeVar, note);
    EXPECT_EQ(found, expected) << log_;
    EXPECT_EQ(stateOf(v_.data(), 3), state) << log_;
  }

  // A narrowing or no-good that failed must leave nothing; the store is
  // then dead from its level until a restore goes below it.
  void afterChange(bool ok, const std::vector<Assignment>& kept) {
    const int from = ok ? failedFrom() : contextLevel();
    if (from >= 0) {
      EXPECT_TRUE(kept.empty()) << log_;
      deadFrom_ = from;
      failedAtRoot_ = from == 0;
      return;
    }
    const auto now = solutions();
    for (const auto& a : kept)
      EXPECT_TRUE(std::find(now.begin(), now.end(), a) != now.end()) << log_;
    checkSearch();
  }

  void step() {
    const int level = contextLevel();
    const int r = pick(20);
    if (deadFrom_ >= 0 || (r < 3 && level > 0)) {
      log_ += " restore;";
      cs_restoreContext();
      if (contextLevel() < deadFrom_) deadFrom_ = -1;
      const int from = failedFrom();
      if (from >= 0) {
        EXPECT_TRUE(solutions().empty()) << log_;
        deadFrom_ = from;
        failedAtRoot_ = from == 0;
      } else if (deadFrom_ < 0) {
        checkSearch();
      }
      return;
    }
    if (r < 5 && level > 0) {
      log_ += " accept;";
      cs_acceptContext();
      checkSearch();
      return;
    }
    if (r < 9 && level < 4) {
      log_ += " save;";
      cs_saveContext();
      return;
    }
    const auto before = solutions();
    std::vector<Assignment> kept;
    if (r < 14) {
      const Element e = element();
      log_ += " x" + std::to_string(e.index) + " " + std::to_string(e.method) + " " +
              std::to_string(e.value) + ";";
      for (const auto& a : before)
        if (holds(e.method, a[e.index], e.value)) kept.push_back(a);
      afterChange(narrow(e.index, e.method, e.value), kept);
      return;
    }
    std::vector<Element> ng;
    const int count = 1 + pick(3);
    log_ += " add";
    for (int j = 0; j < count; ++j) {
      ng.push_back(element());
      log_ += " x" + std::to_string(ng.back().index) + " " + std::to_string(ng.back().method) +
              " " + std::to_string(ng.back().value);
    }
    log_ += ";";
    add(set_, ng);
    all_.push_back(ng);
    for (const auto& a : before)
      if (!violates(a)) kept.push_back(a);
    afterChange(true, kept);
  }

  std::mt19937 random_;
  std::vector<CSint*> v_;
  CSnoGoodSet* set_ = nullptr;
  std::vector<std::vector<Element>> all_;
  std::string log_;
  int deadFrom_ = -1;
  bool failedAtRoot_ = false;
};

TEST_F(NoGoodTest, RandomWalksUnderContexts) {
  const std::vector<std::vector<std::vector<int>>> domains = {
      {{-1, 1, 2}, {0, 1, 2}, {0, 1}},
      {{-2, -1}, {3}, {0, 2, 3}},
      {{0, 1, 2, 3}, {-1, 0, 1}, {1, 3}},
  };
  for (unsigned seed = 1; seed <= 600; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    NoGoodWalk(seed).round(domains[seed % domains.size()]);
    if (HasFailure()) break;
  }
}

// The reduction keeps the prefix the failing element needs, then that
// element, and leaves the state as it was.
TEST_F(NoGoodTest, Reduction) {
  // In the first case x0=1 takes 1 from x2, so x2=1 fails; x1=1 played no part and x3=1 comes
  // after the failure, which leaves x0=1 x2=1. In the last case x2=1 fails without any help, so no
  // prefix is needed.
  const struct {
    const char* name;
    int conflict;  // 0: x0 != x2, 1: x1 != x2, 2: the no-good {x2 = 1}
    const char* after;
  } cases[] = {
      {"first element needed", 0, "x0=1 x2=1"},
      {"nothing to drop", 1, "x0=1 x1=1 x2=1 x3=1"},
      {"failing element alone", 2, "x2=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cs_end();
    cs_init();
    auto v = vars(4, 0, 2);
    if (c.conflict < 2) {
      ASSERT_TRUE(cs_Neq(v[c.conflict], v[2]));
    }
    CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 4, nullptr, 0, nullptr, nullptr);
    // This goes in first so that the four-element no-good is the newest, the one handed to the
    // reduction.
    if (c.conflict == 2) add(set, {{2, VS_EQ, 1}});
    add(set, {{0, VS_EQ, 1}, {1, VS_EQ, 1}, {2, VS_EQ, 1}, {3, VS_EQ, 1}});
    const auto entry = stateOf(v.data(), 4);
    const int level = contextLevel();
    tarn::reduceNoGood(v.data(), set->newest);
    EXPECT_EQ(Recorder::text(set->newest), c.after);
    EXPECT_EQ(stateOf(v.data(), 4), entry);
    EXPECT_EQ(contextLevel(), level);
    // The shortened no-good propagates from its new watches.
    cs_saveContext();
    if (c.conflict == 0) {
      ASSERT_TRUE(cs_EQ(v[0], 1));
      EXPECT_EQ(valuesOf(v[2]), (std::vector<int>{0, 2}));
    }
    cs_restoreContext();
  }
  // A no-good that all holds at once is left as it is.
  auto v = vars(2, 0, 2);
  CSnoGoodSet* set = cs_createNoGoodSet(v.data(), 2, nullptr, 0, nullptr, nullptr);
  // Imposing x0=1 and then x1!=1 meets no failure, so there is no failing element to cut at.
  add(set, {{0, VS_EQ, 1}, {1, VS_NEQ, 1}});
  tarn::reduceNoGood(v.data(), set->newest);
  EXPECT_EQ(Recorder::text(set->newest), "x0=1 x1!=1");
}

}  // namespace
