// Event demons: constraints whose handlers call the host's callbacks when a
// variable becomes fixed, a bound moves, an inner value is removed, or a
// propagation fails. While a callback runs, the solver state names the
// demon's label, so that relations the callback posts are profiled under it.
#include "contract.h"
#include "propagate.h"

using namespace tarn;

namespace {

struct AllKnownData {
  CSint** vars;                 // host's array, kept and read later
  int32_t n;                    // its length, at least 1
  CSallKnownCallback callback;  // called once none of vars is free
  void* extra;                  // host's opaque pointer
  CSint* watched;               // a variable last seen free; not trailed
  ConstraintInfo* label;        // the demon's label
};

// Every demon but the all-known one.
template <typename Callback>
struct DemonData {
  CSint** vars;           // host's array, kept and read later
  int32_t n;              // its length, at least 1
  Callback callback;      // the host's function
  void* extra;            // host's opaque pointer
  ConstraintInfo* label;  // the demon's label
};

using KnownData = DemonData<CSknownCallback>;
using ChangeData = DemonData<CSchangeCallback>;
using ConflictData = DemonData<CSconflictCallback>;

template <typename Data>
Data* dataOf(Attachment* at) {
  return static_cast<Data*>(at->constraint->data);
}

// Runs call() with the current demon label set to label, restored after.
template <typename Call>
bool asDemon(ConstraintInfo* label, Call call) {
  ConstraintInfo* outer = g.currentDemonLabel;
  g.currentDemonLabel = label;
  bool result = call();
  g.currentDemonLabel = outer;
  return result;
}

// The host's arguments are checked before anything is made: a null callback,
// a null array with elements, a null element or a negative count is misuse.
bool wellFormed(CSint** vars, int n, bool hasCallback) {
  if (!hasCallback) return refused(false, "a demon was given a NULL callback");
  return variablesGiven(vars, n);
}

// Builds the demon's constraint over data and attaches it to every variable
// in index order. On failure (CS_ERR_NO_MEM raised) whatever no attachment
// holds has been released; attachments already made stay until a restore.
bool attachDemon(ConstraintInfo* label, const HandlerTable* table, void* data,
                 CSint** vars, int n, int32_t flags) {
  Constraint* c = newConstraint(label, table, data, nullptr);
  if (!c) return false;
  c->flags = flags;
  for (int i = 0; i < n; i++)
    if (!attachConstraint(c, vars[i], i)) return false;
  return true;
}

// A record for the data, filled by the caller; frees the label when it
// cannot be had.
template <typename Data>
Data* newData(ConstraintInfo* label) {
  Data* d = allocateRecord<Data>();
  if (!d) dropLabel(label);
  return d;
}

// --- all known -------------------------------------------------------------------

CSint* firstFree(CSint** vars, int n) {
  for (int i = 0; i < n; i++)
    if (vars[i]->nbElements > 1) return vars[i];
  return nullptr;
}

bool allKnown(CSint*, Attachment* at, int32_t, int32_t) {
  AllKnownData* d = dataOf<AllKnownData>(at);
  if (d->watched->nbElements > 1) return true;
  if (CSint* free = firstFree(d->vars, d->n)) {
    d->watched = free;
    return true;
  }
  return asDemon(d->label, [&] { return d->callback(d->vars, d->n, d->extra) != 0; });
}

constexpr HandlerTable kAllKnownTable = {noopHandler, noopHandler, allKnown,
                                         allKnown,    allKnown,    noopHandler};

// --- known -------------------------------------------------------------------------

bool callKnown(KnownData* d, CSint* x, int32_t index) {
  return asDemon(d->label,
                 [&] { return d->callback(x->min, index, d->vars, d->n, d->extra) != 0; });
}

bool onKnown(CSint* x, Attachment* at, int32_t, int32_t) {
  return callKnown(dataOf<KnownData>(at), x, at->argument);
}

constexpr HandlerTable kKnownTable = {noopHandler, noopHandler, onKnown,
                                      onKnown,     onKnown,     noopHandler};

// --- bound moves and removals ----------------------------------------------------

bool onChange(CSint* x, Attachment* at, int32_t oldValue, int32_t) {
  ChangeData* d = dataOf<ChangeData>(at);
  return asDemon(d->label, [&] {
    return d->callback(x, at->argument, oldValue, d->vars, d->n, d->extra) != 0;
  });
}

constexpr HandlerTable kNewMinTable = {onChange,    noopHandler, onChange,
                                       noopHandler, noopHandler, noopHandler};
constexpr HandlerTable kNewMaxTable = {noopHandler, onChange,    noopHandler,
                                       onChange,    noopHandler, noopHandler};
constexpr HandlerTable kNeqTable = {noopHandler, noopHandler, noopHandler,
                                    noopHandler, noopHandler, onChange};

void postChange(const char* kindName, const HandlerTable* table, CSint** vars, int n,
                CSchangeCallback callback, void* extra) {
  if (!wellFormed(vars, n, callback != nullptr)) return;
  ConstraintInfo* label = makeLabel(kindName);
  if (!label) return;
  if (n == 0) {
    dropLabel(label);
    return;
  }
  ChangeData* d = newData<ChangeData>(label);
  if (!d) return;
  *d = ChangeData{vars, n, callback, extra, label};
  attachDemon(label, table, d, vars, n, 0);
}

// --- conflict ----------------------------------------------------------------------

// The code and value that describe the failing event, by its handler slot.
template <int Slot>
CSconflictInfo conflictInfo(const CSint* x, int32_t oldValue, int32_t newValue) {
  if (Slot == EVENT_NEW_MIN) return {4, newValue};
  if (Slot == EVENT_NEW_MAX) return {2, newValue};
  if (Slot == EVENT_NEQ) return {1, oldValue};
  return {0, x->min};
}

template <int Slot>
bool onConflict(CSint* x, Attachment* at, int32_t oldValue, int32_t newValue) {
  ConflictData* d = dataOf<ConflictData>(at);
  CSconflictInfo info = conflictInfo<Slot>(x, oldValue, newValue);
  asDemon(d->label, [&] {
    d->callback(x, at->argument, &info, d->vars, d->n, d->extra);
    return true;
  });
  return true;
}

constexpr HandlerTable kConflictTable = {onConflict<0>, onConflict<1>, onConflict<2>,
                                         onConflict<3>, onConflict<4>, onConflict<5>};

// Whether no restore can free any of vars again: each was fixed at creation,
// or no context is saved.
bool fixedForGood(CSint** vars, int n) {
  if (!undoable()) return true;
  for (int i = 0; i < n; i++)
    if (vars[i]->initialMin != vars[i]->initialMax) return false;
  return true;
}

}  // namespace

