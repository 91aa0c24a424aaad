// The forked workers' transport. The parent splits, then forks the
// workers, which inherit the model and the subproblems as they are. Each
// worker talks to the parent over a socket of its own, each message framed
// by its size. A worker whose socket closes before it was told to stop
// died: the driver hands its subproblem out again and a new worker is
// forked in its place. With a build function each worker instead starts
// from a fresh solver and builds the model itself, then makes its own
// split; one whose build fails refuses, and is not replaced.
//
// Test hook: TARN_PARALLEL_KILL_WORKER=k makes the k-th worker forked (from
// 0) kill itself with SIGKILL on its first subproblem.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/alloc.h"
#include "dfs.h"
#include "parallel.h"

namespace tarn {
namespace {

// The transport's state, in the parent and (inherited) in each worker.
struct Forked {
  Drive drive;         // what the workers search
  int32_t workers;     // worker slots
  pid_t* pids;         // per slot: its process; -1 when none
  int* fds;            // per slot: the parent's end of its socket; -1 once closed
  pollfd* polls;       // per slot, for the parent's waits
  int32_t next;        // the slot a wait looks at first, in turn
  int own;             // in a worker: its end of the socket; -1 in the parent
  int32_t forked;      // workers forked so far, replacements included
  int32_t index;       // in a worker: its number among them
  int32_t killIndex;   // the test hook's worker, or -1
  pid_t parent;        // the parent's process
  CSbuildModel build;  // the workers' build, or null: they inherit the model
  void* buildData;     // handed to build
};

bool sendAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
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

CSbool send(void* data, int peer, const void* bytes, int size) {
  const Forked& f = *static_cast<Forked*>(data);
  const int fd = f.own >= 0 ? f.own : f.fds[peer - 1];
  const int32_t frame = size;
  return fd >= 0 && sendAll(fd, &frame, sizeof frame) && sendAll(fd, bytes, static_cast<std::size_t>(size));
}

// Reads one framed message from fd: its size, or -1 when the socket closed
// or the message does not fit.
int readFrame(int fd, void* bytes, int capacity) {
  int32_t size = 0;
  if (!receiveAll(fd, &size, sizeof size) || size < 0 || size > capacity) return -1;
  return receiveAll(fd, bytes, static_cast<std::size_t>(size)) ? size : -1;
}

// A worker's wait for its parent's next order.
int receiveOrder(Forked& f, int timeoutMs, void* bytes, int capacity) {
  pollfd p{f.own, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  const int n = readFrame(f.own, bytes, capacity);
  const bool task = n >= static_cast<int>(sizeof(int32_t)) && *static_cast<int32_t*>(bytes) == 1;
  if (task && f.index == f.killIndex) kill(getpid(), SIGKILL);
  return n;
}

int receive(void* data, int timeoutMs, int* peer, void* bytes, int capacity) {
  Forked& f = *static_cast<Forked*>(data);
  *peer = 0;
  if (f.own >= 0) return receiveOrder(f, timeoutMs, bytes, capacity);
  for (int32_t k = 0; k < f.workers; ++k) f.polls[k] = pollfd{f.fds[k], POLLIN, 0};
  const int ready = poll(f.polls, static_cast<nfds_t>(f.workers), timeoutMs);
  if (ready <= 0) return 0;
  for (int32_t i = 0; i < f.workers; ++i) {
    const int32_t k = (f.next + i) % f.workers;
    if (!f.polls[k].revents) continue;
    f.next = (k + 1) % f.workers;
    *peer = k + 1;
    return readFrame(f.fds[k], bytes, capacity);
  }
  return 0;
}

// A building worker's model: the parent's solver is ended and a fresh one
// built by the host's function; false when the build fails or gives what
// the search cannot take.
bool rebuild(Forked& f) {
  cs_end();
  cs_init();
  CSint** vars = nullptr;
  int size = 0;
  CSint* cost = nullptr;
  if (!f.build(f.buildData, &vars, &size, &cost) || !vars || size < 0) return false;
  if (f.drive.mode == Mode::Minimise || f.drive.mode == Mode::Maximise) {
    if (!cost) return false;
  }
  f.drive.vars = vars;
  f.drive.size = size;
  f.drive.cost = cost;
  f.drive.split = nullptr;   // its own, made from its own model
  f.drive.outbox = nullptr;  // sized by its own model
  return true;
}

[[noreturn]] void workerMain(Forked& f, int fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != f.parent) _exit(0);  // the parent died before prctl
  signal(SIGINT, SIG_IGN);              // the parent decides
  f.own = fd;
  const CStransport t{&f, f.workers, send, receive};
  if (f.build && !rebuild(f)) {
    refuseWork(t);
    _exit(0);
  }
  work(f.drive, t);
  _exit(0);
}

// Forks worker slot k; false when the system refuses.
bool forkWorker(Forked& f, int32_t k) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const int index = f.forked++;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    for (int32_t j = 0; j < f.workers; ++j)
      if (f.fds[j] >= 0) close(f.fds[j]);
    close(fds[0]);
    f.index = index;
    workerMain(f, fds[1]);
  }
  close(fds[1]);
  f.pids[k] = pid;
  f.fds[k] = fds[0];
  return true;
}

void endWorker(Forked& f, int32_t k, bool kill) {
  if (f.fds[k] < 0) return;
  if (kill) ::kill(f.pids[k], SIGKILL);
  close(f.fds[k]);
  f.fds[k] = -1;
  int status;
  while (waitpid(f.pids[k], &status, 0) < 0 && errno == EINTR) {
  }
}

bool start(void* data, const Split& split) {
  Forked& f = *static_cast<Forked*>(data);
  f.drive.split = &split;
  bool started = true;
  for (int32_t k = 0; k < f.workers && started; ++k) started = forkWorker(f, k);
  return started;
}

