// The entry points of the checked library, libtarn-checked.so. Its other
// sources are the release library's, compiled with every exported name cs_X
// renamed tarn_unchecked_cs_X (cmake/tarn_checked.py); each cs_X here checks
// its arguments, raises CS_ERR_MISUSE with a message naming itself and the
// argument when one is misused, and otherwise calls tarn_unchecked_cs_X.
// The functions whose checks follow from their arguments' types are
// generated into tarn_checked_wrappers.inc; those that register handles,
// take variadic arguments or format output are written below.
//
// Handles are recognised without being dereferenced: a variable by its
// address inside a chunk of the variable pool at a record boundary, below
// the pool's count; the other handles by their presence in a registry of
// the ones the library made and that are still alive. The registries of
// profilers and no-good sets and the kept arrays below are the current
// solver's; another solver's are parked until it is current again, so that
// a handle of another solver is refused as the variables are. Arrays a constraint
// keeps are copied at posting (the constraint reads the copy, so a host
// array that goes out of scope is never read by propagation), and each
// search compares the host's arrays with the copies before it starts, so
// that the mistake is reported. A copy lives as its constraint does: a host
// undo point pushed before the posting frees it when the posting's context
// is restored; an accept or a posting at level 0 keeps it until cs_end.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/alloc.h"
#include "core/output.h"
#include "core/solver.h"
#include "tarn_unchecked.h"

