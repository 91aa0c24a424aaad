// The parallel searches' driver. The coordinator enumerates the first
// levels of the search into many more subproblems than workers and hands
// them out over a transport: it sends a worker the number of a subproblem,
// the worker searches it with the one-worker search and sends back its
// solutions and a closing count, then waits for the next number. Every
// better cost of an optimisation is sent to every worker, which looks for
// orders every few nodes through the progress callback and restarts its
// pass under a better cost. A lost worker's subproblem goes back to the
// queue. The transports are the forked workers' sockets (forked.cpp) and
// the host's own (cs_distributed*).
#include "parallel.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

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
// A subproblem that lost this many workers is given up.
constexpr int32_t kDeathsPerSubproblem = 3;
// The workers look for orders every so many value attempts.
constexpr long long kPollNodes = 64;

// What the coordinator sends a worker.
enum OrderKind : int32_t { kTask = 1, kBound = 2, kStop = 3 };
struct Order {
  int32_t kind;       // kTask, kBound or kStop
  int32_t task;       // kTask: the subproblem
  int32_t mode;       // kTask: the Mode searched
  int32_t sendValues; // kTask: solutions travel with their values
  int32_t target;     // kTask: the split's target
  int32_t count;      // kTask: its subproblems, which the worker's must match
  int32_t hasBest;    // kTask, kBound: a cost is known
  int32_t best;       // its value
};

// What a worker sends: a solution (its size values follow in the same
// message when they are wanted), the end of a subproblem, or a refusal.
enum MessageKind : int32_t { kSolution = 1, kDone = 2, kRefused = 3 };
struct Message {
  int32_t kind;       // a MessageKind
  int32_t withValues; // kSolution: the values follow
  int64_t cost;       // kSolution: the cost; kDone: solutions found
  int64_t nodes;      // kDone: value attempts
  int64_t failures;   // kDone: failed value attempts
};

bool better(Mode mode, int32_t a, int32_t b) { return mode == Mode::Maximise ? a > b : a < b; }
bool optimising(Mode mode) { return mode == Mode::Minimise || mode == Mode::Maximise; }

volatile sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// --- the worker ---------------------------------------------------------------

// A worker's state, one per process: set by work().
struct WorkerState {
  const Drive* drive;         // what is searched
  const CStransport* transport; // to the coordinator
  const Split* split;         // the subproblems
  Split own;                  // the worker's own split, when none was inherited
  Mode mode;                  // the running task's
  bool sendValues;            // the running task's
  bool hasBest;               // a cost is known (the coordinator's or its own)
  int32_t best;               // the best known
  bool hasBound;              // the running pass posts a bound
  int32_t bound;              // that bound
  bool stop;                  // ordered to stop, or the coordinator is gone
  bool ordered;               // ordered to stop
  int64_t solutions;          // of the running task
  int64_t nodes;              // value attempts of the running task
  int64_t failures;           // failed ones
  Message* out;               // a message and room for size values
};
WorkerState self{};

void learn(const Order& o) {
  if (o.kind == kStop) self.stop = self.ordered = true;
  if (o.hasBest && (!self.hasBest || better(self.mode, o.best, self.best))) {
    self.hasBest = true;
    self.best = o.best;
  }
}

// Takes in the orders that wait: bounds and stops.
void readOrders() {
  Order o;
  int peer = 0;
  for (;;) {
    const int n = self.transport->receive(self.transport->data, 0, &peer, &o, sizeof o);
    if (n < 0) self.stop = true;
    if (n <= 0) return;
    if (n == static_cast<int>(sizeof o)) learn(o);
  }
}

// Stops the pass when told to, or when a better cost is known.
CSbool workerProgress(const CSsearchProgress*, void*) {
  readOrders();
  if (self.stop) return 0;
  if (!optimising(self.mode) || !self.hasBest) return 1;
  return self.hasBound && !better(self.mode, self.best, self.bound);
}

bool sendToCoordinator(const void* bytes, std::size_t size) {
  const CStransport& t = *self.transport;
  if (!t.send(t.data, 0, bytes, static_cast<int>(size))) self.stop = true;
  return !self.stop;
}

