// Several solvers in one process. The current solver's state is the
// process-wide state that every function reads (g, misuse, the posting
// pools and the profiler lists); a solver that is not current keeps its state in its handle. A
// switch copies the outgoing solver's state into its handle and the
// incoming one's out of its own, so that the functions that read the state
// pay nothing for there being several. The copy is the state because
// nothing keeps a pointer into the globals between calls (solver.h).
#include "profiler/profiler.h"
#include "solver.h"

// A solver's state while it is not current; what its handle holds while it
// is current is stale and never read.
struct CSsolver {
  tarn::SolverState state;        // its g
  tarn::MisuseReport misuse;      // its misuse handler and message
  tarn::PostingPools posting;     // its constraint, attachment and label pools
  tarn::ProfilerLists profilers;  // its profilers
  CSsolver* next;                 // the next live solver, or null
};

namespace tarn {

int32_t hostCallDepth = 0;

namespace {

// The solver the process starts with, current until the first switch and
// never deleted; the head of the list of live solvers.
constinit CSsolver firstSolver{};
CSsolver* current = &firstSolver;
// A cs_deleteSolver is ending a solver, made current for that time.
bool deleting = false;

void park(CSsolver* s) {
  s->state = g;
  s->misuse = misuse;
  s->posting = posting;
  s->profilers = profilers;
}

void unpark(const CSsolver* s) {
  g = s->state;
  misuse = s->misuse;
  posting = s->posting;
  profilers = s->profilers;
}

// A walk over the live solvers: handles are checked without being read,
// and a program holds few solvers.
bool isLive(const CSsolver* s) {
  for (const CSsolver* t = &firstSolver; t; t = t->next)
    if (t == s) return true;
  return false;
}

// Whether a call of the current solver is running host code and goes on
// with the current state once it returns: a search or one of its
// callbacks, a demon, another host call (an error handler, an undo
// callback, a locator, a no-good filter or release), a deletion.
bool stateInUse() {
  return g.watch.depth > 0 || g.currentDemonLabel || hostCallDepth > 0 || deleting;
}

// True for a live handle; NULL and any other pointer raise CS_ERR_MISUSE.
bool liveSolver(const char* function, const CSsolver* s) {
  if (s && isLive(s)) return true;
  raiseMisuse("%s: argument 1 %s", function,
              s ? "is not a live solver" : "is NULL where a solver is expected");
  return false;
}

CSbool refusal(const char* function, const char* reason) {
  raiseMisuse("%s: %s", function, reason);
  return 0;
}

void unlink(const CSsolver* s) {
  CSsolver* before = &firstSolver;
  while (before->next != s) before = before->next;
  before->next = s->next;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

// The new solver is built in the globals, where cs_init builds one, between
// a park and an unpark of the current solver. Memory that runs out there
// (cs_init only records it) ends the new solver again, label table or not,
// so that nothing is left allocated; the error is then raised in the
// current solver.
extern "C" CSsolver* cs_newSolver(void) {
  CSsolver* s = allocateRecord<CSsolver>();
  if (!s) return nullptr;
  park(current);
  loadTimeState();
  profilers = ProfilerLists{};
  cs_init();
  const bool built = g.initialised > 0 && g.errorCode == CS_ERR_NONE;
  if (!built) cs_end();
  park(s);
  unpark(current);
  if (!built) {
    release(s);
    raiseError(CS_ERR_NO_MEM, nullptr);
    return nullptr;
  }
  s->next = firstSolver.next;
  firstSolver.next = s;
  return s;
}

extern "C" CSbool cs_useSolver(CSsolver* solver) {
  if (!liveSolver("cs_useSolver", solver)) return 0;
  if (solver == current) return 1;
  if (stateInUse())
    return refusal("cs_useSolver", "the current solver is running a search or a callback");
  park(current);
  unpark(solver);
  current = solver;
  return 1;
}

extern "C" CSsolver* cs_getSolver(void) { return current; }

// The solver is made current for the time of its cs_end, so that whatever
// host code cs_end runs (no-good release callbacks) sees it as current.
extern "C" CSbool cs_deleteSolver(CSsolver* solver) {
  const char* f = "cs_deleteSolver";
  if (!liveSolver(f, solver)) return 0;
  if (solver == &firstSolver)
    return refusal(f, "argument 1 is the first solver, which only cs_end ends");
  if (solver == current) return refusal(f, "argument 1 is the current solver");
  if (deleting) return refusal(f, "another solver is being deleted");
  CSsolver* back = current;
  park(back);
  unpark(solver);
  current = solver;
  deleting = true;
  cs_end();
  deleting = false;
  current = back;
  unpark(back);
  unlink(solver);
  release(solver);
  return 1;
}
