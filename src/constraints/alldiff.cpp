// All different: n variables take pairwise different values.
//
// Filtering is light: an instantiated variable's value is removed from all
// the others, and a pigeonhole test fails as soon as the values between the
// smallest minimum and the largest maximum are fewer than n (holes are not
// counted out). Two witness variables whose bounds prove the span wide
// enough make the test cheap: it is repeated only when a witness's bound
// moves. The witnesses are not trailed: a restore only widens domains, so
// witnesses valid before it stay valid after it.
#include "core/propagate.h"

using namespace tarn;

namespace {

struct AllNeqData {
  CSint** vars;  // the host's array itself; kept alive by the host
  int32_t n;     // number of variables
  CSint* low;    // min is the low end of a span of at least n values
  CSint* high;   // max is the high end of that span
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

bool known(CSint* x, Attachment* at, int32_t, int32_t) {
  AllNeqData* d = allNeqOf(at);
  if ((x == d->low || x == d->high) && !refresh(d)) return false;
  // Others are told apart by index, not identity: a variable given twice
  // must fail once it is fixed, as it does at posting.
  int32_t value = x->min;
  for (int32_t i = 0; i < d->n; i++) {
    if (i != at->argument && !removeIfPresent(d->vars[i], value)) return false;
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

}  // namespace

extern "C" CSbool cs_AllNeq(CSint** vars, int n) {
  if (n < 1) return 1;
  ConstraintInfo* info = makeLabel("cs_AllNeq");
  if (!info) return 0;
  AllNeqData* d = allocateRecord<AllNeqData>();
  if (!d) {
    dropLabel(info);
    return 0;
  }
  *d = AllNeqData{vars, n, vars[0], vars[n - 1]};
  Constraint* c = newConstraint(info, &kAllNeqTable, d, nullptr);
  if (!c) return 0;
  for (int32_t i = 0; i < n; i++)
    if (!attachConstraint(c, vars[i], i)) return 0;
  return firstFiltering(d);
}
