// The generic chained hash table, and the label table that gives each
// (running demon, relation, call site) one shared label so that relations
// posted from demon callbacks are counted per call site and per demon.
#include "labels.h"

#include <cstring>

#include "propagate.h"

namespace tarn {

namespace {
constexpr uint64_t kInitialBuckets = 100;

// Only the low 32 bits of the hash take part in the modulo.
uint64_t bucketOf(const HashTable* table, const void* key, uint64_t buckets) {
  return static_cast<uint32_t>(table->hash(key)) % buckets;
}

// Doubles the bucket array, moving each chain's entries (old buckets in
// index order, each chain from its head) to the heads of their new chains.
bool grow(HashTable* table) {
  uint64_t buckets = table->bucketCount * 2;
  // Allocated before any entry moves, so a failure leaves the old table intact.
  HashEntry** heads = static_cast<HashEntry**>(allocateZeroed(buckets * sizeof(HashEntry*)));
  if (!heads) return false;
  for (uint64_t i = 0; i < table->bucketCount; i++) {
    for (HashEntry* e = table->buckets[i]; e;) {
      // Saved first, because relinking e overwrites its next pointer.
      HashEntry* next = e->next;
      // Hashes the key again, so a key must stay alive and unchanged for as long as its entry is
      // in the table.
      uint64_t index = bucketOf(table, e->key, buckets);
      e->next = heads[index];
      heads[index] = e;
      e = next;
    }
  }
  release(table->buckets);
  table->buckets = heads;
  table->bucketCount = buckets;
  return true;
}
}  // namespace

HashTable* createHashTable(uint64_t (*hash)(const void*),
                           int (*equal)(const void*, const void*)) {
  HashTable* table = allocateRecord<HashTable>();
  if (!table) return nullptr;
  table->buckets = static_cast<HashEntry**>(allocateZeroed(kInitialBuckets * sizeof(HashEntry*)));
  if (!table->buckets) {
    release(table);
    return nullptr;
  }
  table->hash = hash;
  table->equal = equal;
  table->valueSize = sizeof(void*);
  table->count = 0;
  table->bucketCount = kInitialBuckets;
  return table;
}

void hashInsert(HashTable* table, const void* key, const void* value) {
  uint64_t index = bucketOf(table, key, table->bucketCount);
  // An occupied bucket means count is at least 1, so the division never sees zero. With 100
  // buckets and 50 entries, 100 / 50 = 2 and the chain just lengthens; with 51, 100 / 51 = 1, so
  // the table doubles and 200 / 51 = 3 ends the loop. An empty target bucket takes the entry at
  // any load.
  while (table->buckets[index] && table->bucketCount / table->count < 2) {
    if (!grow(table)) return;
    index = bucketOf(table, key, table->bucketCount);
  }
  HashEntry* e = allocateRecord<HashEntry>();
  if (!e) return;
  e->key = key;
  std::memcpy(&e->value, value, sizeof e->value);
  e->next = table->buckets[index];
  table->buckets[index] = e;
  table->count++;
}

HashEntry* hashLookup(const HashTable* table, const void* key) {
  HashEntry* e = table->buckets[bucketOf(table, key, table->bucketCount)];
  while (e && table->equal(key, e->key) != 0) e = e->next;
  return e;
}

// --- labels -------------------------------------------------------------------

namespace {
// Each step shifts by 5 bits, so a character is gone from the 32-bit result after seven more:
// texts sharing their last seven characters collide, and labelEqual has to tell them apart.
uint32_t textHash(const char* text) {
  uint32_t h = 12345678u;
  for (const char* p = text; *p; p++)
    h = (h << 5) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h;
}
}  // namespace

uint64_t labelHash(const void* key) {
  const LabelKey* k = static_cast<const LabelKey*>(key);
  uint32_t parent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k->parent));
  return textHash(k->locator) ^ parent ^ textHash(k->kindName);
}

// Returns 0 for equal keys, as strcmp does; hashLookup walks on while the result is nonzero.
// Parents compare by address, names by text.
int labelEqual(const void* a, const void* b) {
  const LabelKey* x = static_cast<const LabelKey*>(a);
  const LabelKey* y = static_cast<const LabelKey*>(b);
  bool same = x->parent == y->parent && std::strcmp(x->kindName, y->kindName) == 0 &&
              std::strcmp(x->locator, y->locator) == 0;
  return same ? 0 : 1;
}

ConstraintInfo* internLabel(const char* kindName, const char* locatorText) {
  if (!g.currentDemonLabel || !g.labelTable) return nullptr;
  if (!locatorText) locatorText = "";
  // The probe borrows the caller's text for the lookup only; the stored key points at the label's
  // own copy, which lives as long as the entry.
  LabelKey probe{g.currentDemonLabel, kindName, locatorText};
  if (HashEntry* e = hashLookup(g.labelTable, &probe))
    return static_cast<ConstraintInfo*>(e->value);
  LabelKey* key = allocateRecord<LabelKey>();
  if (!key) return nullptr;
  ConstraintInfo* label = newLabel(kindName, locatorText);
  if (!label) {
    release(key);
    return nullptr;
  }
  *key = LabelKey{g.currentDemonLabel, kindName, label->locator};
  // hashInsert returns nothing, so an unchanged count is the sign that it failed and that label
  // and key are still owned here.
  uint64_t before = g.labelTable->count;
  hashInsert(g.labelTable, key, &label);
  if (g.labelTable->count == before) {
    release(label);
    release(key);
    return nullptr;
  }
  // The table holds one reference to the parent, so its address cannot be reused while a key
  // compares against it, and one to the label, which thus outlives its constraints.
  key->parent->refcount++;
  label->refcount++;
  return label;
}

void releaseLabelTable() {
  HashTable* table = g.labelTable;
  if (!table) return;
  for (uint64_t i = 0; i < table->bucketCount; i++) {
    while (HashEntry* e = table->buckets[i]) {
      table->buckets[i] = e->next;
      table->count--;
      unrefLabel(static_cast<ConstraintInfo*>(e->value));
      LabelKey* key = const_cast<LabelKey*>(static_cast<const LabelKey*>(e->key));
      release(e);
      // Read from the key, so this must precede the key's release.
      unrefLabel(key->parent);
      release(key);
    }
  }
  release(table->buckets);
  release(table);
  g.labelTable = nullptr;
}

}  // namespace tarn
