// The generic chained hash table and the interning of labels for relations
// posted from inside event-demon callbacks.
#pragma once

#include "solver.h"

namespace tarn {

// A table of 100 empty buckets; null after raising CS_ERR_NO_MEM.
HashTable* createHashTable(uint64_t (*hash)(const void*),
                           int (*equal)(const void*, const void*));
// Adds key -> *value (valueSize bytes copied) without looking for an equal
// key; adds nothing after raising CS_ERR_NO_MEM.
void hashInsert(HashTable* table, const void* key, const void* value);
// The entry whose key equals key, or null.
HashEntry* hashLookup(const HashTable* table, const void* key);

struct LabelKey {
  ConstraintInfo* parent;  // label of the demon whose callback ran; held
  const char* kindName;    // the relation's exported name
  const char* locator;     // the interned label's own locator text
};

uint64_t labelHash(const void* key);
int labelEqual(const void* a, const void* b);

// The shared label of (running demon, kindName, locator text), made on first
// use; null when no demon callback runs or memory is exhausted.
ConstraintInfo* internLabel(const char* kindName, const char* locatorText);

// Frees the label table with every entry; called by cs_end.
void releaseLabelTable();

}  // namespace tarn
