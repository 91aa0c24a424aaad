// All different: n variables take pairwise different values.
//
// Filtering is light: an instantiated variable's value is removed from all
// the others, and a pigeonhole test fails as soon as the values between the
// smallest minimum and the largest maximum are fewer than n (holes are not
// counted out). Two witness variables whose bounds prove the span wide
// enough make the test cheap: it is repeated only when a witness's bound
// moves. The witnesses are not trailed: a restore only widens domains, so
// witnesses valid before it stay valid after it.
//
// Value elimination visits only the indices whose instantiation the
// constraint has not yet handled, in index order. A handled index p holds a
// value u that was removed from every index still listed when p was handled,
// so removing a later value from p could never change anything. The list is
// doubly linked; the indices taken out form a stack in the order they were
// handled, and an undo entry records the stack height before each unlink.
// Its undo relinks every index above that height, newest first, which is
// the exact reverse of their unlinks.
//
// Offset copies: a variable that cs_Add or cs_Sub made as another plus a
// constant keeps its domain the exact image of its base's. While nothing
// can tell the order of the handlers' calls apart (unordered(), then every
// constraint alive is order-free), the constraint filters such variables
// through their bases: it watches the bases, reads their bounds shifted by
// the offsets and removes the images of values from them, and the offset
// relations carry each change to the copies, whose events then reach no
// handler and are not queued. Otherwise it watches the variables
// themselves, as it does for every variable that is not a copy, and as it
// does for all of them when it was posted while the order was watched (then
// it makes no attachments to bases, which would only be passed by). Both ways
// reach the same fixpoint and fail on the same calls; a call that fails
// may leave other domains narrowed on its way, which the restore that must
// follow takes back. The list of handled indices and the witnesses mean
// the same in both, so the way may change between two library calls.
//
// An accept cuts those undo entries, so a restore of an enclosing context
// can give values back to indices whose handling the list still remembers:
// an index handled in the accepted context is then free again, or the value
// it was handled with returns to an index it was never removed from. Such a
// restore rebuilds the list with every index in it and filters as at
// posting.
#include <cstddef>

#include "constraints/pairsum.h"
#include "core/contract.h"
#include "core/propagate.h"

using namespace tarn;