namespace tarn::checked {

// --- registries of handles --------------------------------------------------

// The live handles of one kind, unordered. Checked calls are not a hot path:
// a linear search is enough.
struct Registry {
  const void** items;  // count handles, room for capacity
  int32_t count;       // handles registered
  int32_t capacity;    // room in items
};

Registry liveSelectors;   // made by cs_createValueSelector, not yet freed
Registry liveNotifies;    // made by cs_createSearchNotify, not yet freed

struct Kept;

// What the checks keep of one solver: its live handles and kept arrays.
// The current solver's are in checks; another solver's are parked (see
// "solvers" below) until it is current again.
struct SolverChecks {
  Registry profilers;   // made by cs_createProfiler; all gone at cs_end
  Registry noGoodSets;  // made by cs_createNoGoodSet, not yet destroyed
  Kept* kept;           // the live copies of kept arrays, newest first
};

SolverChecks checks;

bool registered(const Registry& r, const void* handle) {
  for (int32_t i = 0; i < r.count; i++)
    if (r.items[i] == handle) return true;
  return false;
}

// Room for one more handle, made before the handle is, so that a handle
// made is always registered. False, with CS_ERR_NO_MEM raised, when the
// registry cannot grow.
bool reserve(Registry& r) {
  if (r.count < r.capacity) return true;
  int32_t capacity = r.capacity ? 2 * r.capacity : 16;
  auto* items = static_cast<const void**>(allocate(sizeof(void*) * capacity));
  if (!items) return false;
  if (r.count) std::memcpy(items, r.items, sizeof(void*) * r.count);
  release(r.items);
  r.items = items;
  r.capacity = capacity;
  return true;
}

// Registers a handle made after reserve.
void enrol(Registry& r, const void* handle) {
  if (handle) r.items[r.count++] = handle;
}

void withdraw(Registry& r, const void* handle) {
  for (int32_t i = 0; i < r.count; i++)
    if (r.items[i] == handle) {
      r.items[i] = r.items[--r.count];
      return;
    }
}

void forgetAll(Registry& r) {
  release(r.items);
  r = Registry{};
}

// --- arguments ----------------------------------------------------------------

bool live(const char* function) {
  if (g.initialised > 0) return true;
  raiseMisuse("%s: called before cs_init or after cs_end", function);
  return false;
}

// Whether p is a record of the variable pool below its count. Only the
// chunks' addresses are read, never p.
bool isVariable(const void* p) {
  const BlockPool& pool = g.variables;
  uintptr_t address = reinterpret_cast<uintptr_t>(p);
  uintptr_t size = static_cast<uintptr_t>(pool.recordSize);
  for (const PoolChunk* c = pool.first; c; c = c->next) {
    uintptr_t offset = address - reinterpret_cast<uintptr_t>(c->records);
    if (offset >= size * kChunkCapacity) continue;
    return offset % size == 0 && c->base + int64_t(offset / size) < pool.count;
  }
  return false;
}

bool variable(const char* function, int argument, const CSint* v, bool nullable) {
  if (v ? isVariable(v) : nullable) return true;
  raiseMisuse("%s: argument %d %s", function, argument,
              v ? "is not a variable" : "is NULL where a variable is expected");
  return false;
}

// How an array of variables is read: every element a variable and a count
// not negative (strict); a negative count meaning none (lenient); NULL
// elements skipped (skipNull, the selections); an array of rows, each given
// (matrix).
enum class Mode { strict, lenient, skipNull, matrix };

bool count(const char* function, int countArgument, int n, Mode mode) {
  if (n >= 0 || mode == Mode::lenient) return true;
  raiseMisuse("%s: argument %d is a negative count (%d)", function, countArgument, n);
  return false;
}

bool variables(const char* function, int argument, const void* array, int n,
               int countArgument, Mode mode) {
  if (!count(function, countArgument, n, mode)) return false;
  if (n <= 0) return true;
  if (!array) {
    raiseMisuse("%s: argument %d is NULL with %d elements", function, argument, n);
    return false;
  }
  auto elements = static_cast<const void* const*>(array);
  for (int i = 0; i < n; i++) {
    const void* e = elements[i];
    bool ok = mode == Mode::matrix ? e != nullptr
                                   : (e ? isVariable(e) : mode == Mode::skipNull);
    if (ok) continue;
    raiseMisuse("%s: argument %d holds %s at index %d", function, argument,
                e ? "a pointer that is not a variable" : "NULL", i);
    return false;
  }
  return true;
}

bool ints(const char* function, int argument, const int* values, int n,
          int countArgument, bool lenient) {
  if (!count(function, countArgument, n, lenient ? Mode::lenient : Mode::strict))
    return false;
  if (n <= 0 || values) return true;
  raiseMisuse("%s: argument %d is NULL with %d elements", function, argument, n);
  return false;
}

template <class T>
bool given(const char* function, int argument, T p, bool needed = true) {
  if (p || !needed) return true;
  raiseMisuse("%s: argument %d is NULL", function, argument);
  return false;
}

bool handle(const char* function, int argument, const void* p, bool nullable,
            bool known, const char* kind) {
  if (p ? known : nullable) return true;
  if (p)
    raiseMisuse("%s: argument %d is not a live %s", function, argument, kind);
  else
    raiseMisuse("%s: argument %d is NULL where a %s is expected", function, argument, kind);
  return false;
}

bool profiler(const char* function, int argument, const CSprofiler* p, bool nullable) {
  return handle(function, argument, p, nullable, registered(checks.profilers, p), "profiler");
}

bool isSelector(const CSvalueSelector* s) {
  for (int code = 0; tarn_unchecked_cs_getValueSelector(code); code++)
    if (s == tarn_unchecked_cs_getValueSelector(code)) return true;
  return registered(liveSelectors, s);
}

bool selector(const char* function, int argument, const CSvalueSelector* s, bool nullable) {
  return handle(function, argument, s, nullable, isSelector(s), "value selector");
}

bool selectors(const char* function, int argument, CSvalueSelector* const* s, int n) {
  if (n <= 0) return true;  // the count is checked with the variables
  if (!given(function, argument, s)) return false;
  for (int i = 0; i < n; i++) {
    if (isSelector(s[i])) continue;
    raiseMisuse("%s: argument %d holds %s at index %d", function, argument,
                s[i] ? "a pointer that is not a value selector" : "NULL", i);
    return false;
  }
  return true;
}

bool notify(const char* function, int argument, const CSsearchNotify* n, bool nullable) {
  return handle(function, argument, n, nullable, registered(liveNotifies, n),
                "search notification record");
}

bool noGoodSet(const char* function, int argument, const CSnoGoodSet* s, bool nullable) {
  return handle(function, argument, s, nullable, registered(checks.noGoodSets, s), "no-good set");
}

// The learning options: given, their codes and scale in range, their
// handles alive.
bool options(const char* function, int argument, const CSlearningOptions* o) {
  if (!given(function, argument, o)) return false;
  bool none = o->restarts == CS_RESTART_NONE;
  const char* wrong =
      o->selection != CS_SELECT_DOM_WDEG && o->selection != CS_SELECT_ACTIVITY
          ? "selection"
      : o->restarts < CS_RESTART_NONE || o->restarts > CS_RESTART_LUBY ? "restarts"
      : !none && o->scale < 1 ? "scale"
      : o->restarts == CS_RESTART_GEOMETRIC && !(o->factor > 1.0) ? "factor"
                                                                   : nullptr;
  if (wrong) {
    raiseMisuse("%s: argument %d has its %s out of range", function, argument, wrong);
    return false;
  }
  return noGoodSet(function, argument, o->noGoods, true) &&
         notify(function, argument, o->notify, true);
}

// --- kept arrays ----------------------------------------------------------------

// The copy of an array that a constraint keeps, and the host's array it
// was made from.
struct Kept {
  const void* host;      // the host's array, compared at search entry
  void* copy;            // what the constraint reads; owned
  std::size_t bytes;     // bytes of both
  const char* function;  // the posting function, for the message
  int argument;          // its argument that gave the array
  Kept* next;            // list of the live copies, newest first
  Kept* previous;
};

void unlink(Kept* k) {
  (k->previous ? k->previous->next : checks.kept) = k->next;
  if (k->next) k->next->previous = k->previous;
  release(k->copy);
  release(k);
}

// Host undo callback: the posting's context was restored.
void dropKept(void* subject, void*) { unlink(static_cast<Kept*>(subject)); }

// Replaces *slot (the array argument) with a copy of its n elements. False,
// with CS_ERR_NO_MEM raised, when no copy can be made.
template <class T>
bool keep(const char* function, int argument, T* array, int n, T** slot) {
  if (n <= 0 || !array) return true;
  std::size_t bytes = sizeof(T) * static_cast<std::size_t>(n);
  Kept* k = allocateRecord<Kept>();
  void* copy = k ? allocate(bytes) : nullptr;
  if (!copy) {
    release(k);
    return false;
  }
  std::memcpy(copy, array, bytes);
  *k = Kept{array, copy, bytes, function, argument, checks.kept, nullptr};
  if (checks.kept) checks.kept->previous = k;
  checks.kept = k;
  tarn_unchecked_cs_backtrackExt(k, nullptr, dropKept);
  *slot = static_cast<T*>(copy);
  return true;
}

bool keptArraysIntact(const char* function) {
  for (Kept* k = checks.kept; k; k = k->next) {
    if (std::memcmp(k->host, k->copy, k->bytes) == 0) continue;
    raiseMisuse("%s: the array given to %s as argument %d changed after the posting "
                "(keep it alive and unchanged while the constraint can wake)",
                function, k->function, k->argument);
    return false;
  }
  return true;
}

// Forgets what the checks keep of the current solver; part of its end.
void forgetSolverChecks() {
  while (checks.kept) unlink(checks.kept);
  forgetAll(checks.profilers);
  forgetAll(checks.noGoodSets);
}

// --- solvers ------------------------------------------------------------------

// The checks of a solver while another is current. Every solver that
// cs_newSolver made has one from its making to its deletion; the first
// solver's is firstParked.
struct Parked {
  const CSsolver* solver;  // its solver; null for the first solver
  SolverChecks checks;     // stale while the solver is current
  Parked* next;            // the next one, or null
};

Parked firstParked{};
Parked* parkedList = nullptr;  // the made solvers', newest first

// The parked record of a solver that cs_newSolver made and that is not
// deleted, or null.
Parked* madeSolver(const CSsolver* s) {
  for (Parked* p = parkedList; p; p = p->next)
    if (p->solver == s) return p;
  return nullptr;
}

// The parked record of a live solver.
Parked* parkedOf(const CSsolver* s) {
  Parked* p = madeSolver(s);
  return p ? p : &firstParked;
}

void unlinkParked(const Parked* p) {
  Parked** link = &parkedList;
  while (*link != p) link = &(*link)->next;
  *link = p->next;
}

// --- variadic arguments -------------------------------------------------------

// The variadic functions are called again with the arguments they were
// given, read into slots: a fixed number of pointer-sized arguments, of
// which the callee reads as many as it was told. An int read back from a
// pointer-sized slot is its low half, as the ABIs this library supports
// pass both in one register or stack slot.
constexpr int kMaxArguments = 120;

struct Slots {
  void* s[kMaxArguments];
};

#define TARN_SLOTS10(b)                                                    \
  a.s[b], a.s[b + 1], a.s[b + 2], a.s[b + 3], a.s[b + 4], a.s[b + 5],      \
      a.s[b + 6], a.s[b + 7], a.s[b + 8], a.s[b + 9]
#define TARN_SLOTS                                                         \
  TARN_SLOTS10(0), TARN_SLOTS10(10), TARN_SLOTS10(20), TARN_SLOTS10(30),   \
      TARN_SLOTS10(40), TARN_SLOTS10(50), TARN_SLOTS10(60),                \
      TARN_SLOTS10(70), TARN_SLOTS10(80), TARN_SLOTS10(90),                \
      TARN_SLOTS10(100), TARN_SLOTS10(110)

template <class R>
R forward(R (*f)(int, ...), int n, const Slots& a) {
  return f(n, TARN_SLOTS);
}

bool room(const char* function, int slots) {
  if (slots <= kMaxArguments) return true;
  raiseMisuse("%s: more than %d arguments in the checked library (use the array form)",
              function, kMaxArguments);
  return false;
}

// Reads n variables (arguments 2 to n + 1) into a.s[first..].
bool readVariables(const char* function, int n, va_list& ap, Slots& a, int first = 0) {
  for (int i = 0; i < n; i++) {
    CSint* v = va_arg(ap, CSint*);
    if (!variable(function, i + 2, v, false)) return false;
    a.s[first + i] = v;
  }
  return true;
}

// The checks of cs_VAdd, cs_VSub, cs_VMul, cs_VDiv, cs_VMin and cs_VMax,
// whose n arguments are variables.
bool variadic(const char* function, int n, va_list& ap, Slots& a, bool lenient) {
  if (!live(function) || !count(function, 1, n, lenient ? Mode::lenient : Mode::strict))
    return false;
  return room(function, n) && readVariables(function, n, ap, a);
}

// --- output -------------------------------------------------------------------

// Takes a standard conversion's argument from ap, with the type that the
// formatter reads it with.
void skipArgument(const char* conversion, va_list& ap) {
  const char* p = conversion + 1;
  p += std::strspn(p, "-+ #0'");
  p += std::strspn(p, "0123456789");
  if (*p == '.') p += 1 + std::strspn(p + 1, "0123456789");
  std::size_t n = std::strspn(p, "hljztLq");
  char length = n ? p[0] : 0;
  bool wide = n >= 2 && p[1] == 'l';
  switch (p[n > 2 ? 2 : n]) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      if (wide || length == 'q' || length == 'j') (void)va_arg(ap, long long);
      else if (length == 'l' || length == 'z' || length == 't') (void)va_arg(ap, long);
      else (void)va_arg(ap, int);
      break;
    case 'c': (void)va_arg(ap, int); break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a':
      if (length == 'L') (void)va_arg(ap, long double);
      else (void)va_arg(ap, double);
      break;
    case '\0': break;
    default: (void)va_arg(ap, void*); break;
  }
}

