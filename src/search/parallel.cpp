// The parallel searches. The parent enumerates the first levels of the
// search into many more subproblems than workers, then forks the workers,
// which inherit the model and the subproblems as they are. Each worker talks
// to the parent over a socket of its own: the parent sends the number of a
// subproblem, the worker searches it with the one-worker search and sends
// back its solutions and a closing count, then waits for the next number.
// A worker whose socket closes before it was told to stop died: its
// subproblem goes back to the queue and a new worker is forked. The best
// cost of an optimisation is kept in a page shared by all processes, which
// the workers read at every few nodes through the progress callback: a
// better cost found elsewhere restarts the worker's pass under it.
//
// Test hook: TARN_PARALLEL_KILL_WORKER=k makes the k-th worker forked (from
// 0) kill itself with SIGKILL on its first subproblem.
#include "parallel.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "core/alloc.h"
#include "dfs.h"

namespace tarn {
namespace {

// Grows block, of which count elements of size bytes are used, to hold at
// least needed; false (after CS_ERR_NO_MEM) when memory ran out.
bool reserve(void*& block, int64_t count, int64_t needed, int64_t& capacity, std::size_t size) {
  if (needed <= capacity) return true;
  const int64_t grown = std::max<int64_t>(needed, capacity < 32 ? 64 : capacity * 2);
  void* bigger = allocate(static_cast<std::size_t>(grown) * size);
  if (!bigger) return false;
  if (count > 0) std::memcpy(bigger, block, static_cast<std::size_t>(count) * size);
  release(block);
  block = bigger;
  capacity = grown;
  return true;
}

bool addDecision(Split& s, Decision d) {
  void* block = s.decisions;
  const bool ok = reserve(block, s.decisionCount, s.decisionCount + 1, s.decisionCapacity,
                          sizeof(Decision));
  s.decisions = static_cast<Decision*>(block);
  if (ok) s.decisions[s.decisionCount++] = d;
  return ok;
}

// Closes the open subproblem: the decisions added since the last close.
bool closeSubproblem(Split& s) {
  void* block = s.starts;
  int64_t capacity = s.startCapacity;
  const bool ok = reserve(block, s.count == 0 ? 0 : s.count + 1, s.count + 2, capacity,
                          sizeof(int64_t));
  s.starts = static_cast<int64_t*>(block);
  s.startCapacity = static_cast<int32_t>(capacity);
  if (!ok) return false;
  if (s.count == 0) s.starts[0] = 0;
  s.starts[++s.count] = s.decisionCount;
  return true;
}

// Copies subproblem i of from into to, with one decision more when extra
// is given.
bool copySubproblem(const Split& from, int32_t i, Split& to, const Decision* extra) {
  for (int64_t k = from.starts[i]; k < from.starts[i + 1]; ++k)
    if (!addDecision(to, from.decisions[k])) return false;
  if (extra && !addDecision(to, *extra)) return false;
  return closeSubproblem(to);
}

// Replaces subproblem i by one child per value of x that propagates.
bool branch(const Split& from, int32_t i, CSint* x, Split& to) {
  for (int v = cs_getMin(x);; v = cs_getNextValue(x, v)) {
    const int level = cs_saveContext();
    const Decision d{x, v};
    const bool ok = !cs_EQ(x, v) || copySubproblem(from, i, to, &d);
    cs_restoreContextUntil(level);
    if (!ok) return false;
    if (v == cs_getMax(x)) return true;
  }
}

// One level of the split: the subproblems of from with a free variable are
// branched on it into to, in order, until to and what is left of from
// reach target; the others are copied. Sets deeper when one was branched.
bool splitLevel(CSint** vars, int size, CSfindFreeVar select, const Split& from,
                int32_t target, Split& to, bool& deeper) {
  for (int32_t i = 0; i < from.count; ++i) {
    const bool enough = to.count + (from.count - i) >= target;
    const int level = cs_saveContext();
    CSint* x = !enough && postSubproblem(from, i) ? select(vars, size) : nullptr;
    bool ok;
    if (x) {
      deeper = true;
      ok = branch(from, i, x, to);
    } else {
      ok = copySubproblem(from, i, to, nullptr);
    }
    cs_restoreContextUntil(level);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void releaseSplit(Split& split) {
  release(split.decisions);
  release(split.starts);
  split = Split{};
}

bool postSubproblem(const Split& split, int32_t i) {
  for (int64_t k = split.starts[i]; k < split.starts[i + 1]; ++k)
    if (!cs_EQ(split.decisions[k].var, split.decisions[k].value)) return false;
  return true;
}

bool splitSearch(CSint** vars, int size, CSfindFreeVar findFreeVar,
                 int32_t target, Split& split) {
  releaseSplit(split);
  if (!closeSubproblem(split)) return false;  // the root
  bool deeper = true;
  while (deeper && split.count < target) {
    Split next{};
    deeper = false;
    if (!splitLevel(vars, size, findFreeVar, split, target, next, deeper)) {
      releaseSplit(next);
      releaseSplit(split);
      return false;
    }
    releaseSplit(split);
    split = next;
  }
  return true;
}

namespace {

constexpr int32_t kSubproblemsPerWorker = 30;
constexpr int32_t kMaxWorkers = 1024;
// A subproblem that ended this many workers is given up.
constexpr int32_t kDeathsPerSubproblem = 3;
// The workers look at the shared page every so many value attempts.
constexpr long long kPollNodes = 64;

enum class Mode { First, All, Minimise, Maximise };

// Shared by the parent and every worker (a shared anonymous mapping).
struct Shared {
  std::atomic<int32_t> hasBest;  // a solution of the optimisation is known
  std::atomic<int32_t> best;     // its cost
  std::atomic<int32_t> stop;     // the workers must stop searching
};

enum MessageKind : int32_t { kSolution = 1, kDone = 2 };

// What a worker sends: a solution (followed by the values of the
// variables when the parent wants them) or the end of a subproblem.
struct Message {
  int32_t kind;       // kSolution or kDone
  int32_t withValues; // kSolution: size values follow
  int64_t cost;       // kSolution: the cost; kDone: solutions found
  int64_t nodes;      // kDone: value attempts
  int64_t failures;   // kDone: failed value attempts
};

// One worker as the parent sees it.
struct Worker {
  pid_t pid;       // its process
  int fd;          // the parent's end of its socket; -1 once closed
  int32_t task;    // the subproblem it searches; -1 when idle
};

// Everything a parallel search uses, in the parent and (inherited) in the
// workers.
struct Run {
  CSint** vars;            // the labelled variables
  int size;                // their number
  CSfindFreeVar select;    // the host's selection
  CSint* cost;             // the objective, or null
  Mode mode;               // what is searched
  bool sendValues;         // the workers send the values of solutions
  Split split;             // the subproblems
  Shared* shared;          // the shared page
  pid_t parent;            // the parent's process
  Worker* workers;         // workerCount slots
  int32_t workerCount;     // workers wanted
  int32_t forked;          // workers forked so far, replacements included
  int32_t killIndex;       // the test hook's worker, or -1
  int32_t* deaths;         // per subproblem: workers it ended
  int32_t* queue;          // subproblems to hand out, a stack
  int32_t queued;          // entries of queue
  int32_t done;            // subproblems finished (or given up)
  int32_t* values;         // size values of a received solution
  CSparallelStats stats;   // what cs_getParallelStats reads
  int64_t deadlineNs;      // the clock at which to stop; 0: none
};

CSparallelStats lastStats{};

volatile sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

bool sendAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool receiveAll(int fd, void* data, std::size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// --- the worker ---------------------------------------------------------------

// The worker's state: one per process, set once it is forked.
struct WorkerState {
  Run* run;        // the inherited run
  int fd;          // its end of the socket
  int32_t bound;   // the best cost its running pass knows (optimisation)
  bool hasBound;   // whether it knows one
  int64_t nodes;   // value attempts on the running subproblem
  int64_t failures; // failed ones
};
WorkerState self{};

bool better(const Run& r, int32_t a, int32_t b) {
  return r.mode == Mode::Maximise ? a > b : a < b;
}

// Stops the pass when told to, or when another worker found a better cost.
CSbool workerProgress(const CSsearchProgress*, void*) {
  const Run& r = *self.run;
  if (r.shared->stop.load(std::memory_order_relaxed)) return 0;
  if (r.mode != Mode::Minimise && r.mode != Mode::Maximise) return 1;
  if (!r.shared->hasBest.load(std::memory_order_acquire)) return 1;
  const int32_t best = r.shared->best.load(std::memory_order_relaxed);
  return self.hasBound && !better(r, best, self.bound);
}

[[noreturn]] void workerExit() { _exit(0); }

void sendSolution(CSint** vars, int size, int64_t cost) {
  const Run& r = *self.run;
  const Message m{kSolution, r.sendValues ? 1 : 0, cost, 0, 0};
  bool ok = sendAll(self.fd, &m, sizeof m);
  for (int i = 0; ok && r.sendValues && i < size; ++i) {
    const int32_t v = cs_getMin(vars[i]);
    ok = sendAll(self.fd, &v, sizeof v);
  }
  if (!ok) workerExit();  // the parent is gone
}

int64_t solutionsOfTask = 0;

// Adds the counters of the search that just returned to the subproblem's.
void countSearch() {
  self.nodes += g.nbChoicePoints;
  self.failures += g.nbFails;
}

void workerFoundAll(CSint** vars, int size) {
  ++solutionsOfTask;
  if (self.run->sendValues) sendSolution(vars, size, 0);
}

// Publishes cost in the shared page when it is the best known.
void publishBest(const Run& r, int32_t cost) {
  Shared& s = *r.shared;
  int32_t seen = s.best.load(std::memory_order_relaxed);
  while (!s.hasBest.load(std::memory_order_acquire) || better(r, cost, seen)) {
    if (s.best.compare_exchange_weak(seen, cost)) {
      s.hasBest.store(1, std::memory_order_release);
      return;
    }
  }
}

void workerFoundCost(CSint** vars, int size, CSint* cost) {
  const Run& r = *self.run;
  const int32_t c = r.mode == Mode::Maximise ? cs_getMax(cost) : cs_getMin(cost);
  ++solutionsOfTask;
  self.bound = c;
  self.hasBound = true;
  publishBest(r, c);
  sendSolution(vars, size, c);
}

// Posts "cost better than the best known" at the current level; false when
// it fails.
bool postBest(const Run& r) {
  self.hasBound = r.shared->hasBest.load(std::memory_order_acquire) != 0;
  if (!self.hasBound) return true;
  self.bound = r.shared->best.load(std::memory_order_relaxed);
  return r.mode == Mode::Maximise ? cs_GT(r.cost, self.bound) : cs_LT(r.cost, self.bound);
}

// Branch and bound over the posted subproblem, restarted under the better
// cost whenever another worker found one.
void optimiseTask(const Run& r) {
  for (;;) {
    const int level = cs_saveContext();
    const bool searched = postBest(r);  // else no better cost is left here
    if (searched) {
      if (r.mode == Mode::Maximise) cs_maximize(r.vars, r.size, r.select, r.cost, workerFoundCost);
      else cs_minimize(r.vars, r.size, r.select, r.cost, workerFoundCost);
      countSearch();
    }
    const bool restart = searched && cs_getSearchStatus() == CS_SEARCH_STOPPED &&
                         !r.shared->stop.load(std::memory_order_relaxed);
    cs_restoreContextUntil(level);
    if (!restart) return;
  }
}

// Searches subproblem task and sends its closing count.
void workerTask(Run& r, int32_t task) {
  solutionsOfTask = 0;
  self.nodes = 0;
  self.failures = 0;
  const int level = cs_saveContext();
  if (postSubproblem(r.split, task)) {
    if (r.mode == Mode::All) {
      cs_findAll(r.vars, r.size, r.select, workerFoundAll);
      countSearch();
    } else if (r.mode == Mode::First) {
      if (cs_search(r.vars, r.size, r.select)) workerFoundAll(r.vars, r.size);
      countSearch();
    } else {
      optimiseTask(r);
    }
  }
  cs_restoreContextUntil(level);
  const Message m{kDone, 0, solutionsOfTask, self.nodes, self.failures};
  if (!sendAll(self.fd, &m, sizeof m)) workerExit();
}

[[noreturn]] void workerMain(Run& r, int index, int fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != r.parent) workerExit();  // the parent died before prctl
  signal(SIGINT, SIG_IGN);                  // the parent decides
  self = WorkerState{&r, fd, 0, false, 0, 0};
  const bool optimising = r.mode == Mode::Minimise || r.mode == Mode::Maximise;
  cs_setSearchLimits(0, 0);
  cs_setSearchProgress(workerProgress, optimising ? kPollNodes : kPollNodes * 16, 0, nullptr);
  for (;;) {
    int32_t task;
    if (!receiveAll(fd, &task, sizeof task) || task < 0) workerExit();
    if (index == r.killIndex) kill(getpid(), SIGKILL);
    workerTask(r, task);
  }
}

// --- the parent ---------------------------------------------------------------

// Forks worker slot k; false when the system refuses.
bool forkWorker(Run& r, int32_t k) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const int index = r.forked++;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    for (int32_t j = 0; j < r.workerCount; ++j)
      if (r.workers[j].fd >= 0) close(r.workers[j].fd);
    close(fds[0]);
    workerMain(r, index, fds[1]);
  }
  close(fds[1]);
  r.workers[k] = Worker{pid, fds[0], -1};
  r.stats.workers++;
  return true;
}

// Hands the next subproblem to worker k when one is left.
void handOut(Run& r, int32_t k) {
  Worker& w = r.workers[k];
  if (w.fd < 0 || w.task >= 0 || r.queued == 0) return;
  w.task = r.queue[--r.queued];
  if (!sendAll(w.fd, &w.task, sizeof w.task)) {
    r.queue[r.queued++] = w.task;  // its death is seen when its socket is read
    w.task = -1;
  }
}

void closeWorker(Run& r, int32_t k, bool kill) {
  Worker& w = r.workers[k];
  if (w.fd < 0) return;
  if (kill) ::kill(w.pid, SIGKILL);
  close(w.fd);
  w.fd = -1;
  int status;
  while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Worker k ended without being told to: its subproblem goes back to the
// queue, or is given up when it ended too many workers; a new worker takes
// the slot.
void workerDied(Run& r, int32_t k) {
  Worker& w = r.workers[k];
  const int32_t task = w.task;
  const pid_t pid = w.pid;
  closeWorker(r, k, true);
  r.stats.deaths++;
  if (task >= 0 && ++r.deaths[task] >= kDeathsPerSubproblem) {
    std::fprintf(stderr, "tarn: worker %d died on subproblem %d, given up\n", pid, task);
    r.stats.lost++;
    r.done++;
  } else if (task >= 0) {
    std::fprintf(stderr, "tarn: worker %d died on subproblem %d, which is redone\n", pid, task);
    r.stats.redone++;
    r.queue[r.queued++] = task;
  }
  if (r.done < r.split.count) forkWorker(r, k);
}

// Puts a received solution in place at a new context; false when it does
// not propagate (the context is then restored).
bool placeSolution(Run& r) {
  const int level = cs_saveContext();
  for (int i = 0; i < r.size; ++i) {
    if (!cs_EQ(r.vars[i], r.values[i])) {
      cs_restoreContextUntil(level);
      return false;
    }
  }
  return true;
}

// What the parent does with a solution; false when the search must stop.
bool received(Run& r, const Message& m, CSfoundAll foundAll, CSfoundCost foundCost) {
  r.stats.solutions++;
  if (r.mode == Mode::First) return !placeSolution(r);
  if (!m.withValues) return true;
  const int level = g.marks.count;
  if (r.mode == Mode::All) {
    if (placeSolution(r)) foundAll(r.vars, r.size);
  } else {
    const int32_t cost = static_cast<int32_t>(m.cost);
    if (r.stats.hasCost && !better(r, cost, r.stats.cost)) return true;
    r.stats.hasCost = 1;
    r.stats.cost = cost;
    if (placeSolution(r)) foundCost(r.vars, r.size, r.cost);
  }
  if (g.marks.count > level) cs_restoreContextUntil(level + 1);
  return !g.searchCancelled;
}

// Reads one message of worker k; false when the search must stop.
bool readWorker(Run& r, int32_t k, CSfoundAll foundAll, CSfoundCost foundCost) {
  Worker& w = r.workers[k];
  Message m;
  if (!receiveAll(w.fd, &m, sizeof m) ||
      (m.kind == kSolution && m.withValues &&
       !receiveAll(w.fd, r.values, sizeof(int32_t) * static_cast<std::size_t>(r.size)))) {
    workerDied(r, k);
    return true;
  }
  if (m.kind == kSolution) return received(r, m, foundAll, foundCost);
  if (r.mode == Mode::All && !r.sendValues) r.stats.solutions += m.cost;
  r.stats.nodes += m.nodes;
  r.stats.failures += m.failures;
  w.task = -1;
  r.done++;
  return true;
}

// Milliseconds to wait for a message: at most 100, so that a SIGINT that
// went to another thread is seen, and no later than the deadline.
int pollTimeout(const Run& r) {
  if (!r.deadlineNs) return 100;
  const int64_t left = (r.deadlineNs - nowNs()) / 1000000;
  return static_cast<int>(left < 0 ? 0 : left < 100 ? left : 100);
}

// Waits for messages until every subproblem is done or a stop; the status
// the search ends with.
int32_t serve(Run& r, CSfoundAll foundAll, CSfoundCost foundCost) {
  pollfd* polls = allocateArray<pollfd>(static_cast<std::size_t>(r.workerCount));
  if (!polls) return CS_SEARCH_REFUSED;
  int32_t status = CS_SEARCH_COMPLETE;
  while (r.done < r.split.count && status == CS_SEARCH_COMPLETE) {
    for (int32_t k = 0; k < r.workerCount; ++k) {
      handOut(r, k);
      polls[k] = pollfd{r.workers[k].fd, POLLIN, 0};
    }
    const int ready = poll(polls, static_cast<nfds_t>(r.workerCount), pollTimeout(r));
    if (interrupted) status = CS_SEARCH_CANCELLED;
    else if (r.deadlineNs && nowNs() >= r.deadlineNs) status = CS_SEARCH_TIME_LIMIT;
    // a death may reuse a polled descriptor number: poll again after one
    const int32_t deaths = r.stats.deaths;
    for (int32_t k = 0; ready > 0 && k < r.workerCount && status == CS_SEARCH_COMPLETE &&
                        r.stats.deaths == deaths; ++k) {
      if (polls[k].revents && !readWorker(r, k, foundAll, foundCost))
        status = r.mode == Mode::First ? CS_SEARCH_SOLUTION : CS_SEARCH_CANCELLED;
    }
  }
  release(polls);
  if (status == CS_SEARCH_COMPLETE && r.stats.lost > 0) status = CS_SEARCH_WORKER_LOST;
  return status;
}

// Starts the workers, serves them and ends them; the status.
int32_t drive(Run& r, CSfoundAll foundAll, CSfoundCost foundCost) {
  const std::size_t n = static_cast<std::size_t>(r.split.count);
  r.deaths = static_cast<int32_t*>(allocateZeroed(n * sizeof(int32_t)));
  r.queue = allocateArray<int32_t>(n);
  r.values = allocateArray<int32_t>(static_cast<std::size_t>(r.size) + 1);
  r.workers = allocateArray<Worker>(static_cast<std::size_t>(r.workerCount));
  int32_t status = CS_SEARCH_REFUSED;
  if (r.deaths && r.queue && r.values && r.workers) {
    for (int32_t i = 0; i < r.split.count; ++i) r.queue[i] = r.split.count - 1 - i;
    r.queued = r.split.count;
    for (int32_t k = 0; k < r.workerCount; ++k) r.workers[k] = Worker{-1, -1, -1};
    bool started = true;
    for (int32_t k = 0; k < r.workerCount && started; ++k) started = forkWorker(r, k);
    if (started) status = serve(r, foundAll, foundCost);
    const bool early = status != CS_SEARCH_COMPLETE && status != CS_SEARCH_WORKER_LOST;
    if (early) r.shared->stop.store(1);
    for (int32_t k = 0; k < r.workerCount; ++k) closeWorker(r, k, early);
  }
  release(r.deaths);
  release(r.queue);
  release(r.values);
  release(r.workers);
  return status;
}

int32_t killIndexFromEnvironment() {
  const char* text = std::getenv("TARN_PARALLEL_KILL_WORKER");
  return text && *text ? std::atoi(text) : -1;
}

// The parallel search of mode over vars; the status it ends with.
int32_t runParallel(Run& r, int workers, CSfoundAll foundAll, CSfoundCost foundCost) {
  r.workerCount = workers;
  r.parent = getpid();
  r.killIndex = killIndexFromEnvironment();
  const int64_t limitNs = g.watch.settings.maxNs;
  r.deadlineNs = limitNs > 0 ? nowNs() + limitNs : 0;
  if (!splitSearch(r.vars, r.size, r.select, workers * kSubproblemsPerWorker, r.split))
    return CS_SEARCH_REFUSED;
  r.stats.subproblems = r.split.count;
  void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int32_t status = CS_SEARCH_REFUSED;
  if (page != MAP_FAILED) {
    r.shared = new (page) Shared{};
    struct sigaction handler{}, previous{};
    handler.sa_handler = onInterrupt;
    sigemptyset(&handler.sa_mask);
    interrupted = 0;
    sigaction(SIGINT, &handler, &previous);
    status = drive(r, foundAll, foundCost);
    sigaction(SIGINT, &previous, nullptr);
    munmap(page, sizeof(Shared));
  }
  releaseSplit(r.split);
  return status;
}

// The common entry: checks, runs and records; the result of the search.
CSbool parallel(CSint** vars, int size, CSfindFreeVar select, CSint* cost, Mode mode,
                int workers, CSfoundAll foundAll, CSfoundCost foundCost) {
  lastStats = CSparallelStats{};
  const bool callbacks = select && (mode == Mode::All || mode == Mode::First ||
                                    (cost && foundCost));
  if (!searchStarts(vars, size, callbacks)) return 0;
  if (workers < 1 || workers > kMaxWorkers) {
    g.watch.status = CS_SEARCH_REFUSED;
    return 0;
  }
  Run r{};
  r.vars = vars;
  r.size = size;
  r.select = select;
  r.cost = cost;
  r.mode = mode;
  r.sendValues = mode != Mode::All || foundAll != nullptr;
  const int32_t status = runParallel(r, workers, foundAll, foundCost);
  lastStats = r.stats;
  g.nbChoicePoints = r.stats.nodes;
  g.nbFails = r.stats.failures;
  g.watch.status = status;
  if (status == CS_SEARCH_SOLUTION) return 1;
  return mode != Mode::First && r.stats.solutions > 0;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" CSbool cs_parallelSearch(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                    int workers) {
  return parallel(vars, size, findFreeVar, nullptr, Mode::First, workers, nullptr, nullptr);
}

extern "C" CSbool cs_parallelFindAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                     CSfoundAll found, int workers) {
  return parallel(vars, size, findFreeVar, nullptr, Mode::All, workers, found, nullptr);
}

extern "C" CSbool cs_parallelMinimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                      CSint* cost, CSfoundCost found, int workers) {
  return parallel(vars, size, findFreeVar, cost, Mode::Minimise, workers, nullptr, found);
}

extern "C" CSbool cs_parallelMaximize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                      CSint* cost, CSfoundCost found, int workers) {
  return parallel(vars, size, findFreeVar, cost, Mode::Maximise, workers, nullptr, found);
}

extern "C" void cs_getParallelStats(CSparallelStats* stats) {
  if (stats) *stats = lastStats;
}