void sendSolution(CSint** vars, int size, int64_t cost) {
  Message& m = *self.out;
  m = Message{kSolution, self.sendValues ? 1 : 0, cost, 0, 0};
  int32_t* values = reinterpret_cast<int32_t*>(&m + 1);
  for (int i = 0; self.sendValues && i < size; ++i) values[i] = cs_getMin(vars[i]);
  const std::size_t n = sizeof m + (self.sendValues ? sizeof(int32_t) * size : 0);
  if (!sendToCoordinator(&m, n)) cs_cancelSearch();
}

// Adds the counters of the search that just returned to the task's.
void countSearch() {
  self.nodes += g.nbChoicePoints;
  self.failures += g.nbFails;
}

void workerFoundAll(CSint** vars, int size) {
  ++self.solutions;
  if (self.sendValues) sendSolution(vars, size, 0);
}

void workerFoundCost(CSint** vars, int size, CSint* cost) {
  const int32_t c = self.mode == Mode::Maximise ? cs_getMax(cost) : cs_getMin(cost);
  ++self.solutions;
  self.bound = c;
  self.hasBound = true;
  if (!self.hasBest || better(self.mode, c, self.best)) {
    self.hasBest = true;
    self.best = c;
  }
  sendSolution(vars, size, c);
}

// Posts "cost better than the best known" at the current level; false when
// it fails.
bool postBest(const Drive& d) {
  self.hasBound = self.hasBest;
  if (!self.hasBound) return true;
  self.bound = self.best;
  return self.mode == Mode::Maximise ? cs_GT(d.cost, self.bound) : cs_LT(d.cost, self.bound);
}

// One branch and bound pass over the posted subproblem: a portfolio
// worker's learning search (seed and selection by its task), else the
// depth-first one.
void optimisePass(const Drive& d, int32_t task) {
  if (d.learning) {
    CSlearningOptions o = *d.learning;
    if (task % 2 == 1) o.selection = o.selection == CS_SELECT_DOM_WDEG ? CS_SELECT_ACTIVITY : CS_SELECT_DOM_WDEG;
    o.maxFails = 0;
    o.noGoods = nullptr;
    o.notify = nullptr;
    cs_setSearchSeed(static_cast<unsigned>(task));
    cs_minimizeLearning(d.vars, d.size, d.cost, workerFoundCost, &o);
  } else if (self.mode == Mode::Maximise) {
    cs_maximize(d.vars, d.size, d.select, d.cost, workerFoundCost);
  } else {
    cs_minimize(d.vars, d.size, d.select, d.cost, workerFoundCost);
  }
  countSearch();
}

// Branch and bound over the posted subproblem, restarted under the better
// cost whenever another worker found one.
void optimiseTask(const Drive& d, int32_t task) {
  for (;;) {
    const int level = cs_saveContext();
    const bool searched = postBest(d);  // else no better cost is left here
    if (searched) optimisePass(d, task);
    const bool restart = searched && cs_getSearchStatus() == CS_SEARCH_STOPPED && !self.stop;
    cs_restoreContextUntil(level);
    if (!restart) return;
  }
}

// The split the order's task numbers: the inherited one, or the worker's
// own, made once; null when it differs from the coordinator's.
const Split* splitFor(const Drive& d, const Order& o) {
  if (!self.split) {
    if (!splitSearch(d.vars, d.size, d.select, o.target, self.own)) return nullptr;
    self.split = &self.own;
  }
  return self.split->count == o.count ? self.split : nullptr;
}