// Walks format as the formatter does and checks the arguments of %T, %D
// (argument k: a variable) and %A (a strict array and its count).
bool formatArguments(const char* function, int argument, const char* format, va_list& ap) {
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p + 1, '%')) {
    if (p[1] == '%') {
      p++;
      continue;
    }
    if (p[1] == 'T' || p[1] == 'D') {
      if (!variable(function, ++argument, va_arg(ap, CSint*), false)) return false;
    } else if (p[1] == 'A') {
      CSint** vars = va_arg(ap, CSint**);
      int n = va_arg(ap, int);
      if (!variables(function, argument + 1, vars, n, argument + 2, Mode::strict))
        return false;
      argument += 2;
    } else {
      skipArgument(p, ap);
      argument++;
    }
  }
  return true;
}

bool output(const char* function, FILE* stream, int formatArgument, const char* format,
            va_list& ap) {
  if (!live(function) || !given(function, 1, stream) ||
      !given(function, formatArgument, format))
    return false;
  va_list scan;
  va_copy(scan, ap);
  bool ok = formatArguments(function, formatArgument, format, scan);
  va_end(scan);
  return ok;
}

}  // namespace tarn::checked

using namespace tarn::checked;
using tarn::g;

// --- life cycle -----------------------------------------------------------------

extern "C" void cs_end(void) {
  if (g.initialised <= 0) return;
  tarn_unchecked_cs_end();
  forgetSolverChecks();
}

