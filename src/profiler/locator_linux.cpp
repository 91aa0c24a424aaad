// The default locator on Linux: names the first return address on the stack
// that lies outside the library's own module, as
// "file\tline\taddress\tsymbol".
//
// The stack is walked with the unwinder, frame by frame, until an address
// leaves the address range of the library's loaded segments; how deeply the
// library's own functions were inlined into one another therefore does not
// change the frame found. File and line come from the host's DWARF line
// tables through libdwfl when the library was built with it; otherwise, or
// when the host has no line tables, the file is the module's path and the
// line 0. Each return address is resolved once, when its text is first
// asked for (a posting keeps only the address): the text names the address,
// so the cached text is what a new resolution would give.
//
// Nothing here raises an error: every failure gives kUnknownLocation.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <unwind.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../core/alloc.h"
#include "profiler.h"

#ifdef TARN_HAVE_LIBDW
#include <elfutils/libdwfl.h>
#endif

// The C++ run-time library's demangler (abi::__cxa_demangle of <cxxabi.h>),
// referenced weakly: only a C++ host has mangled names, and it brings the
// run-time library along; a C host needs none, and the library needs none.
extern "C" [[gnu::weak]] char* __cxa_demangle(const char* mangled, char* buffer,
                                              std::size_t* length, int* status);

namespace tarn {

namespace {

// Deep enough for any chain of library calls between a posting function and
// the locator; a walk that reaches it names nothing.
constexpr int kMaxFrames = 64;

struct CachedSite {
  uintptr_t address;  // a return address; 0 marks an empty slot
  char* text;         // its locator text (allocateQuietly)
};

struct LocatorState {
  bool started;         // the own module was looked up
  bool ready;           // false: the own module is unknown, nothing is named
  uintptr_t ownStart;   // first byte of the library's loaded segments
  uintptr_t ownEnd;     // one past their last byte
  CachedSite* sites;    // open addressing by address, capacity a power of 2
  std::size_t capacity; // slots in sites
  std::size_t count;    // filled slots, at most half the capacity
#ifdef TARN_HAVE_LIBDW
  Dwfl* dwfl;           // the process's modules, reported at first use
  bool dwflFailed;      // dwfl could not be started; do not try again
#endif
};
LocatorState state{};

// --- the library's own module -------------------------------------------------------

// Markers around the library's code in the static library, whose partial
// link (cmake/tarn_static.ld) gathers all of it between these two sections:
// there the library shares its module with the host, and only its own code
// counts as the library. Elsewhere the sections lie apart from the code and
// the markers bracket nothing.
[[gnu::used, gnu::noinline, gnu::section(".tarn_text_begin")]] void textBegin() {}
[[gnu::used, gnu::noinline, gnu::section(".tarn_text_end")]] void textEnd() {}

int findOwnSegments(dl_phdr_info* info, std::size_t, void*) {
  uintptr_t self = reinterpret_cast<uintptr_t>(&defaultLocator);
  uintptr_t start = UINTPTR_MAX, end = 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t first = info->dlpi_addr + ph.p_vaddr;
    if (first < start) start = first;
    if (first + ph.p_memsz > end) end = first + ph.p_memsz;
  }
  if (self < start || self >= end) return 0;
  state.ownStart = start;
  state.ownEnd = end;
  return 1;
}

void start() {
  state.started = true;
  state.ready = dl_iterate_phdr(findOwnSegments, nullptr) == 1;
  uintptr_t self = reinterpret_cast<uintptr_t>(&defaultLocator);
  uintptr_t begin = reinterpret_cast<uintptr_t>(&textBegin);
  uintptr_t end = reinterpret_cast<uintptr_t>(&textEnd);
  if (state.ready && begin < self && self < end) {
    state.ownStart = begin;
    state.ownEnd = end;
  }
}

// --- the stack walk -----------------------------------------------------------------

struct Walk {
  uintptr_t found;  // first return address outside the library, or 0
  int frames;       // frames seen
};

_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* argument) {
  Walk* walk = static_cast<Walk*>(argument);
  uintptr_t ip = _Unwind_GetIP(context);
  if (ip == 0 || ++walk->frames > kMaxFrames) return _URC_END_OF_STACK;
  if (ip >= state.ownStart && ip < state.ownEnd) return _URC_NO_REASON;
  walk->found = ip;
  return _URC_END_OF_STACK;  // any result but _URC_NO_REASON stops the walk
}

// --- resolution -----------------------------------------------------------------------

// The path of the main program, which the loader leaves unnamed.
const char* programPath() {
  static char path[4096];
  if (path[0] == '\0') {
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
  }
  return path;
}

#ifdef TARN_HAVE_LIBDW
// No separate debugging files are looked for (nor fetched): the line tables
// are those the module itself carries.
int ownFileOnly(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*,
                const char*, GElf_Word, char**) {
  return -1;
}

const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, ownFileOnly, nullptr, nullptr};

bool reportModules() {
  dwfl_report_begin(state.dwfl);
  int reported = dwfl_linux_proc_report(state.dwfl, getpid());
  return dwfl_report_end(state.dwfl, nullptr, nullptr) == 0 && reported == 0;
}

// The module of address, reporting the process's modules again once when it
// is not known (a module loaded since the last report).
Dwfl_Module* moduleOf(Dwarf_Addr address) {
  if (!state.dwfl && !state.dwflFailed) {
    state.dwfl = dwfl_begin(&kCallbacks);
    state.dwflFailed = !state.dwfl || !reportModules();
  }
  if (state.dwflFailed) return nullptr;
  Dwfl_Module* module = dwfl_addrmodule(state.dwfl, address);
  if (!module && reportModules()) module = dwfl_addrmodule(state.dwfl, address);
  return module;
}