// Searches the ordered subproblem and sends its closing count, unless the
// worker was told to stop meanwhile.
void workerTask(const Drive& d, const Order& o) {
  const Split* split = splitFor(d, o);
  if (!split || o.task < 0 || o.task >= split->count) {
    refuseWork(*self.transport);
    self.stop = true;
    return;
  }
  self.mode = static_cast<Mode>(o.mode);
  self.sendValues = o.sendValues != 0;
  self.solutions = self.nodes = self.failures = 0;
  const int level = cs_saveContext();
  if (postSubproblem(*split, o.task)) {
    if (self.mode == Mode::All) {
      cs_findAll(d.vars, d.size, d.select, workerFoundAll);
      countSearch();
    } else if (self.mode == Mode::First) {
      if (cs_search(d.vars, d.size, d.select)) workerFoundAll(d.vars, d.size);
      countSearch();
    } else {
      optimiseTask(d, o.task);
    }
  }
  cs_restoreContextUntil(level);
  if (self.stop) return;
  const Message m{kDone, 0, self.solutions, self.nodes, self.failures};
  sendToCoordinator(&m, sizeof m);
}

// --- the coordinator ----------------------------------------------------------

// A worker as the coordinator sees it.
struct Peer {
  int32_t task; // the subproblem it searches; -1 when idle
  bool alive;   // not lost
};

// Everything the coordinator keeps.
struct Coordinator {
  const Drive* drive;          // what is searched
  const CStransport* transport; // to the workers
  const Workforce* workforce;  // forked workers' hooks, or null
  CSfoundAll foundAll;         // the host's callbacks
  CSfoundCost foundCost;
  Split split;                 // the subproblems
  int32_t target;              // the split's target
  Peer* peers;                 // worker k at peers[k - 1]
  int32_t* deaths;             // per subproblem: workers it lost
  int32_t* queue;              // subproblems to hand out, a stack
  int32_t queued;              // entries of queue
  int32_t done;                // subproblems finished (or given up)
  Message* message;            // a received message, room for size values
  int capacity;                // its bytes
  CSparallelStats stats;       // the counts
  int64_t deadlineNs;          // the clock at which to stop; 0: none
};

int32_t workerCount(const Coordinator& c) { return c.transport->workers; }

bool sendTo(Coordinator& c, int32_t peer, const Order& o) {
  return c.transport->send(c.transport->data, peer, &o, sizeof o) != 0;
}

Order boundOrder(const Coordinator& c, int32_t kind) {
  return Order{kind, 0, 0, 0, 0, 0, c.stats.hasCost, c.stats.cost};
}

// Hands the next subproblem to worker k when one is left.
void handOut(Coordinator& c, int32_t k) {
  Peer& p = c.peers[k - 1];
  if (!p.alive || p.task >= 0 || c.queued == 0) return;
  p.task = c.queue[--c.queued];
  Order o = boundOrder(c, kTask);
  o.task = p.task;
  o.mode = static_cast<int32_t>(c.drive->mode);
  o.sendValues = c.drive->sendValues;
  o.target = c.target;
  o.count = c.split.count;
  if (!sendTo(c, k, o)) {
    c.queue[c.queued++] = p.task;  // its loss is seen at a receive
    p.task = -1;
  }
}

// Worker k was lost: its subproblem goes back to the queue, or is given up
// when it lost too many workers; a forked worker that died gets a
// replacement, one that refused the model does not (another would too).
void peerLost(Coordinator& c, int32_t k, const char* why, bool refork) {
  Peer& p = c.peers[k - 1];
  const int32_t task = p.task;
  p = Peer{-1, false};
  c.stats.deaths++;
  if (task >= 0 && ++c.deaths[task] >= kDeathsPerSubproblem) {
    std::fprintf(stderr, "tarn: worker %d %s on subproblem %d, given up\n", k, why, task);
    c.stats.lost++;
    c.done++;
  } else if (task >= 0) {
    std::fprintf(stderr, "tarn: worker %d %s on subproblem %d, which is redone\n", k, why, task);
    c.stats.redone++;
    c.queue[c.queued++] = task;
  } else {
    std::fprintf(stderr, "tarn: worker %d %s while idle\n", k, why);
  }
  const Workforce* w = c.workforce;
  if (c.done < c.split.count && w && w->replace(w->data, k, refork)) {
    p.alive = true;
    c.stats.workers++;
  }
}