// --- solvers --------------------------------------------------------------------
//
// The release library checks the solver handles itself; here the checks of
// the outgoing solver are parked and those of the incoming one brought in.

extern "C" CSsolver* cs_newSolver(void) {
  Parked* p = tarn::allocateRecord<Parked>();
  if (!p) return nullptr;
  CSsolver* s = tarn_unchecked_cs_newSolver();
  if (!s) {
    tarn::release(p);
    return nullptr;
  }
  *p = Parked{s, SolverChecks{}, parkedList};
  parkedList = p;
  return s;
}

extern "C" CSbool cs_useSolver(CSsolver* solver) {
  CSsolver* from = tarn_unchecked_cs_getSolver();
  if (!tarn_unchecked_cs_useSolver(solver)) return 0;
  if (solver == from) return 1;
  parkedOf(from)->checks = checks;
  checks = parkedOf(solver)->checks;
  return 1;
}

// The solver's checks are brought in for the time of its end, when it is
// current in the release library.
extern "C" CSbool cs_deleteSolver(CSsolver* solver) {
  Parked* p = madeSolver(solver);
  if (!p || solver == tarn_unchecked_cs_getSolver())
    return tarn_unchecked_cs_deleteSolver(solver);  // refused there
  std::swap(checks, p->checks);
  const bool deleted = tarn_unchecked_cs_deleteSolver(solver);
  if (deleted) forgetSolverChecks();
  std::swap(checks, p->checks);
  if (!deleted) return 0;
  unlinkParked(p);
  tarn::release(p);
  return 1;
}

