// A hand-written scanner and recursive-descent parser for FlatZinc. The
// nesting of expressions is bounded so that no input can exhaust the stack.
#include "parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace fzn {
namespace {

// Source text becomes a list of items in one pass, with tokens scanned on demand rather than
// collected first. The parser holds a single current token: each parsing method expects it to be
// the first token of its construct and leaves it on the first token after. Items are told apart by
// their leading keyword, and model() consumes the semicolon after each one. Expressions go through
// one recursive routine that carries its depth. A fault is thrown as a ParseError and ends the
// parse, so no partial list is returned.
constexpr int kMaxNesting = 200;

// An Int token leaves text empty and a punctuation token leaves value at 0, so kind must be
// checked before either is read.
struct Token {
  enum Kind { End, Ident, Int, Float, String, Punct };
  Kind kind = End;
  std::string text;  // identifier, punctuation or string contents
  int64_t value = 0; // Int
  int line = 1;
};

// Holds a reference to the text plus a position and a line count, so the text must outlive it.
// Copying one is cheap, and the copy can read ahead without moving the original.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  Token next() {
    skipBlanks();
    Token t;
    t.line = line_;
    // The default kind is End, so at the end of the text this and every later call return an End
    // token.
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    // The cast matters for bytes above 127: where char is signed they would be negative, which the
    // ctype functions do not accept.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') identifier(t);
    else if (std::isdigit(static_cast<unsigned char>(c))) number(t);
    else if (c == '"') string(t);
    else punctuation(t);
    return t;
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // Tested before isspace, which accepts a newline too and would leave it uncounted. The
      // comment loop below stops in front of the newline for the same reason.
      if (c == '\n') {
        line_++;
        pos_++;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        pos_++;
      } else if (c == '%') {
        while (pos_ < text_.size() && text_[pos_] != '\n') pos_++;
      } else {
        return;
      }
    }
  }

  void identifier(Token& t) {
    size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      pos_++;
    t.kind = Token::Ident;
    t.text = text_.substr(start, pos_ - start);
    return;
  }

  // Decimal integers (hexadecimal and octal with 0x / 0o); a fraction or an
  // exponent makes a float, which the model builder refuses.
  void number(Token& t) {
    int base = 10;
    if (text_[pos_] == '0' && pos_ + 1 < text_.size() &&
        (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'o')) {
      base = text_[pos_ + 1] == 'x' ? 16 : 8;
      pos_ += 2;
    }
    size_t start = pos_;
    uint64_t value = 0;
    bool tooBig = false;
    while (pos_ < text_.size()) {
      int digit = digitValue(text_[pos_]);
      if (digit < 0 || digit >= base) break;
      value = value * base + digit;
      // Capping at 2^40 keeps the next step, at most 2^40 * 16 + 15, far from overflowing however
      // many digits follow. The flag stays set, so the token ends up with the largest int64_t
      // value, which integer() rejects as outside 32 bits.
      if (value > (uint64_t{1} << 40)) tooBig = true, value = uint64_t{1} << 40;
      pos_++;
    }
    if (pos_ == start) throw ParseError(line_, "malformed number");
    // Only decimal numbers are tested: in base 16 an e is a digit and has already been consumed.
    if (base == 10 && isFraction()) return fraction(t, start);
    t.kind = Token::Int;
    t.value = tooBig ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(value);
    return;
  }

  static int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool isFraction() const {
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == 'e' || c == 'E') return true;
    // A digit must follow the point, so 1..5 is read as 1, then "..", then 5, while 1.5 is a
    // float.
    return c == '.' && pos_ + 1 < text_.size() &&
           std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]));
  }

  // A float's text is kept for the annotations that take one.
  void fraction(Token& t, size_t start) {
    while (pos_ < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
            text_[pos_] == 'e' || text_[pos_] == 'E' ||
            ((text_[pos_] == '-' || text_[pos_] == '+') &&
             (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E'))))
      pos_++;
    t.kind = Token::Float;
    t.text = text_.substr(start, pos_ - start);
  }

  void string(Token& t) {
    pos_++;
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n') {
      // Steps over the character after a backslash, so an escaped quote does not end the string.
      // The backslash itself stays in the token's text, as nothing is unescaped here.
      if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) pos_++;
      pos_++;
    }
    if (pos_ >= text_.size() || text_[pos_] != '"') throw ParseError(line_, "unterminated string");
    t.kind = Token::String;
    t.text = text_.substr(start, pos_ - start);
    pos_++;
  }

  void punctuation(Token& t) {
    // Tried before the single characters, otherwise "::" would come out as two colons and
    // annotations() would never see its marker.
    static const char* const two[] = {"::", "..", "<-", "->"};
    for (const char* p : two) {
      if (text_.compare(pos_, 2, p) == 0) {
        t.kind = Token::Punct;
        t.text = text_.substr(pos_, 2);
        pos_ += 2;
        return;
      }
    }
    char c = text_[pos_];
    if (std::string(";:,[](){}=-+").find(c) == std::string::npos)
      throw ParseError(line_, std::string("unexpected character '") +
                                  (std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?") + "'");
    t.kind = Token::Punct;
    t.text = text_.substr(pos_, 1);
    pos_++;
  }

  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  // The first token is loaded here, so every method can rely on token_ being valid.
  explicit Parser(const std::string& text) : scanner_(text) { advance(); }

  std::vector<Item> model() {
    std::vector<Item> items;
    while (token_.kind != Token::End) {
      items.push_back(item());
      expect(";");
    }
    return items;
  }

 private:
  void advance() {
    previousLine_ = token_.line;
    token_ = scanner_.next();
  }

  // The kind is compared as well as the text, so a string literal containing ";" is not taken for
  // a separator.
  bool isPunct(const char* p) const { return token_.kind == Token::Punct && token_.text == p; }
  bool isWord(const char* w) const { return token_.kind == Token::Ident && token_.text == w; }

  [[noreturn]] void fail(const std::string& message) const {
    std::string found = token_.kind == Token::End ? "end of file" : "'" + token_.text + "'";
    // Integer tokens carry no text, so the message is rebuilt from the value.
    if (token_.kind == Token::Int) found = std::to_string(token_.value);
    throw ParseError(token_.line, message + ", found " + found);
  }

  void expect(const char* p) {
    if (isPunct(p)) return advance();
    // A missing separator belongs to the line that should have ended with it.
    if (std::string(p) == ";") throw ParseError(previousLine_, "expected ';' after this line");
    fail(std::string("expected '") + p + "'");
  }

  void expectWord(const char* w) {
    if (!isWord(w)) fail(std::string("expected '") + w + "'");
    advance();
  }

  std::string name() {
    if (token_.kind != Token::Ident) fail("expected a name");
    std::string n = token_.text;
    advance();
    return n;
  }

  Item item() {
    Item it;
    it.line = token_.line;
    if (isWord("predicate")) return predicate(it);
    if (isWord("constraint")) return constraint(it);
    if (isWord("solve")) return solve(it);
    return declaration(it);
  }

  // Predicate declarations only announce native constraints: skipped.
  Item predicate(Item it) {
    it.kind = Item::Predicate;
    advance();
    it.name = name();
    int depth = 0;
    // Stops in front of the semicolon, which model() consumes. A file that ends early also stops
    // the loop, and the missing semicolon is then reported there.
    while (token_.kind != Token::End && !(depth == 0 && isPunct(";"))) {
      if (isPunct("(")) depth++;
      if (isPunct(")")) depth--;
      advance();
    }
    return it;
  }

  Item constraint(Item it) {
    it.kind = Item::Constraint;
    advance();
    it.name = name();
    expect("(");
    if (!isPunct(")")) {
      it.arguments.push_back(expr(0));
      while (isPunct(",")) {
        advance();
        it.arguments.push_back(expr(0));
      }
    }
    expect(")");
    it.annotations = annotations();
    return it;
  }

  Item solve(Item it) {
    it.kind = Item::Solve;
    advance();
    it.annotations = annotations();
    if (isWord("satisfy")) {
      advance();
      return it;
    }
    if (isWord("minimize")) it.goal = Item::Minimize;
    else if (isWord("maximize")) it.goal = Item::Maximize;
    else fail("expected satisfy, minimize or maximize");
    advance();
    it.objective = expr(0);
    return it;
  }

  Item declaration(Item it) {
    it.kind = Item::Declaration;
    it.type = type();
    expect(":");
    it.name = name();
    it.annotations = annotations();
    if (isPunct("=")) {
      advance();
      it.hasValue = true;
      it.value = expr(0);
    }
    return it;
  }

  Type type() {
    Type t;
    if (isWord("array")) {
      advance();
      expect("[");
      Expr range = expr(0);
      // An index set of 1..0 passes and declares an array of size 0.
      if (range.kind != Expr::Range || range.value != 1)
        throw ParseError(range.line, "array index set must be 1..n");
      t.isArray = true;
      t.arraySize = range.high;
      expect("]");
      expectWord("of");
    }
    if (isWord("var")) {
      t.isVar = true;
      advance();
    } else if (isWord("par")) {
      advance();
    }
    baseType(t);
    return t;
  }

  void baseType(Type& t) {
    if (isWord("int")) {
      advance();
    } else if (isWord("bool")) {
      t.base = Type::Bool;
      advance();
    } else if (isWord("float")) {
      t.base = Type::Float;
      advance();
    } else if (isWord("set")) {
      advance();
      expectWord("of");
      // Set before domainIn(), which leaves base alone for an integer domain: "set of 1..5" stays
      // SetOfInt with hasDomain true.
      t.base = Type::SetOfInt;
      if (isWord("int")) advance();
      else domainIn(t);
    } else {
      domainIn(t);
    }
  }

  // A domain written as a range or a set literal; float ranges are kept as
  // floats so that the builder can refuse them with a clear message.
  void domainIn(Type& t) {
    Expr d = expr(0);
    if (d.kind == Expr::Float) {
      t.base = Type::Float;
      if (isPunct("..")) {
        advance();
        // The upper bound is parsed only to move past it; its value is dropped.
        expr(0);
      }
      return;
    }
    if (d.kind != Expr::Range && d.kind != Expr::Set) throw ParseError(d.line, "expected a type");
    t.hasDomain = true;
    t.domain = d;
  }

  std::vector<Expr> annotations() {
    std::vector<Expr> list;
    while (isPunct("::")) {
      advance();
      list.push_back(expr(0));
    }
    return list;
  }

  Expr expr(int depth) {
    // Only array items and call arguments raise the depth, since sets, indexes and ranges hold
    // plain integers. Depths 0 to 200 are accepted, and the check comes before any further
    // recursion.
    if (depth > kMaxNesting) fail("expressions nested too deeply");
    Expr e;
    e.line = token_.line;
    if (isPunct("[")) return array(e, depth);
    if (isPunct("{")) return setLiteral(e);
    if (token_.kind == Token::String) {
      e.kind = Expr::String;
      e.text = token_.text;
      advance();
      return e;
    }
    if (token_.kind == Token::Ident) return nameOrCall(e, depth);
    return numberOrRange(e);
  }

  Expr array(Expr e, int depth) {
    e.kind = Expr::Array;
    advance();
    if (!isPunct("]")) {
      e.items.push_back(expr(depth + 1));
      while (isPunct(",")) {
        advance();
        e.items.push_back(expr(depth + 1));
      }
    }
    expect("]");
    return e;
  }

  Expr setLiteral(Expr e) {
    e.kind = Expr::Set;
    advance();
    if (!isPunct("}")) {
      e.set.push_back(integer());
      while (isPunct(",")) {
        advance();
        e.set.push_back(integer());
      }
    }
    expect("}");
    // Sorting first brings equal values together, which unique needs: {3,1,3} becomes 1, 3.
    std::sort(e.set.begin(), e.set.end());
    e.set.erase(std::unique(e.set.begin(), e.set.end()), e.set.end());
    return e;
  }

  Expr nameOrCall(Expr e, int depth) {
    // The scanner returns true and false as ordinary identifiers, so they must be caught before
    // name() takes them.
    if (isWord("true") || isWord("false")) {
      e.kind = Expr::Bool;
      e.value = isWord("true");
      advance();
      return e;
    }
    e.text = name();
    e.kind = Expr::Name;
    if (isPunct("[")) {
      advance();
      e.kind = Expr::Access;
      // The index must be a literal integer; it is not compared with the array's size here.
      e.value = integer();
      expect("]");
    } else if (isPunct("(")) {
      e.kind = Expr::Call;
      advance();
      if (!isPunct(")")) {
        e.items.push_back(expr(depth + 1));
        while (isPunct(",")) {
          advance();
          e.items.push_back(expr(depth + 1));
        }
      }
      expect(")");
    }
    return e;
  }

  Expr numberOrRange(Expr e) {
    // Must come first, because integer() throws on a float token.
    if (isFloatAhead()) {
      e.kind = Expr::Float;
      if (isPunct("-") || isPunct("+")) {
        // Sign and digits are separate tokens, so they are joined again: "-" and "1.5" give the
        // text "-1.5".
        e.text = token_.text;
        advance();
      }
      e.text += token_.text;
      advance();
      return e;
    }
    e.kind = Expr::Int;
    e.value = integer();
    if (isPunct("..")) {
      advance();
      e.kind = Expr::Range;
      // The bounds are not compared, so 5..1 is returned as a range with value 5 and high 1.
      e.high = integer();
    }
    return e;
  }

  bool isFloatAhead() {
    if (token_.kind == Token::Float) return true;
    if (!(isPunct("-") || isPunct("+"))) return false;
    // A sign: look at what follows without losing the current token.
    Scanner copy = scanner_;
    return copy.next().kind == Token::Float;
  }

  // A signed integer that must fit in 32 bits.
  int64_t integer() {
    bool negative = false;
    int line = token_.line;
    if (isPunct("-") || isPunct("+")) {
      negative = isPunct("-");
      advance();
    }
    if (token_.kind == Token::Float) throw ParseError(token_.line, "float values are not supported");
    if (token_.kind != Token::Int) fail("expected an integer");
    // The sign is applied in 64 bits before the range check, so -2147483648 is accepted while
    // 2147483648 is refused. A capped value can be negated without overflow.
    int64_t v = negative ? -token_.value : token_.value;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      throw ParseError(line, "integer outside the 32-bit range");
    advance();
    return v;
  }

  Scanner scanner_;
  Token token_;
  int previousLine_ = 1;  // line of the token before token_
};

}  // namespace

// The temporary Parser lasts until model() has returned, and text outlives it, so the scanner's
// reference stays valid throughout.
std::vector<Item> parse(const std::string& text) { return Parser(text).model(); }

}  // namespace fzn
