// The chained hash table and the interning of labels for relations posted
// from inside demon callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/labels.h"
#include "core/propagate.h"
#include "core/solver.h"

using tarn::g;

namespace {

// Keys are ints whose value is their own hash, so each test chooses buckets.
std::uint64_t intHash(const void* key) { return static_cast<std::uint64_t>(*static_cast<const int*>(key)); }
// Follows the strcmp convention: 0 means equal and 1 means different, the opposite sense of a
// boolean predicate.
int intEqual(const void* a, const void* b) {
  return *static_cast<const int*>(a) == *static_cast<const int*>(b) ? 0 : 1;
}

// Frees the entries chain by chain, then the bucket array, then the table itself. Keys and values
// are left alone, because here they point into the fixture's vector.
void destroyTable(tarn::HashTable* table) {
  for (std::uint64_t i = 0; i < table->bucketCount; i++) {
    for (tarn::HashEntry* e = table->buckets[i]; e;) {
      // The link has to be read before the entry is released, since the entry's memory may not be
      // touched afterwards.
      tarn::HashEntry* next = e->next;
      tarn::release(e);
      e = next;
    }
  }
  tarn::release(table->buckets);
  tarn::release(table);
}

class HashTableTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    table = tarn::createHashTable(intHash, intEqual);
    ASSERT_NE(table, nullptr);
    // The capacity must stay at or above the largest number of insertions in one test, now 900. A
    // reallocation would leave the table holding addresses of keys that have moved.
    keys.reserve(1000);
  }
  void TearDown() override {
    destroyTable(table);
    SolverFixture::TearDown();
  }
  // Stores each key's own address as its value, so a test can tell from e->value == &key that a
  // lookup found exactly the entry made for that key and not an equal-looking one.
  void insert(int key) {
    keys.push_back(key);
    void* value = &keys.back();
    tarn::hashInsert(table, &keys.back(), &value);
  }
  tarn::HashTable* table = nullptr;
  std::vector<int> keys;  // reserved, so the keys never move
};

class LabelTest : public SolverFixture {
 protected:
  // A label standing for a running demon, held by the test itself.
  tarn::ConstraintInfo* demonLabel(const char* locator) {
    tarn::ConstraintInfo* label = tarn::newLabel("cs_eventKnown", locator);
    // A new label starts with a count of 0, so the reference owned by held is set by hand here and
    // given back in TearDown.
    label->refcount = 1;
    held.push_back(label);
    return label;
  }
  void TearDown() override {
    // The global is cleared first, because dropping the references below may free the label it
    // points to.
    g.currentDemonLabel = nullptr;
    for (tarn::ConstraintInfo* label : held) tarn::unrefLabel(label);
    SolverFixture::TearDown();
  }
  std::vector<tarn::ConstraintInfo*> held;
};

}  // namespace

TEST_F(HashTableTest, StartsEmptyWithOneHundredBuckets) {
  EXPECT_EQ(table->bucketCount, 100u);
  EXPECT_EQ(table->count, 0u);
  // Eight bytes hold one pointer on a 64-bit platform, which is what insert stores.
  EXPECT_EQ(table->valueSize, 8u);
  for (int i = 0; i < 100; i++) EXPECT_EQ(table->buckets[i], nullptr);
  int key = 5;
  EXPECT_EQ(tarn::hashLookup(table, &key), nullptr);
}