namespace {

struct AllNeqData {
  CSint* const* vars;  // the host's array itself; kept alive by the host
  int32_t n;      // number of variables
  CSint* low;     // min is the low end of a span of at least n values
  CSint* high;    // max is the high end of that span
  int32_t lowIndex;   // an index of low
  int32_t highIndex;  // an index of high
  int32_t* next;  // next unhandled index; n is the list's head and end
  int32_t* prev;  // previous unhandled index; both live in this block
  int32_t* handled;  // indices taken out, in the order they were handled
  int32_t height;    // number of entries of handled
  CSint** bases;     // vars[i] = bases[i] + offsets[i], bases[i] = vars[i]
                     // when it is no copy; null when none is a copy
  int64_t* offsets;  // in the same block as the record
};

AllNeqData* allNeqOf(Attachment* at) { return static_cast<AllNeqData*>(at->constraint->data); }

// The bounds of index i as the filtering reads them: the variable's own,
// or through its base.
template <bool ViaBases>
int64_t lowOf(const AllNeqData* d, int32_t i) {
  return ViaBases ? d->bases[i]->min + d->offsets[i] : d->vars[i]->min;
}

template <bool ViaBases>
int64_t highOf(const AllNeqData* d, int32_t i) {
  return ViaBases ? d->bases[i]->max + d->offsets[i] : d->vars[i]->max;
}

// Whether witnesses at indices low and high prove the span.
template <bool ViaBases>
bool spanHolds(const AllNeqData* d, int32_t low, int32_t high) {
  return highOf<ViaBases>(d, high) - lowOf<ViaBases>(d, low) + 1 >= d->n;
}

// Looks for witnesses that prove the span again; false when none can.
template <bool ViaBases>
bool refresh(AllNeqData* d) {
  if (spanHolds<ViaBases>(d, d->lowIndex, d->highIndex)) return true;
  int32_t low = d->lowIndex, high = d->highIndex;
  for (int32_t i = 0; i < d->n; i++) {
    if (lowOf<ViaBases>(d, i) < lowOf<ViaBases>(d, low)) low = i;
    if (highOf<ViaBases>(d, i) > highOf<ViaBases>(d, high)) high = i;
    if (spanHolds<ViaBases>(d, low, high)) {
      d->low = d->vars[low];
      d->high = d->vars[high];
      d->lowIndex = low;
      d->highIndex = high;
      return true;
    }
  }
  return false;
}

bool refresh(AllNeqData* d, bool viaBases) {
  return viaBases ? refresh<true>(d) : refresh<false>(d);
}

// The handlers of a constraint with copies among its variables. The loop
// runs those attached to the copies only while the order is watched, and
// those attached to their bases only while it is not (Watch); through the
// bases, the bounds and removals of every index go through its base.
bool copiesSpan(CSint*, Attachment* at, int32_t, int32_t) {
  AllNeqData* d = allNeqOf(at);
  const CSint* v = d->vars[at->argument];
  return (v != d->low && v != d->high) || refresh(d, unordered());
}

bool span(CSint* x, Attachment* at, int32_t, int32_t) {
  AllNeqData* d = allNeqOf(at);
  return (x != d->low && x != d->high) || refresh<false>(d);
}

// Relinks every index handled since the stack had the given height.
void relink(void* data, int height) {
  AllNeqData* d = static_cast<AllNeqData*>(data);
  while (d->height > height) {
    int32_t index = d->handled[--d->height];
    d->next[d->prev[index]] = index;
    d->prev[d->next[index]] = index;
  }
}

// Takes a handled index out of the list; false when the trail cannot grow.
[[gnu::always_inline]] inline bool unlink(AllNeqData* d, int32_t index) {
  if (undoable()) {
    TrailEntry* e = pushTrail();
    if (!e) return false;
    e->subject = d;
    e->kind = TRAIL_LIBRARY_INT;
    e->bound = d->height;
    e->aux.undoInt = relink;
  }
  d->next[d->prev[index]] = d->next[index];
  d->prev[d->next[index]] = d->prev[index];
  d->handled[d->height++] = index;
  return true;
}

// Removes value from every unhandled index, through the bases: its image
// in each base, when that fits 32 bits.
bool eliminateViaBases(AllNeqData* d, int64_t value) {
  for (int32_t i = d->next[d->n]; i != d->n; i = d->next[i]) {
    const int64_t image = value - d->offsets[i];
    if (image < INT32_MIN || image > INT32_MAX) continue;
    if (!removeIfPresent(d->bases[i], static_cast<int32_t>(image))) return false;
  }
  return true;
}

// Removes value from every unhandled index.
bool eliminate(AllNeqData* d, int32_t value) {
  for (int32_t i = d->next[d->n]; i != d->n; i = d->next[i]) {
    if (!removeIfPresent(d->vars[i], value)) return false;
  }
  return true;
}

bool copiesKnown(CSint*, Attachment* at, int32_t, int32_t) {
  AllNeqData* d = allNeqOf(at);
  const int32_t index = at->argument;
  const bool via = unordered();
  const CSint* v = d->vars[index];
  if ((v == d->low || v == d->high) && !refresh(d, via)) return false;
  if (!unlink(d, index)) return false;
  if (via) return eliminateViaBases(d, lowOf<true>(d, index));
  return eliminate(d, v->min);
}

// Others are told apart by index, not identity: a variable given twice is
// still listed under its other index, so it fails once fixed, as it does at
// posting.
bool known(CSint* x, Attachment* at, int32_t, int32_t) {
  AllNeqData* d = allNeqOf(at);
  if ((x == d->low || x == d->high) && !refresh<false>(d)) return false;
  if (!unlink(d, at->argument)) return false;
  return eliminate(d, x->min);
}

constexpr HandlerTable kAllNeqTable = {span, span, known, known, known, noopHandler};
constexpr HandlerTable kCopiesTable = {copiesSpan,  copiesSpan,  copiesKnown,
                                       copiesKnown, copiesKnown, noopHandler};

// Removes every instantiated variable's value from the others (through the
// other indices, so a variable given twice fails) and picks the widest
// witnesses.
bool firstFiltering(AllNeqData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    CSint* v = d->vars[i];
    if (v->nbElements == 1) {
      for (int32_t j = 0; j < d->n; j++)
        if (j != i && !removeValue(d->vars[j], v->min)) return false;
    }
    if (v->min < d->low->min) {
      d->low = v;
      d->lowIndex = i;
    }
    if (v->max > d->high->max) {
      d->high = v;
      d->highIndex = i;
    }
  }
  return spanHolds<false>(d, d->lowIndex, d->highIndex);
}

