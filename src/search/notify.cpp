// Search notification records: created empty by the host, filled slot by
// slot, read by the value-selector searches.
#include "notify.h"

#include "core/alloc.h"

namespace tarn {
// Stands in for a null record, so the searches test single slots but not the record pointer.
constinit const CSsearchNotify kNoNotify{};
}  // namespace tarn

extern "C" CSsearchNotify* cs_createSearchNotify(void* userData) {
  CSsearchNotify* notify = tarn::allocateRecord<CSsearchNotify>();
  if (!notify) return nullptr;
  *notify = CSsearchNotify{};
  // Must follow the whole-record assignment, which clears this field too.
  notify->userData = userData;
  return notify;
}

// Searches keep the pointer rather than a copy, so the record must outlive any search using it.
extern "C" void cs_freeSearchNotify(CSsearchNotify* notify) {
  tarn::release(notify);
}

// A null callback empties the slot again, since each slot is tested before its call.
extern "C" void cs_searchNotifySetSearchStart(CSsearchNotify* notify,
                                              CSnotifyStart callback) {
  if (notify) notify->searchStart = callback;
}

// In a restart search this runs after each run, before the state is restored.
extern "C" void cs_searchNotifySetSearchEnd(CSsearchNotify* notify,
                                            CSnotifyEnd callback) {
  if (notify) notify->searchEnd = callback;
}

extern "C" void cs_searchNotifySetBeforeValueSelection(
    CSsearchNotify* notify, CSnotifyBeforeSelection callback) {
  if (notify) notify->beforeValueSelection = callback;
}

extern "C" void cs_searchNotifySetAfterValueSelection(
    CSsearchNotify* notify, CSnotifyAfterSelection callback) {
  if (notify) notify->afterValueSelection = callback;
}

extern "C" void cs_searchNotifySetEnter(CSsearchNotify* notify,
                                        CSnotifyEnter callback) {
  if (notify) notify->enter = callback;
}

// Skipped when the failure limit is reached or the selector's end returns 0.
extern "C" void cs_searchNotifySetLeave(CSsearchNotify* notify,
                                        CSnotifyLeave callback) {
  if (notify) notify->leave = callback;
}

// A rejected solution counts as a failure toward the limit.
extern "C" void cs_searchNotifySetFound(CSsearchNotify* notify,
                                        CSnotifyFound callback) {
  if (notify) notify->found = callback;
}
