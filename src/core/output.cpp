// printf-style output with three directives for variables: %T (name and
// domain), %D (domain) and %A (an array of variables). Every other
// conversion takes exactly one argument and is formatted by the standard
// library, together with the literal text that follows it.
#include <cinttypes>
#include <cstdio>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "contract.h"
#include "domain.h"
#include "output.h"

using namespace tarn;

namespace {

// Writes {a..b} runs of present values: runs of three or more as "a..b",
// shorter runs value by value. Whole runs and gaps are skipped at once.
void writeRuns(FILE* out, const CSint* v) {
  std::fputc('{', out);
  int32_t a = v->min;
  while (true) {
    int32_t b = runEnd(v->bits, a, v->max);
    if (int64_t{b} - a >= 2) {
      std::fprintf(out, "%d..%d", a, b);
    } else {
      std::fprintf(out, "%d", a);
      if (b > a) std::fprintf(out, ", %d", b);
    }
    if (b == v->max) break;
    std::fputs(", ", out);
    a = scanUp(v->bits, b + 1, v->max);
  }
  std::fputc('}', out);
}

void writeDomain(FILE* out, const CSint* v) {
  if (v->nbElements == 1)
    std::fprintf(out, "%d", v->min);
  else if (!v->bits)
    std::fprintf(out, v->nbElements == 2 ? "{%d, %d}" : "{%d..%d}", v->min, v->max);
  else
    writeRuns(out, v);
}

void writeNamed(FILE* out, const CSint* v) {
  if (v->name) std::fprintf(out, "%s: ", v->name);
  writeDomain(out, v);
}

// n variables as %T, separated by ", "; nothing for a null array, a
// negative count or an array holding a null element.
void writeArray(FILE* out, CSint* const* vars, int count) {
  if (!variablesGiven(vars, count)) return;
  for (int i = 0; i < count; i++) {
    if (i > 0) std::fputs(", ", out);
    writeNamed(out, vars[i]);
  }
}

// The first '%' at or after p that is not part of a "%%" pair, or null.
const char* nextConversion(const char* p) {
  for (; *p; p++) {
    if (*p != '%') continue;
    if (p[1] != '%') return p;
    p++;
  }
  return nullptr;
}

// A heap copy of [begin, end); null after raising CS_ERR_NO_MEM.
char* copyPiece(const char* begin, const char* end) {
  std::size_t length = end ? static_cast<std::size_t>(end - begin) : std::strlen(begin);
  char* piece = allocateArray<char>(length + 1);
  if (!piece) return nullptr;
  std::memcpy(piece, begin, length);
  piece[length] = '\0';
  return piece;
}

// Writes literal text up to end (null: the end of the format), each "%%"
// as one '%'.
void writeLiteral(FILE* out, const char* begin, const char* end) {
  char* piece = copyPiece(begin, end);
  if (!piece) return;
  for (const char* p = piece; *p; p++) {
    std::fputc(*p, out);
    if (p[0] == '%' && p[1] == '%') p++;
  }
  release(piece);
}

// Formats one ordinary conversion piece with its argument, taken from ap
// with the type its length modifier and conversion letter call for.
void writeConversion(FILE* out, const char* piece, va_list& ap) {
  const char* p = piece + 1;
  p += std::strspn(p, "-+ #0'");
  p += std::strspn(p, "0123456789");
  if (*p == '.') p += 1 + std::strspn(p + 1, "0123456789");
  char length[3] = {0, 0, 0};
  std::size_t n = std::strspn(p, "hljztLq");
  if (n > 2) n = 2;
  std::memcpy(length, p, n);
  char conversion = p[n];
  bool wide = length[0] == 'l' && length[1] == 'l';
  bool narrowLong = length[0] == 'l' && !wide;
  switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      if (wide || length[0] == 'q' || length[0] == 'j')
        std::fprintf(out, piece, va_arg(ap, long long));
      else if (narrowLong || length[0] == 'z' || length[0] == 't')
        std::fprintf(out, piece, va_arg(ap, long));
      else
        std::fprintf(out, piece, va_arg(ap, int));
      break;
    case 'c':
      std::fprintf(out, piece, va_arg(ap, int));
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      if (length[0] == 'L')
        std::fprintf(out, piece, va_arg(ap, long double));
      else
        std::fprintf(out, piece, va_arg(ap, double));
      break;
    case '\0':
      std::fputs(piece, out);
      break;
    default:  // s, p, n and anything else taking a pointer
      std::fprintf(out, piece, va_arg(ap, void*));
      break;
  }
}

}  // namespace

void tarn::formatTo(FILE* out, const char* format, va_list& ap) {
  const char* conversion = nextConversion(format);
  writeLiteral(out, format, conversion);
  while (conversion) {
    char letter = conversion[1];
    if (letter == 'A' || letter == 'D' || letter == 'T') {
      if (letter == 'A') {
        CSint** vars = va_arg(ap, CSint**);
        int count = va_arg(ap, int);
        writeArray(out, vars, count);
      } else {
        CSint* v = va_arg(ap, CSint*);
        letter == 'T' ? writeNamed(out, v) : writeDomain(out, v);
      }
      const char* literal = conversion + 2;
      conversion = nextConversion(literal);
      writeLiteral(out, literal, conversion);
      continue;
    }
    const char* next = nextConversion(conversion + 1);
    char* piece = copyPiece(conversion, next);
    if (piece) {
      writeConversion(out, piece, ap);
      release(piece);
    }
    conversion = next;
  }
}

extern "C" void cs_printf(const char* format, ...) {
  if (!format) return raiseMisuse("cs_printf: argument 1 is NULL");
  va_list ap;
  va_start(ap, format);
  formatTo(stdout, format, ap);
  va_end(ap);
}

extern "C" void cs_fprintf(FILE* stream, const char* format, ...) {
  if (!stream || !format)
    return raiseMisuse("cs_fprintf: argument %d is NULL", stream ? 2 : 1);
  va_list ap;
  va_start(ap, format);
  formatTo(stream, format, ap);
  va_end(ap);
}