// --- handles made and freed -------------------------------------------------------

extern "C" CSprofiler* cs_createProfiler(int kind) {
  if (!live("cs_createProfiler") || !reserve(checks.profilers)) return nullptr;
  CSprofiler* p = tarn_unchecked_cs_createProfiler(kind);
  enrol(checks.profilers, p);
  return p;
}

extern "C" CSvalueSelector* cs_createValueSelector(CSvalueSelectorInit init,
                                                   CSvalueSelectorNext next,
                                                   CSvalueSelectorEnd end) {
  if (!live("cs_createValueSelector") || !given("cs_createValueSelector", 2, next) ||
      !reserve(liveSelectors))
    return nullptr;
  CSvalueSelector* s = tarn_unchecked_cs_createValueSelector(init, next, end);
  enrol(liveSelectors, s);
  return s;
}

extern "C" void cs_freeValueSelector(CSvalueSelector* selector) {
  if (!tarn::checked::selector("cs_freeValueSelector", 1, selector, true)) return;
  withdraw(liveSelectors, selector);
  tarn_unchecked_cs_freeValueSelector(selector);
}

extern "C" CSsearchNotify* cs_createSearchNotify(void* userData) {
  if (!live("cs_createSearchNotify") || !reserve(liveNotifies)) return nullptr;
  CSsearchNotify* n = tarn_unchecked_cs_createSearchNotify(userData);
  enrol(liveNotifies, n);
  return n;
}