// With every variable known the callback runs at once. The demon is still
// posted when a restore can free one of them again (an accepted context
// keeps it while an outer restore brings values back), so that it is called
// again once they are all known again.
extern "C" CSbool cs_eventAllKnown(CSint** vars, int n, CSallKnownCallback callback,
                                   void* extra) {
  if (!wellFormed(vars, n, callback != nullptr)) return 0;
  CSint* free = firstFree(vars, n);
  ConstraintInfo* label = makeLabel("cs_eventAllKnown");
  if (!label) return posted(false);
  if (!free && fixedForGood(vars, n)) {
    bool result = asDemon(label, [&] { return callback(vars, n, extra) != 0; });
    // A relation the callback posted may have interned a label under it.
    dropLabel(label);
    return posted(result);
  }
  AllKnownData* d = newData<AllKnownData>(label);
  if (!d) return posted(false);
  *d = AllKnownData{vars, n, callback, extra, free ? free : vars[0], label};
  if (!attachDemon(label, &kAllKnownTable, d, vars, n, 0)) return posted(false);
  if (free) return 1;
  return posted(asDemon(label, [&] { return callback(vars, n, extra) != 0; }));
}

extern "C" CSbool cs_eventKnown(CSint** vars, int n, CSknownCallback callback, void* extra) {
  if (!wellFormed(vars, n, callback != nullptr)) return 0;
  ConstraintInfo* label = makeLabel("cs_eventKnown");
  if (!label) return posted(false);
  if (n == 0) {
    dropLabel(label);
    return 1;
  }
  KnownData* d = newData<KnownData>(label);
  if (!d) return posted(false);
  *d = KnownData{vars, n, callback, extra, label};
  if (!attachDemon(label, &kKnownTable, d, vars, n, 0)) return posted(false);
  for (int i = 0; i < n; i++)
    if (vars[i]->nbElements == 1 && !callKnown(d, vars[i], i)) return posted(false);
  return 1;
}

extern "C" void cs_eventNewMin(CSint** vars, int n, CSchangeCallback callback, void* extra) {
  postChange("cs_eventNewMin", &kNewMinTable, vars, n, callback, extra);
}

extern "C" void cs_eventNewMax(CSint** vars, int n, CSchangeCallback callback, void* extra) {
  postChange("cs_eventNewMax", &kNewMaxTable, vars, n, callback, extra);
}

extern "C" void cs_eventNeq(CSint** vars, int n, CSchangeCallback callback, void* extra) {
  postChange("cs_eventNeq", &kNeqTable, vars, n, callback, extra);
}

extern "C" void cs_eventConflict(CSint** vars, int n, CSconflictCallback callback,
                                 void* extra) {
  if (n == 0 || !wellFormed(vars, n, callback != nullptr)) return;
  ConstraintInfo* label = makeLabel("cs_eventConflict");
  if (!label) return;
  ConflictData* d = newData<ConflictData>(label);
  if (!d) return;
  *d = ConflictData{vars, n, callback, extra, label};
  attachDemon(label, &kConflictTable, d, vars, n, kConflictDemonFlag);
}