// File, line and symbol from the module's debugging information, where it
// has them; the call instruction is the byte before the return address.
void lookUpLine(uintptr_t returnAddress, const char*& file, int& line, const char*& symbol) {
  Dwarf_Addr call = returnAddress - 1;
  Dwfl_Module* module = moduleOf(call);
  if (!module) return;
  if (Dwfl_Line* entry = dwfl_module_getsrc(module, call)) {
    int lineNumber = 0;
    if (const char* source = dwfl_lineinfo(entry, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
      file = source;
      line = lineNumber;
    }
  }
  if (const char* name = dwfl_module_addrname(module, call)) symbol = name;
}
#endif

// The text "file\tline\taddress\tsymbol" in a block from allocateQuietly,
// or null.
char* format(const char* file, int line, uintptr_t address, const char* symbol) {
  void* shown = reinterpret_cast<void*>(address);
  int length = std::snprintf(nullptr, 0, "%s\t%d\t%p\t%s", file, line, shown, symbol);
  if (length < 0) return nullptr;
  char* text = static_cast<char*>(allocateQuietly(static_cast<std::size_t>(length) + 1));
  if (text) std::snprintf(text, static_cast<std::size_t>(length) + 1, "%s\t%d\t%p\t%s", file, line, shown, symbol);
  return text;
}

// The locator text of a return address, or null. A C++ symbol is shown
// demangled ("shop::post(CSint*, CSint*)") when the host has the C++
// run-time library; the demangler's block comes from malloc and is freed as
// soon as the text is made.
char* describe(uintptr_t address) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0) return nullptr;
  const char* file = info.dli_fname && info.dli_fname[0] ? info.dli_fname : programPath();
  const char* symbol = info.dli_sname;
  int line = 0;
#ifdef TARN_HAVE_LIBDW
  lookUpLine(address, file, line, symbol);
#endif
  if (!symbol) symbol = "(unknown)";
  int status = -1;
  bool mangled = std::strncmp(symbol, "_Z", 2) == 0 && __cxa_demangle != nullptr;
  char* demangled = mangled ? __cxa_demangle(symbol, nullptr, nullptr, &status) : nullptr;
  char* text = format(file, line, address, status == 0 ? demangled : symbol);
  std::free(demangled);
  return text;
}

// --- the cache ----------------------------------------------------------------------

std::size_t slotOf(uintptr_t address, std::size_t capacity) {
  // Return addresses differ mostly in their low bits; mix the higher ones in.
  uint64_t h = static_cast<uint64_t>(address) * 0x9e3779b97f4a7c15ull;
  return static_cast<std::size_t>(h >> 32) & (capacity - 1);
}

CachedSite* probe(CachedSite* sites, std::size_t capacity, uintptr_t address) {
  std::size_t i = slotOf(address, capacity);
  while (sites[i].address != 0 && sites[i].address != address) i = (i + 1) & (capacity - 1);
  return &sites[i];
}

// Room for one more site; false when the table cannot grow.
bool makeRoom() {
  if (state.sites && 2 * (state.count + 1) <= state.capacity) return true;
  std::size_t capacity = state.sites ? 2 * state.capacity : 64;
  CachedSite* sites = static_cast<CachedSite*>(allocateQuietly(capacity * sizeof(CachedSite)));
  if (!sites) return false;
  std::memset(sites, 0, capacity * sizeof(CachedSite));
  for (std::size_t i = 0; i < state.capacity; i++)
    if (state.sites[i].address != 0) *probe(sites, capacity, state.sites[i].address) = state.sites[i];
  releaseQuietly(state.sites);
  state.sites = sites;
  state.capacity = capacity;
  return true;
}

const char* cachedText(uintptr_t address) {
  if (state.sites) {
    CachedSite* site = probe(state.sites, state.capacity, address);
    if (site->address == address) return site->text;
  }
  if (!makeRoom()) return kUnknownLocation;
  char* text = describe(address);
  if (!text) return kUnknownLocation;
  *probe(state.sites, state.capacity, address) = CachedSite{address, text};
  state.count++;
  return text;
}

}  // namespace

uintptr_t defaultCallSite(void* returnAddress) {
  if (!state.started) start();
  if (!state.ready) return 0;
  uintptr_t ip = reinterpret_cast<uintptr_t>(returnAddress);
  // Every frame below the posting function's lies in the library, so an
  // address outside it is the first one the walk would meet.
  if (ip != 0 && (ip < state.ownStart || ip >= state.ownEnd)) return ip;
  Walk walk{0, 0};
  _Unwind_Backtrace(visitFrame, &walk);
  return walk.found;
}

const char* siteText(uintptr_t site) { return cachedText(site); }

const char* defaultLocator(void*) {
  uintptr_t site = defaultCallSite(nullptr);
  return site ? cachedText(site) : kUnknownLocation;
}

const char* locatorPlatform() { return "linux"; }

const char* locatorArch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

// Without libdw only the dynamic symbols and the module paths are read.
const char* locatorFormat() {
#ifdef TARN_HAVE_LIBDW
  return "elf_dwarf";
#else
  return "elf_dynsym";
#endif
}

void releaseLocatorState() {
  for (std::size_t i = 0; i < state.capacity; i++) releaseQuietly(state.sites[i].text);
  releaseQuietly(state.sites);
#ifdef TARN_HAVE_LIBDW
  if (state.dwfl) dwfl_end(state.dwfl);
#endif
  state = LocatorState{};
}

}  // namespace tarn