TEST_F(HashTableTest, GrowsOnlyWhenANewKeyLandsInAnOccupiedBucketOfAFullTable) {
  // Keys 0 to 49 each take a bucket of their own, so the table reaches 50 entries without a single
  // collision.
  for (int i = 0; i < 50; i++) insert(i);
  insert(100);  // bucket 0, occupied; 100 / 50 = 2: no growth
  EXPECT_EQ(table->bucketCount, 100u);
  EXPECT_EQ(table->count, 51u);
  insert(70);  // empty bucket: no growth
  EXPECT_EQ(table->bucketCount, 100u);
  insert(250);  // bucket 50, empty
  EXPECT_EQ(table->bucketCount, 100u);
  EXPECT_EQ(table->count, 53u);
  insert(301);  // bucket 1, occupied, 100 / 53 = 1: grows
  EXPECT_EQ(table->bucketCount, 200u);
  EXPECT_EQ(table->count, 54u);
  for (int& key : keys) {
    tarn::HashEntry* e = tarn::hashLookup(table, &key);
    ASSERT_NE(e, nullptr) << key;
    EXPECT_EQ(e->value, &key);
  }
  // Walks every chain after the growth: each entry must sit in the bucket for the new size (301
  // moves from bucket 1 to 101, 250 stays in 50), and the total of 54 shows that none was lost or
  // linked twice.
  std::uint64_t chained = 0;
  for (std::uint64_t i = 0; i < 200; i++) {
    for (tarn::HashEntry* e = table->buckets[i]; e; e = e->next, chained++)
      EXPECT_EQ(intHash(e->key) % 200, i);
  }
  EXPECT_EQ(chained, 54u);
  // 400 % 200 is 0, the bucket that holds key 0, so the lookup must compare keys along a chain
  // rather than stop at an empty bucket.
  int absent = 400;
  EXPECT_EQ(tarn::hashLookup(table, &absent), nullptr);
}

TEST_F(HashTableTest, ManyInsertionsKeepEveryKeyReachable) {
  for (int i = 0; i < 900; i++) insert(i * 37);
  EXPECT_EQ(table->count, 900u);
  // Only a lower bound, because growth depends on collisions and not on the count alone.
  EXPECT_GE(table->bucketCount, 400u);
  for (int& key : keys) {
    tarn::HashEntry* e = tarn::hashLookup(table, &key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, &key);
  }
}

TEST_F(HashTableTest, FailedInsertionAddsNothing) {
  insert(1);
  tarn::failAllocationAt(1);
  // The default handler for this code aborts the process, so one that does nothing has to be in
  // place before the insertion fails.
  cs_setErrHandler(CS_ERR_NO_MEM, [](CSint*, void*) {}, nullptr);
  insert(2);
  tarn::failAllocationAt(0);
  EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
  EXPECT_EQ(table->count, 1u);
  int probe = 2;
  EXPECT_EQ(tarn::hashLookup(table, &probe), nullptr);
}

TEST_F(LabelTest, LabelHashCombinesBothTextsWithTheParentAddress) {
  tarn::ConstraintInfo* parent = demonLabel("demon site");
  auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent));
  // The two texts are equal, so their hashes cancel under xor and only the low 32 bits of the
  // parent's address remain.
  tarn::LabelKey empty{parent, "", ""};
  EXPECT_EQ(static_cast<std::uint32_t>(tarn::labelHash(&empty)), low);

  auto textHash = [](const char* text) {
    std::uint32_t h = 12345678;
    for (const char* p = text; *p; p++)
      h = (h << 5) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    return h;
  };
  // The last byte, 0xe9, is -23 as a signed char and widens to 0xffffffe9, so it flips the upper
  // bits too. A hash that widened it as unsigned would give another result.
  tarn::LabelKey key{parent, "cs_LE", "main.c:12 \xe9"};
  EXPECT_EQ(static_cast<std::uint32_t>(tarn::labelHash(&key)),
            textHash("main.c:12 \xe9") ^ low ^ textHash("cs_LE"));
}

TEST_F(LabelTest, LabelEqualComparesParentAndBothTexts) {
  tarn::ConstraintInfo* p = demonLabel("a");
  tarn::ConstraintInfo* q = demonLabel("b");
  // Local arrays have other addresses than the literals, so equality has to come from the
  // characters and not from the pointers.
  char kind[] = "cs_EQ";
  char site[] = "f.c:3";
  tarn::LabelKey key{p, "cs_EQ", "f.c:3"};
  tarn::LabelKey same{p, kind, site};
  tarn::LabelKey otherParent{q, "cs_EQ", "f.c:3"};
  tarn::LabelKey otherKind{p, "cs_NEQ", "f.c:3"};
  tarn::LabelKey otherSite{p, "cs_EQ", "f.c:4"};
  EXPECT_EQ(tarn::labelEqual(&key, &same), 0);
  EXPECT_EQ(tarn::labelEqual(&key, &otherParent), 1);
  EXPECT_EQ(tarn::labelEqual(&key, &otherKind), 1);
  EXPECT_EQ(tarn::labelEqual(&key, &otherSite), 1);
}

