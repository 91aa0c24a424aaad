// The posting shared by the reified relations: a new Boolean b, a b-side
// Constraint attached to b that enforces the relation or its negation once b
// is fixed, and an operand-side Constraint attached to the operands that
// fixes b once the domains decide the relation.
#pragma once

#include "constraints/pairsum.h"

namespace tarn {

// A new variable fixed to value (0 or 1): a relation decided at posting.
inline CSint* decided(int32_t value) { return cs_createCSint(value, value); }

// Whether a relation the operands' domains decide now stays decided: no
// restore can give them values back when no context is saved or when each
// was fixed at creation. Otherwise the relation is posted, so that an accept
// keeps it rather than a truth value the restored domains no longer imply.
inline bool decidedForGood(const CSint* x, const CSint* y) {
  auto constant = [](const CSint* v) { return !v || v->initialMin == v->initialMax; };
  return !undoable() || (constant(x) && constant(y));
}

// One Constraint over a heap copy of contents; null on memory exhaustion.
template <typename Record>
Constraint* newReifiedSide(ConstraintInfo* info, const HandlerTable* table,
                           const Record& contents) {
  Record* record = allocateRecord<Record>();
  if (!record) return nullptr;
  *record = contents;
  return newConstraint(info, table, record, nullptr);
}

// A refresh filter: Check over the constraint's record.
template <typename Record, bool (*Check)(const Record*)>
bool refilterRecord(Constraint* c) {
  return Check(static_cast<Record*>(c->data));
}

// Attaches the b side (record bSide) to b, then the operand side (record
// operands) to x and, when not null, to y; all with argument -1; registers
// the operand side with refresh, whose filter reads its record, and runs
// that filter as the first filtering. info is held by the caller for the
// call. False on memory exhaustion or failure: records and Constraints not
// attached are released, attachments made stay until undone.
template <typename BSide, typename Operands>
bool postReifiedSides(ConstraintInfo* info, CSint* b, const HandlerTable* bTable,
                      const BSide& bSide, const HandlerTable* operandTable,
                      const Operands& operands, CSint* x, CSint* y,
                      const RefreshTable* refresh) {
  Constraint* onB = newReifiedSide(info, bTable, bSide);
  if (!onB || !attachConstraint(onB, b, -1)) return false;
  Constraint* onOperands = newReifiedSide(info, operandTable, operands);
  if (!onOperands || !attachConstraint(onOperands, x, -1)) return false;
  if (y && !attachConstraint(onOperands, y, -1)) return false;
  setRefresh(onOperands, refresh);
  return refresh->filter(onOperands);
}

}  // namespace tarn