extern "C" void cs_freeSearchNotify(CSsearchNotify* record) {
  if (!notify("cs_freeSearchNotify", 1, record, true)) return;
  withdraw(liveNotifies, record);
  tarn_unchecked_cs_freeSearchNotify(record);
}

namespace {

// Host undo callback: the set's context was restored, which destroys it.
void dropNoGoodSet(void* set, void*) { withdraw(checks.noGoodSets, set); }

}  // namespace

extern "C" CSnoGoodSet* cs_createNoGoodSet(CSint** vars, int size,
                                           CSnoGoodFilter filter, int maxNbNoGoods,
                                           CSnoGoodRelease release, void* userData) {
  const char* f = "cs_createNoGoodSet";
  if (!live(f) || !variables(f, 1, vars, size, 2, Mode::strict) ||
      !count(f, 4, maxNbNoGoods, Mode::strict) || !reserve(checks.noGoodSets) ||
      !keep(f, 1, vars, size, &vars))
    return nullptr;
  CSnoGoodSet* set =
      tarn_unchecked_cs_createNoGoodSet(vars, size, filter, maxNbNoGoods, release, userData);
  if (!set) return nullptr;
  enrol(checks.noGoodSets, set);
  tarn_unchecked_cs_backtrackExt(set, nullptr, dropNoGoodSet);
  return set;
}

// --- variadic functions -----------------------------------------------------------

#define TARN_VARIADIC(name, lenient)                               \
  extern "C" CSint* name(int n, ...) {                             \
    Slots a{};                                                     \
    va_list ap;                                                    \
    va_start(ap, n);                                               \
    bool ok = variadic(#name, n, ap, a, lenient);                  \
    va_end(ap);                                                    \
    return ok ? forward(tarn_unchecked_##name, n, a) : nullptr;    \
  }

TARN_VARIADIC(cs_VAdd, false)
TARN_VARIADIC(cs_VSub, false)
TARN_VARIADIC(cs_VMul, false)
TARN_VARIADIC(cs_VDiv, false)
TARN_VARIADIC(cs_VMin, true)
TARN_VARIADIC(cs_VMax, true)

extern "C" CSint* cs_VScalProd(int n, ...) {
  const char* f = "cs_VScalProd";
  if (!live(f) || !count(f, 1, n, Mode::strict) || !room(f, 2 * n)) return nullptr;
  Slots a{};
  va_list ap;
  va_start(ap, n);
  bool ok = readVariables(f, n, ap, a);
  for (int i = 0; ok && i < n; i++)
    a.s[n + i] = reinterpret_cast<void*>(static_cast<intptr_t>(va_arg(ap, int)));
  va_end(ap);
  return ok ? forward(tarn_unchecked_cs_VScalProd, n, a) : nullptr;
}

extern "C" CSbool cs_Vsearch(int size, ...) {
  const char* f = "cs_Vsearch";
  if (!live(f) || !count(f, 1, size, Mode::strict) || !room(f, size + 1)) return 0;
  Slots a{};
  va_list ap;
  va_start(ap, size);
  bool ok = readVariables(f, size, ap, a);
  CSfindFreeVar select = ok ? va_arg(ap, CSfindFreeVar) : nullptr;
  va_end(ap);
  if (!ok || !given(f, size + 2, select) || !keptArraysIntact(f)) return 0;
  a.s[size] = reinterpret_cast<void*>(select);
  return forward(tarn_unchecked_cs_Vsearch, size, a);
}

extern "C" void cs_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (output("cs_printf", stdout, 1, format, ap)) tarn::formatTo(stdout, format, ap);
  va_end(ap);
}

extern "C" void cs_fprintf(FILE* stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (output("cs_fprintf", stream, 2, format, ap)) tarn::formatTo(stream, format, ap);
  va_end(ap);
}

// --- everything else, generated from the header ------------------------------------

namespace tc = tarn::checked;

#include "tarn_checked_wrappers.inc"
