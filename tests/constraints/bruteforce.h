// A brute-force checker for constraints over tiny domains.
//
// Given a posting function over one to four variables, the relation it
// stands for and a domain per variable, the checker enumerates every
// assignment and checks that:
//   - an enumeration under nested contexts after posting, and cs_findAll,
//     find exactly the assignments that satisfy the relation (within the
//     current domains), and leave the domains as they were;
//   - posting on fixed variables fails exactly on the non-solutions;
//   - random narrowings (cs_EQ, cs_NEQ, cs_LE, cs_GE, cs_LT, cs_GT) under
//     nested contexts never remove a value that belongs to a solution within
//     the narrowed domains, never fail while such a solution exists, and
//     every restore brings every domain back exactly as it was;
//   - the same after a posting made in a context that is accepted, between
//     narrowings in an enclosing context that is then restored: the
//     constraint stays in force over the domains the restore leaves.
// A constraint that defines a new variable (cs_Add, cs_Sigma, ...) is given
// through `define`; its result then counts as one more variable, whose value
// comes last in the relation's arguments.
//
// Typical use, one call per constraint and domain combination:
//   bruteforce::check({.name = "cs_Le",
//                      .domains = {{1, 2, 5}, {0, 3}},
//                      .post = [](CSint** v) { return cs_Le(v[0], v[1]) != 0; },
//                      .relation = [](const bruteforce::Values& a) { return a[0] <= a[1]; }});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tarn.h"

namespace bruteforce {

using Values = std::vector<int>;

struct Constraint {
  // Shown in failure messages.
  std::string name{};
  // One sorted or unsorted list of values per distinct variable; a list of
  // consecutive values makes an interval variable, any other a variable
  // with holes.
  std::vector<Values> domains{};
  // Argument i of the posting is variable args[i]; empty means one argument
  // per variable, in order. Repeats let a variable appear twice.
  std::vector<int> args{};
  // Posts the constraint on the arguments; false when posting failed.
  std::function<bool(CSint** args)> post{};
  // Or, for a constraint defining a new variable: posts it and returns that
  // variable (null only when memory ran out).
  std::function<CSint*(CSint** args)> define{};
  // For define: null also means that posting failed, which it may only do
  // where no solution is left (cs_Index with no position holding its value).
  bool nullWhenFailed = false;
  // The relation over the arguments' values (then the defined value).
  std::function<bool(const Values& values)> relation{};
  // Optional, for a defining constraint whose result can leave the 32-bit
  // range: whether the arguments' values have a 32-bit result. Where no
  // tuple of the arguments' current values has one, define may give null
  // with CS_ERR_OVERFLOW; anywhere else null is a failure.
  std::function<bool(const Values& args)> hasResult{};
  // Optional: what the constraint's propagation promises beyond never losing
  // a solution (bounds consistency, equal domains, ...), checked after the
  // posting and after every narrowing that succeeded. Gets the arguments
  // (then the defined variable); returns what is broken, or "" when nothing.
  std::function<std::string(CSint** args)> promise{};
};

struct Options {
  int rounds = 12;      // postings on fresh variables, each with a random walk
  int steps = 40;       // narrowings, saves and restores per walk
  int maxDepth = 4;     // nested contexts opened by a walk
  unsigned seed = 1;    // varied per constraint name
  bool fixedChecks = true;  // posting on every fixed assignment
  // One round in three posts inside a context that is then accepted, after
  // narrowings in an enclosing context that is restored next: the
  // constraint stays for good, over domains that got values back (see
  // acceptedRound). Such constraints stay attached until cs_end, and later
  // restores rebuild them: what the posting hands them must live as long.
  bool accepts = true;
};

// Runs every check on one constraint; reports the first discrepancy of each
// kind through GoogleTest with the sequence of calls that led to it.
void check(const Constraint& constraint, const Options& options = {});

// Tiny domains with holes, negatives, singletons and values at both ends of
// the 32-bit range.
const std::vector<Values>& catalogue();
// The same without values near the 32-bit limits, for constraints whose
// results would leave the range.
const std::vector<Values>& smallCatalogue();
// Tiny domains at the ends of the 32-bit range (INT_MIN, INT_MIN + 1, ...,
// INT_MAX - 1, INT_MAX), with a few small values to combine them with.
const std::vector<Values>& endsCatalogue();

// Text of a list of values, as in "{1, 3, 4}".
std::string text(const Values& values);

}  // namespace bruteforce