TEST_F(LabelTest, NoLabelWithoutARunningDemon) {
  ASSERT_NE(g.labelTable, nullptr);
  g.currentDemonLabel = nullptr;
  EXPECT_EQ(tarn::internLabel("cs_LE", "site"), nullptr);
  EXPECT_EQ(g.labelTable->count, 0u);
}

TEST_F(LabelTest, OneLabelPerDemonRelationAndSite) {
  tarn::ConstraintInfo* demon = demonLabel("demon site");
  g.currentDemonLabel = demon;
  tarn::ConstraintInfo* first = tarn::internLabel("cs_LE", "site 1");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->kindName, "cs_LE");
  EXPECT_STREQ(first->locator, "site 1");
  EXPECT_EQ(first->refcount, 1);
  EXPECT_EQ(demon->refcount, 2) << "the key holds its parent";
  char site[] = "site 1";
  EXPECT_EQ(tarn::internLabel("cs_LE", site), first);
  // Interning an existing label again adds no reference; the count of 1 was there after the first
  // call.
  EXPECT_EQ(first->refcount, 1);
  EXPECT_EQ(g.labelTable->count, 1u);

  EXPECT_NE(tarn::internLabel("cs_GE", "site 1"), first);
  EXPECT_NE(tarn::internLabel("cs_LE", "site 2"), first);
  tarn::ConstraintInfo* unnamed = tarn::internLabel("cs_LE", nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->locator, "");
  EXPECT_EQ(tarn::internLabel("cs_LE", ""), unnamed);
  // The four are cs_LE at site 1, cs_GE at site 1, cs_LE at site 2, and the one made with a null
  // locator.
  EXPECT_EQ(g.labelTable->count, 4u);

  tarn::ConstraintInfo* other = demonLabel("other demon");
  g.currentDemonLabel = other;
  // The parent is part of the key, so the same relation and site under another demon make a fifth
  // label.
  tarn::ConstraintInfo* second = tarn::internLabel("cs_LE", "site 1");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(g.labelTable->count, 5u);
  EXPECT_EQ(other->refcount, 2);
}

TEST_F(LabelTest, InternedLabelsOutliveTheirContext) {
  g.currentDemonLabel = demonLabel("demon");
  cs_saveContext();
  tarn::ConstraintInfo* label = tarn::internLabel("cs_EQ", "site");
  // Restoring undoes what the trail recorded, but the table keeps its entry, so the same pointer
  // comes back below.
  cs_restoreContext();
  EXPECT_EQ(tarn::internLabel("cs_EQ", "site"), label);
  EXPECT_EQ(label->refcount, 1);
}

TEST(LabelNoFixture, EndFreesTheTableAndLabelsWhoseDemonIsGone) {
  std::int64_t blocks = tarn::liveBlocks();
  cs_init();
  tarn::ConstraintInfo* demon = tarn::newLabel("cs_eventKnown", "demon");
  g.currentDemonLabel = demon;  // held only by the keys from here on
  // Each of the 300 distinct sites makes a key that holds the demon once. With 100 starting
  // buckets, so many keys must also collide and make the table grow.
  for (int i = 0; i < 300; i++) {
    std::string site = "site " + std::to_string(i);
    ASSERT_NE(tarn::internLabel("cs_NEQ", site.c_str()), nullptr);
  }
  g.currentDemonLabel = nullptr;
  EXPECT_EQ(demon->refcount, 300);
  cs_end();
  EXPECT_EQ(tarn::liveBlocks(), blocks);
}
