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
// An accept cuts those undo entries, so a restore of an enclosing context
// can give values back to indices whose handling the list still remembers:
// an index handled in the accepted context is then free again, or the value
// it was handled with returns to an index it was never removed from. Such a
// restore rebuilds the list with every index in it and filters as at
// posting.
#include <cstddef>

#include "core/contract.h"
#include "core/propagate.h"

using namespace tarn;

namespace {

struct AllNeqData {
  CSint* const* vars;  // the host's array itself; kept alive by the host
  int32_t n;      // number of variables
  CSint* low;     // min is the low end of a span of at least n values
  CSint* high;    // max is the high end of that span
  int32_t* next;  // next unhandled index; n is the list's head and end
  int32_t* prev;  // previous unhandled index; both live in this block
  int32_t* handled;  // indices taken out, in the order they were handled
  int32_t height;    // number of entries of handled
};

AllNeqData* allNeqOf(Attachment* at) { return static_cast<AllNeqData*>(at->constraint->data); }

bool spanHolds(const AllNeqData* d) {
  return static_cast<int64_t>(d->high->max) - d->low->min + 1 >= d->n;
}

// Looks for witnesses that prove the span again; false when none can.
bool refresh(AllNeqData* d) {
  if (spanHolds(d)) return true;
  AllNeqData probe = *d;
  for (int32_t i = 0; i < d->n; i++) {
    CSint* v = d->vars[i];
    if (v->min < probe.low->min) probe.low = v;
    if (v->max > probe.high->max) probe.high = v;
    if (spanHolds(&probe)) {
      d->low = probe.low;
      d->high = probe.high;
      return true;
    }
  }
  return false;
}

bool span(CSint* x, Attachment* at, int32_t, int32_t) {
  AllNeqData* d = allNeqOf(at);
  return (x != d->low && x != d->high) || refresh(d);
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
bool unlink(AllNeqData* d, int32_t index) {
  if (undoable()) {
    TrailEntry* e = pushTrail();
    if (!e) return false;
    e->subject = d;
    e->kind = TRAIL_LIBRARY_INT;
    e->value.bound = d->height;
    e->aux.undoInt = relink;
  }
  d->next[d->prev[index]] = d->next[index];
  d->prev[d->next[index]] = d->prev[index];
  d->handled[d->height++] = index;
  return true;
}

// Others are told apart by index, not identity: a variable given twice is
// still listed under its other index, so it fails once fixed, as it does at
// posting.
bool known(CSint* x, Attachment* at, int32_t, int32_t) {
  AllNeqData* d = allNeqOf(at);
  if ((x == d->low || x == d->high) && !refresh(d)) return false;
  int32_t value = x->min;
  if (!unlink(d, at->argument)) return false;
  for (int32_t i = d->next[d->n]; i != d->n; i = d->next[i]) {
    if (!removeIfPresent(d->vars[i], value)) return false;
  }
  return true;
}

constexpr HandlerTable kAllNeqTable = {span, span, known, known, known, noopHandler};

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
    if (v->min < d->low->min) d->low = v;
    if (v->max > d->high->max) d->high = v;
  }
  return spanHolds(d);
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

}  // namespace

extern "C" CSbool cs_AllNeq(CSint* const* vars, int n) {
  if (!variablesGiven(vars, n)) return 0;
  if (n == 0) return 1;
  ConstraintInfo* info = makeLabel("cs_AllNeq");
  if (!info) return posted(false);
  // The record, its two link arrays of n + 1 entries and its stack of n
  // handled indices form one block.
  std::size_t links = static_cast<std::size_t>(n) + 1;
  AllNeqData* d =
      static_cast<AllNeqData*>(allocate(sizeof(AllNeqData) + (3 * links - 1) * sizeof(int32_t)));
  if (!d) {
    dropLabel(info);
    return posted(false);
  }
  int32_t* next = reinterpret_cast<int32_t*>(d + 1);
  *d = AllNeqData{vars, n, vars[0], vars[n - 1], next, next + links, next + 2 * links, 0};
  relist(d);
  Constraint* c = newConstraint(info, &kAllNeqTable, d, nullptr);
  if (!c) return posted(false);
  for (int32_t i = 0; i < n; i++)
    if (!attachConstraint(c, vars[i], i)) return posted(false);
  setRefresh(c, &kRefresh);
  return posted(firstFiltering(d));
}