// Every index back in the list, in index order, with an empty stack.
void relist(AllNeqData* d) {
  d->height = 0;
  for (int32_t i = 0; i <= d->n; i++) {
    d->next[i] = i == d->n ? 0 : i + 1;
    d->prev[i] = i == 0 ? d->n : i - 1;
  }
}

void rebuild(Constraint* c) { relist(static_cast<AllNeqData*>(c->data)); }
bool refilter(Constraint* c) { return firstFiltering(static_cast<AllNeqData*>(c->data)); }

constexpr RefreshTable kRefresh = {rebuild, refilter};

// The number of offset copies among vars.
int32_t countCopies(CSint* const* vars, int32_t n) {
  int32_t copies = 0;
  CSint* base;
  int64_t offset;
  for (int32_t i = 0; i < n; i++) copies += offsetOrigin(vars[i], base, offset);
  return copies;
}

// Sets every variable's base and offset; a variable that is no copy is its
// own base, at offset 0.
void findBases(AllNeqData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    d->bases[i] = d->vars[i];
    d->offsets[i] = 0;
    offsetOrigin(d->vars[i], d->bases[i], d->offsets[i]);
  }
}

// Attaches to every variable, in index order, then to the bases of the
// copies. False on memory exhaustion.
bool attachAll(Constraint* c, AllNeqData* d) {
  for (int32_t i = 0; i < d->n; i++) {
    const bool copy = d->bases && d->bases[i] != d->vars[i];
    if (!attachWatching(c, d->vars[i], i, copy ? WATCH_ORDERED : WATCH_ALWAYS)) return false;
  }
  for (int32_t i = 0; d->bases && i < d->n; i++) {
    if (d->bases[i] != d->vars[i] && !attachWatching(c, d->bases[i], i, WATCH_UNORDERED))
      return false;
  }
  return true;
}

}  // namespace

extern "C" CSbool cs_AllNeq(CSint* const* vars, int n) {
  if (!variablesGiven(vars, n)) return 0;
  if (n == 0) return 1;
  ConstraintInfo* info = makeLabel("cs_AllNeq");
  if (!info) return posted(false);
  // The record, its offsets and bases when a variable is a copy, its two
  // link arrays of n + 1 entries and its stack of n handled indices form
  // one block.
  const std::size_t count = static_cast<std::size_t>(n);
  const std::size_t links = count + 1;
  // Posted while the order is watched, the constraint keeps to its
  // variables: attachments to bases would only be passed by.
  const std::size_t copies = unordered() && countCopies(vars, n) > 0 ? count : 0;
  AllNeqData* d = static_cast<AllNeqData*>(
      allocate(sizeof(AllNeqData) + copies * (sizeof(int64_t) + sizeof(CSint*)) +
               (3 * links - 1) * sizeof(int32_t)));
  if (!d) {
    dropLabel(info);
    return posted(false);
  }
  int64_t* offsets = reinterpret_cast<int64_t*>(d + 1);
  CSint** bases = reinterpret_cast<CSint**>(offsets + copies);
  int32_t* next = reinterpret_cast<int32_t*>(bases + copies);
  *d = AllNeqData{vars, n, vars[0], vars[n - 1], 0, n - 1, next, next + links, next + 2 * links,
                  0,    copies ? bases : nullptr, copies ? offsets : nullptr};
  if (copies) findBases(d);
  relist(d);
  Constraint* c = newConstraint(info, copies ? &kCopiesTable : &kAllNeqTable, d, nullptr);
  if (!c) return posted(false);
  markOrderFree(c);
  if (!attachAll(c, d)) return posted(false);
  setRefresh(c, &kRefresh);
  return posted(firstFiltering(d));
}
