// The FlatZinc reader: turns the text of a .fzn file into a list of items.
// It knows the syntax only; what the names mean is the model builder's
// business. Every error is a ParseError carrying the line it was found on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fzn {

struct ParseError : std::runtime_error {
  int line;  // 1-based line of the offending text
  ParseError(int line, const std::string& message)
      : std::runtime_error(message), line(line) {}
};

// One expression: a literal, a name (possibly indexed), an array, a set, or
// an annotation call.
struct Expr {
  enum Kind { Int, Bool, Float, String, Name, Access, Array, Range, Set, Call };
  Kind kind = Int;
  int64_t value = 0;          // Int, Bool (0 or 1), Access index, Range low
  int64_t high = 0;           // Range high
  std::string text;           // Name, Access and Call name, String text,
                              // Float as written
  std::vector<Expr> items;    // Array and Call arguments
  std::vector<int64_t> set;   // Set literal values, sorted, without repeats
  int line = 0;               // where the expression starts
};

// The declared type of a parameter or variable.
struct Type {
  enum Base { Int, Bool, Float, SetOfInt };
  Base base = Int;
  bool isVar = false;         // var ... rather than a parameter
  bool isArray = false;       // array [1..n] of ...
  int64_t arraySize = 0;      // n of an array
  bool hasDomain = false;     // int given as a range or a set
  Expr domain{};              // Range or Set, when hasDomain
};

// A declaration, constraint or solve item.
struct Item {
  enum Kind { Predicate, Declaration, Constraint, Solve };
  enum Goal { Satisfy, Minimize, Maximize };
  Kind kind = Declaration;
  int line = 0;
  Type type{};                     // Declaration
  std::string name;                // Declaration name, Constraint name
  bool hasValue = false;           // Declaration: "= value" given
  Expr value{};                    // Declaration value
  std::vector<Expr> arguments;     // Constraint arguments
  std::vector<Expr> annotations;   // on the declaration, constraint or solve
  Goal goal = Satisfy;             // Solve
  Expr objective{};                // Solve with Minimize or Maximize
};

// Reads a whole model. Throws ParseError on any syntax error or on an
// integer outside 32 bits.
std::vector<Item> parse(const std::string& text);

}  // namespace fzn