// Puts a received solution in place at a new context; false when it does
// not propagate (the context is then restored).
bool placeSolution(Coordinator& c) {
  const int32_t* values = reinterpret_cast<const int32_t*>(c.message + 1);
  const Drive& d = *c.drive;
  const int level = cs_saveContext();
  for (int i = 0; i < d.size; ++i) {
    if (!cs_EQ(d.vars[i], values[i])) {
      cs_restoreContextUntil(level);
      return false;
    }
  }
  return true;
}

// A better cost: kept, sent to every worker, reported; false when the
// search must stop.
bool improved(Coordinator& c, int32_t cost) {
  const Drive& d = *c.drive;
  if (c.stats.hasCost && !better(d.mode, cost, c.stats.cost)) return true;
  c.stats.hasCost = 1;
  c.stats.cost = cost;
  for (int32_t k = 1; k <= workerCount(c); ++k)
    if (c.peers[k - 1].alive) sendTo(c, k, boundOrder(c, kBound));
  if (placeSolution(c)) c.foundCost(d.vars, d.size, d.cost);
  return true;
}

// What the coordinator does with a solution; false when the search must
// stop.
bool received(Coordinator& c) {
  const Message& m = *c.message;
  c.stats.solutions++;
  if (c.drive->mode == Mode::First) return !placeSolution(c);
  if (!m.withValues) return true;
  const int level = g.marks.count;
  if (c.drive->mode == Mode::All) {
    if (placeSolution(c)) c.foundAll(c.drive->vars, c.drive->size);
  } else {
    improved(c, static_cast<int32_t>(m.cost));
  }
  if (g.marks.count > level) cs_restoreContextUntil(level + 1);
  return !g.searchCancelled;
}

// Handles a message of size bytes from worker k; false when the search
// must stop.
bool readMessage(Coordinator& c, int32_t k, int size) {
  const Message& m = *c.message;
  const int withValues = static_cast<int>(outboxBytes(c.drive->size));
  const bool whole = size >= static_cast<int>(sizeof m) &&
                     (m.kind != kSolution || !m.withValues || size == withValues);
  if (k < 1 || k > workerCount(c) || !c.peers[k - 1].alive) return true;
  if (!whole || m.kind == kRefused || (m.kind != kSolution && m.kind != kDone)) {
    peerLost(c, k, "refused the model", false);
    return true;
  }
  if (m.kind == kSolution) return received(c);
  if (c.drive->mode == Mode::All && !c.drive->sendValues) c.stats.solutions += m.cost;
  c.stats.nodes += m.nodes;
  c.stats.failures += m.failures;
  c.peers[k - 1].task = -1;
  // A portfolio worker that ends has searched the whole problem.
  c.done = c.drive->learning ? c.split.count : c.done + 1;
  return true;
}

// Milliseconds to wait for a message: at most 100, so that a SIGINT that
// went to another thread is seen, and no later than the deadline.
int waitMs(const Coordinator& c) {
  if (!c.deadlineNs) return 100;
  const int64_t left = (c.deadlineNs - nowNs()) / 1000000;
  return static_cast<int>(left < 0 ? 0 : left < 100 ? left : 100);
}

// With no worker left, what is left is given up.
void giveUpWhenAlone(Coordinator& c) {
  for (int32_t k = 1; k <= workerCount(c); ++k)
    if (c.peers[k - 1].alive) return;
  c.stats.lost += c.split.count - c.done;
  c.done = c.split.count;
}

// Waits for messages until every subproblem is done or a stop; the status
// the search ends with.
int32_t serve(Coordinator& c) {
  int32_t status = CS_SEARCH_COMPLETE;
  while (c.done < c.split.count && status == CS_SEARCH_COMPLETE) {
    for (int32_t k = 1; k <= workerCount(c); ++k) handOut(c, k);
    int peer = 0;
    const int n = c.transport->receive(c.transport->data, waitMs(c), &peer, c.message, c.capacity);
    if (interrupted || n == -2) status = CS_SEARCH_CANCELLED;
    else if (c.deadlineNs && nowNs() >= c.deadlineNs) status = CS_SEARCH_TIME_LIMIT;
    else if (n < 0 && peer >= 1 && peer <= workerCount(c) && c.peers[peer - 1].alive)
      peerLost(c, peer, "was lost", true);
    else if (n > 0 && !readMessage(c, peer, n))
      status = c.drive->mode == Mode::First ? CS_SEARCH_SOLUTION : CS_SEARCH_CANCELLED;
    giveUpWhenAlone(c);
  }
  if (status == CS_SEARCH_COMPLETE && c.stats.lost > 0) status = CS_SEARCH_WORKER_LOST;
  return status;
}