bool replace(void* data, int32_t peer, bool refork) {
  Forked& f = *static_cast<Forked*>(data);
  endWorker(f, peer - 1, true);
  return refork && forkWorker(f, peer - 1);
}

void finish(void* data, bool early) {
  Forked& f = *static_cast<Forked*>(data);
  for (int32_t k = 0; k < f.workers; ++k) endWorker(f, k, early);
}

int32_t killIndexFromEnvironment() {
  const char* text = std::getenv("TARN_PARALLEL_KILL_WORKER");
  return text && *text ? std::atoi(text) : -1;
}

// The forked search of drive over workers processes; the status.
int32_t runForked(const Drive& drive, int workers, CSfoundAll foundAll, CSfoundCost foundCost,
                  CSparallelStats& stats, CSbuildModel build, void* buildData) {
  const std::size_t n = static_cast<std::size_t>(workers);
  Forked f{drive, workers, allocateArray<pid_t>(n), allocateArray<int>(n), allocateArray<pollfd>(n),
           0, -1, 0, -1, killIndexFromEnvironment(), getpid(), build, buildData};
  f.drive.outbox = allocate(outboxBytes(drive.size));
  int32_t status = CS_SEARCH_REFUSED;
  if (f.pids && f.fds && f.polls && f.drive.outbox) {
    for (int32_t k = 0; k < workers; ++k) f.fds[k] = -1;
    const CStransport t{&f, workers, send, receive};
    const Workforce w{&f, start, replace, finish};
    status = coordinate(drive, t, &w, foundAll, foundCost, stats);
    finish(&f, true);  // workers of a refused start
  }
  release(f.pids);
  release(f.fds);
  release(f.polls);
  release(f.drive.outbox);
  return status;
}

// The common entry: checks, runs and records; the result of the search.
CSbool forked(CSint** vars, int size, CSfindFreeVar select, CSint* cost, Mode mode, int workers,
              CSfoundAll foundAll, CSfoundCost foundCost, const CSlearningOptions* learning,
              CSbuildModel build = nullptr, void* buildData = nullptr) {
  const bool callbacks = (select || learning) &&
                         (mode == Mode::All || mode == Mode::First || (cost && foundCost));
  if (!driveStarts(vars, size, callbacks, workers)) return 0;
  const Drive d{vars, size, select, cost, mode, mode != Mode::All || foundAll != nullptr, learning,
                nullptr, nullptr};
  CSparallelStats stats{};
  const int32_t status = runForked(d, workers, foundAll, foundCost, stats, build, buildData);
  return driveEnds(mode, status, stats);
}

// The searches whose every process builds the model: the parent once, in
// the current solver, then each worker in a fresh one.
CSbool built(CSbuildModel build, void* data, CSfindFreeVar select, Mode mode, int workers,
             CSfoundAll foundAll, CSfoundCost foundCost) {
  const bool optimise = mode == Mode::Minimise || mode == Mode::Maximise;
  if (!build || !select || (optimise && !foundCost)) return driveStarts(nullptr, 0, false, workers);
  CSint** vars = nullptr;
  int size = 0;
  CSint* cost = nullptr;
  const bool refused = workers < 1 || workers > kMaxWorkers;  // checked before building
  if (refused || !build(data, &vars, &size, &cost) || (optimise && !cost)) {
    lastParallelStats = CSparallelStats{};
    g.watch.status = CS_SEARCH_REFUSED;
    return 0;
  }
  return forked(vars, size, select, cost, mode, workers, foundAll, foundCost, nullptr, build,
                data);
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" CSbool cs_parallelSearch(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                    int workers) {
  return forked(vars, size, findFreeVar, nullptr, Mode::First, workers, nullptr, nullptr, nullptr);
}

extern "C" CSbool cs_parallelFindAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                     CSfoundAll found, int workers) {
  return forked(vars, size, findFreeVar, nullptr, Mode::All, workers, found, nullptr, nullptr);
}

extern "C" CSbool cs_parallelMinimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                      CSint* cost, CSfoundCost found, int workers) {
  return forked(vars, size, findFreeVar, cost, Mode::Minimise, workers, nullptr, found, nullptr);
}

extern "C" CSbool cs_parallelMaximize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                      CSint* cost, CSfoundCost found, int workers) {
  return forked(vars, size, findFreeVar, cost, Mode::Maximise, workers, nullptr, found, nullptr);
}

extern "C" CSbool cs_parallelBuildFindAll(CSbuildModel build, void* data,
                                          CSfindFreeVar findFreeVar, CSfoundAll found,
                                          int workers) {
  return built(build, data, findFreeVar, Mode::All, workers, found, nullptr);
}

extern "C" CSbool cs_parallelBuildMinimize(CSbuildModel build, void* data,
                                           CSfindFreeVar findFreeVar, CSfoundCost found,
                                           int workers) {
  return built(build, data, findFreeVar, Mode::Minimise, workers, nullptr, found);
}

extern "C" CSbool cs_parallelBuildMaximize(CSbuildModel build, void* data,
                                           CSfindFreeVar findFreeVar, CSfoundCost found,
                                           int workers) {
  return built(build, data, findFreeVar, Mode::Maximise, workers, nullptr, found);
}

extern "C" CSbool cs_portfolioMinimize(CSint** vars, int size, CSint* cost, CSfoundCost found,
                                       const CSlearningOptions* options, int workers) {
  if (!validLearningOptions(options)) {
    lastParallelStats = CSparallelStats{};
    g.watch.status = CS_SEARCH_REFUSED;
    return 0;
  }
  return forked(vars, size, nullptr, cost, Mode::Minimise, workers, nullptr, found, options);
}
