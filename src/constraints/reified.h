// The posting shared by the reified relations: a new Boolean b, a b-side
// Constraint attached to b that enforces the relation or its negation once b
// is fixed, and an operand-side Constraint attached to the operands that
// fixes b once the domains decide the relation.
#pragma once

#include "constraints/pairsum.h"

namespace tarn {

// A new variable fixed to value (0 or 1): a relation decided at posting.
inline CSint* decided(int32_t value) { return cs_createCSint(value, value); }

// One Constraint over a heap copy of contents; null on memory exhaustion.
template <typename Record>
Constraint* newReifiedSide(ConstraintInfo* info, const HandlerTable* table,
                           const Record& contents) {
  Record* record = allocateRecord<Record>();
  if (!record) return nullptr;
  *record = contents;
  return newConstraint(info, table, record, nullptr);
}

// Attaches the b side (record bSide) to b, then the operand side (record
// operands) to x and, when not null, to y; all with argument -1. info is
// held by the caller for the call. False on memory exhaustion: records and
// Constraints not attached are released, attachments made stay until undone.
template <typename BSide, typename Operands>
bool postReifiedSides(ConstraintInfo* info, CSint* b, const HandlerTable* bTable,
                      const BSide& bSide, const HandlerTable* operandTable,
                      const Operands& operands, CSint* x, CSint* y) {
  Constraint* onB = newReifiedSide(info, bTable, bSide);
  if (!onB || !attachConstraint(onB, b, -1)) return false;
  Constraint* onOperands = newReifiedSide(info, operandTable, operands);
  if (!onOperands || !attachConstraint(onOperands, x, -1)) return false;
  return !y || attachConstraint(onOperands, y, -1);
}

}  // namespace tarn