// A portfolio's split: one whole problem per worker.
bool portfolioSplit(Split& split, int32_t workers) {
  for (int32_t k = 0; k < workers; ++k)
    if (!closeSubproblem(split)) return false;
  return true;
}

// Serves the workers once the split is made and ordered every one to stop;
// the status.
int32_t serveSplit(Coordinator& c) {
  const std::size_t n = static_cast<std::size_t>(c.split.count);
  const std::size_t workers = static_cast<std::size_t>(workerCount(c));
  c.deaths = static_cast<int32_t*>(allocateZeroed(n * sizeof(int32_t)));
  c.queue = allocateArray<int32_t>(n);
  c.peers = allocateArray<Peer>(workers);
  c.capacity = static_cast<int>(outboxBytes(c.drive->size));
  c.message = static_cast<Message*>(allocate(static_cast<std::size_t>(c.capacity)));
  int32_t status = CS_SEARCH_REFUSED;
  const Workforce* w = c.workforce;
  if (c.deaths && c.queue && c.peers && c.message && (!w || w->start(w->data, c.split))) {
    for (int32_t i = 0; i < c.split.count; ++i) c.queue[i] = c.split.count - 1 - i;
    c.queued = c.split.count;
    for (std::size_t k = 0; k < workers; ++k) c.peers[k] = Peer{-1, true};
    c.stats.workers = workerCount(c);
    status = serve(c);
    for (int32_t k = 1; k <= workerCount(c); ++k)
      if (c.peers[k - 1].alive) sendTo(c, k, boundOrder(c, kStop));
    if (w) w->finish(w->data, status != CS_SEARCH_COMPLETE && status != CS_SEARCH_WORKER_LOST);
  }
  release(c.deaths);
  release(c.queue);
  release(c.peers);
  release(c.message);
  return status;
}

}  // namespace

std::size_t outboxBytes(int size) {
  return sizeof(Message) + sizeof(int32_t) * static_cast<std::size_t>(size);
}

int32_t coordinate(const Drive& drive, const CStransport& transport, const Workforce* workforce,
                   CSfoundAll foundAll, CSfoundCost foundCost, CSparallelStats& stats) {
  // The host's callbacks (found, the transport's) run inside the driver,
  // which goes on with the current solver: they must not switch it.
  HostCall counted;
  Coordinator c{};
  c.drive = &drive;
  c.transport = &transport;
  c.workforce = workforce;
  c.foundAll = foundAll;
  c.foundCost = foundCost;
  c.target = transport.workers * kSubproblemsPerWorker;
  const int64_t limitNs = g.watch.settings.maxNs;
  c.deadlineNs = limitNs > 0 ? nowNs() + limitNs : 0;
  const bool split = drive.learning ? portfolioSplit(c.split, transport.workers)
                                    : splitSearch(drive.vars, drive.size, drive.select, c.target, c.split);
  int32_t status = CS_SEARCH_REFUSED;
  if (split) {
    c.stats.subproblems = c.split.count;
    struct sigaction handler{}, previous{};
    handler.sa_handler = onInterrupt;
    sigemptyset(&handler.sa_mask);
    interrupted = 0;
    sigaction(SIGINT, &handler, &previous);
    status = serveSplit(c);
    sigaction(SIGINT, &previous, nullptr);
  }
  releaseSplit(c.split);
  stats = c.stats;
  return status;
}

bool work(const Drive& drive, const CStransport& transport) {
  HostCall counted;  // as in coordinate
  self = WorkerState{};
  self.drive = &drive;
  self.transport = &transport;
  self.split = drive.split;
  self.mode = drive.mode;
  self.out = static_cast<Message*>(drive.outbox ? drive.outbox : allocate(outboxBytes(drive.size)));
  if (!self.out) return false;
  cs_setSearchLimits(0, 0);
  cs_setSearchProgress(workerProgress, optimising(drive.mode) ? kPollNodes : kPollNodes * 16, 0,
                       nullptr);
  int64_t nodes = 0, failures = 0;
  while (!self.stop) {
    Order o;
    int peer = 0;
    const int n = transport.receive(transport.data, -1, &peer, &o, sizeof o);
    if (n < 0) break;
    if (n != static_cast<int>(sizeof o)) continue;
    if (o.kind == kTask) self.mode = static_cast<Mode>(o.mode);
    learn(o);
    if (o.kind != kTask) continue;
    workerTask(drive, o);
    nodes += self.nodes;
    failures += self.failures;
  }
  cs_setSearchProgress(nullptr, 0, 0, nullptr);
  releaseSplit(self.own);
  if (!drive.outbox) release(self.out);
  g.nbChoicePoints = nodes;
  g.nbFails = failures;
  g.watch.status = self.ordered ? CS_SEARCH_COMPLETE : CS_SEARCH_CANCELLED;
  return self.ordered;
}

void refuseWork(const CStransport& transport) {
  const Message refused{kRefused, 0, 0, 0, 0};
  transport.send(transport.data, 0, &refused, sizeof refused);
}

CSparallelStats lastParallelStats{};

bool driveStarts(CSint* const* vars, int size, bool callbacks, int workers) {
  lastParallelStats = CSparallelStats{};
  if (!searchStarts(vars, size, callbacks)) return false;
  if (workers >= 1 && workers <= kMaxWorkers) return true;
  g.watch.status = CS_SEARCH_REFUSED;
  return false;
}

CSbool driveEnds(Mode mode, int32_t status, const CSparallelStats& stats) {
  lastParallelStats = stats;
  g.nbChoicePoints = stats.nodes;
  g.nbFails = stats.failures;
  g.watch.status = status;
  if (status == CS_SEARCH_SOLUTION) return 1;
  return mode != Mode::First && stats.solutions > 0;
}

namespace {

// The coordinator's search of mode over the host's transport.
CSbool distributed(CSint** vars, int size, CSfindFreeVar select, CSint* cost, Mode mode,
                   CSfoundAll foundAll, CSfoundCost foundCost, const CStransport* t) {
  const bool callbacks = select && (mode == Mode::All || (cost && foundCost)) && t && t->send &&
                         t->receive;
  if (!driveStarts(vars, size, callbacks, t ? t->workers : 0)) return 0;
  const Drive d{vars, size, select, cost, mode, mode != Mode::All || foundAll, nullptr, nullptr,
                nullptr};
  CSparallelStats stats{};
  const int32_t status = coordinate(d, *t, nullptr, foundAll, foundCost, stats);
  return driveEnds(mode, status, stats);
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" CSbool cs_distributedFindAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                        CSfoundAll found, const CStransport* transport) {
  return distributed(vars, size, findFreeVar, nullptr, Mode::All, found, nullptr, transport);
}

extern "C" CSbool cs_distributedMinimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                         CSint* cost, CSfoundCost found,
                                         const CStransport* transport) {
  return distributed(vars, size, findFreeVar, cost, Mode::Minimise, nullptr, found, transport);
}

extern "C" CSbool cs_distributedMaximize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                         CSint* cost, CSfoundCost found,
                                         const CStransport* transport) {
  return distributed(vars, size, findFreeVar, cost, Mode::Maximise, nullptr, found, transport);
}

extern "C" CSbool cs_distributedWorker(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                       CSint* cost, const CStransport* transport) {
  const CStransport* t = transport;
  if (!searchStarts(vars, size, findFreeVar && t && t->send && t->receive)) return 0;
  const Drive d{vars, size, findFreeVar, cost, cost ? Mode::Minimise : Mode::All, true, nullptr,
                nullptr, nullptr};
  return work(d, *t);
}

extern "C" void cs_getParallelStats(CSparallelStats* stats) {
  if (stats) *stats = lastParallelStats;
}
