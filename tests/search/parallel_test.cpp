// The parallel searches against the one-process ones: the same solutions,
// counts and optima on random small models, a killed worker's subproblem
// redone, the time limit, and no process or descriptor left behind; the
// same over a host's own transport (the distributed searches), and the
// portfolio.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"
#include "search/parallel.h"

namespace {

using Solutions = std::multiset<std::vector<int>>;
Solutions found;
std::vector<int> costs;

void collect(CSint** vars, int size) { found.insert(valuesNow(vars, size)); }
void collectCost(CSint** vars, int size, CSint* cost) {
  collect(vars, size);
  costs.push_back(cs_getMin(cost));
}
void cancelAtThird(CSint** vars, int size) {
  collect(vars, size);
  if (found.size() == 3) cs_cancelSearch();
}

int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

// No child of this process is left, zombie or running.
bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// A random small model: n variables over small domains with holes and
// negatives, random differences, orders and a sum; cost is the sum.
struct RandomModel {
  std::vector<CSint*> vars;
  CSint* cost = nullptr;

  explicit RandomModel(unsigned seed) {
    std::mt19937 random(seed);
    const int n = 4 + static_cast<int>(random() % 4);
    for (int i = 0; i < n; ++i) {
      std::vector<int> values;
      for (int v = -2; v <= 3; ++v)
        if (random() % 4 != 0) values.push_back(v);
      if (values.empty()) values.push_back(0);
      vars.push_back(fromValues(values));
    }
    for (int k = 0; k < n; ++k) {
      CSint* x = vars[random() % n];
      CSint* y = vars[random() % n];
      if (x == y) continue;
      if (random() % 3 == 0) cs_Le(x, y);
      else cs_Neq(x, y);
    }
    cost = cs_Sigma(vars.data(), n);
  }
  int size() const { return static_cast<int>(vars.size()); }

};

// A host's transport: a SOCK_SEQPACKET socket per worker, which keeps each
// message whole. The coordinator holds every worker's end; a worker holds
// only its own, in fds[0].
struct Packets {
  std::vector<int> fds;  // per worker, or the worker's own
  bool worker = false;   // this process is a worker
  bool dieAtFirst = false; // a worker that ends at its first message

  static CSbool send(void* data, int peer, const void* bytes, int size) {
    const Packets& p = *static_cast<Packets*>(data);
    const int fd = p.worker ? p.fds[0] : p.fds[peer - 1];
    return ::send(fd, bytes, static_cast<size_t>(size), MSG_NOSIGNAL) == size;
  }
  static int receive(void* data, int timeoutMs, int* peer, void* bytes, int capacity) {
    Packets& p = *static_cast<Packets*>(data);
    std::vector<pollfd> polls;
    for (int fd : p.fds) polls.push_back(pollfd{fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), timeoutMs) <= 0) return 0;
    for (size_t k = 0; k < polls.size(); ++k) {
      if (!polls[k].revents) continue;
      *peer = p.worker ? 0 : static_cast<int>(k) + 1;
      const ssize_t n = recv(p.fds[k], bytes, static_cast<size_t>(capacity), 0);
      if (n > 0 && p.dieAtFirst) _exit(3);
      if (n > 0) return static_cast<int>(n);
      if (!p.worker) {  // told once: poll skips it from now on
        close(p.fds[k]);
        p.fds[k] = -1;
      }
      return -1;
    }
    return 0;
  }
};

// Host workers for the distributed searches: forked processes, each
// serving with cs_distributedWorker over vars and cost after prepare(k) for
// worker k from 0 (which may change its model); worker dying ends at its
// first message.
struct HostWorkers {
  Packets packets;
  std::vector<pid_t> pids;

  CStransport start(std::vector<CSint*>& vars, int workers, CSint* cost, int dying = -1,
                    const std::function<void(int)>& prepare = nullptr) {
    packets.fds.clear();
    for (int k = 0; k < workers; ++k) {
      int pair[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        for (int fd : packets.fds)
          if (fd >= 0) close(fd);
        close(pair[0]);
        Packets own{{pair[1]}, true, k == dying};
        const CStransport t{&own, workers, Packets::send, Packets::receive};
        if (prepare) prepare(k);
        const int n = static_cast<int>(vars.size());
        _exit(cs_distributedWorker(vars.data(), n, cs_findFreeVar, cost, &t) ? 0 : 1);
      }
      close(pair[1]);
      packets.fds.push_back(pair[0]);
      pids.push_back(pid);
    }
    return CStransport{&packets, workers, Packets::send, Packets::receive};
  }
  // Closes the coordinator's ends and collects each worker's exit status.
  std::vector<int> finish() {
    for (int fd : packets.fds)
      if (fd >= 0) close(fd);
    std::vector<int> statuses;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    pids.clear();
    return statuses;
  }
};

class ParallelTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    found.clear();
    costs.clear();
    descriptors = openDescriptors();
  }
  void TearDown() override {
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(noChildLeft());
    unsetenv("TARN_PARALLEL_KILL_WORKER");
    SolverFixture::TearDown();
  }
  // A fresh library for the next model.
  void restart() {
    cs_end();
    cs_init();
  }
  // The n queens: x[i] is the row of the queen in column i. The arrays
  // outlive the constraints, which keep them.
  std::vector<CSint*> queens(int n) {
    std::vector<CSint*>& x = qx;
    std::vector<CSint*>& up = qup;
    std::vector<CSint*>& down = qdown;
    for (int i = 0; i < n; ++i) x.push_back(cs_createCSint(0, n - 1));
    for (int i = 0; i < n; ++i) {
      up.push_back(cs_Add(x[i], cs_createCSint(i, i)));
      down.push_back(cs_Sub(x[i], cs_createCSint(i, i)));
    }
    cs_AllNeq(x.data(), n);
    cs_AllNeq(up.data(), n);
    cs_AllNeq(down.data(), n);
    return x;
  }
  // A Golomb ruler of n marks from 0: the marks in qx, their differences,
  // all different, in qup.
  void golomb(int n) {
    for (int i = 0; i < n; ++i) qx.push_back(cs_createCSint(0, i == 0 ? 0 : n * n));
    for (int i = 1; i < n; ++i) cs_Lt(qx[i - 1], qx[i]);
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) qup.push_back(cs_Sub(qx[j], qx[i]));
    cs_AllNeq(qup.data(), static_cast<int>(qup.size()));
  }
  int qsize() const { return static_cast<int>(qx.size()); }
  int descriptors = 0;
  std::vector<CSint*> qx, qup, qdown;  // the queens' (or the ruler's) arrays
};

TEST_F(ParallelTest, SplitCoversTheTreeOnce) {
  std::vector<CSint*> x = queens(8);
  tarn::Split split{};
  ASSERT_TRUE(tarn::splitSearch(x.data(), 8, cs_findFreeVar, 20, split));
  EXPECT_GE(split.count, 20);
  EXPECT_EQ(contextLevel(), 0);
  long long total = 0;
  for (int32_t i = 0; i < split.count; ++i) {
    const int level = cs_saveContext();
    ASSERT_TRUE(tarn::postSubproblem(split, i));
    found.clear();
    cs_findAll(x.data(), 8, cs_findFreeVar, collect);
    total += static_cast<long long>(found.size());
    cs_restoreContextUntil(level);
  }
  EXPECT_EQ(total, 92);  // the 8 queens have 92 solutions
  tarn::releaseSplit(split);
  // A tree smaller than the target is split down to its leaves.
  ASSERT_TRUE(tarn::splitSearch(x.data(), 8, cs_findFreeVar, 100000, split));
  EXPECT_EQ(split.count, 92);
  tarn::releaseSplit(split);
}

TEST_F(ParallelTest, AllSolutionsAsOneProcess) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    restart();
    RandomModel m(seed);
    found.clear();
    const CSbool any = cs_findAll(m.vars.data(), m.size(), cs_findFreeVarNbElements, collect);
    const Solutions expected = found;
    found.clear();
    const int workers = 1 + static_cast<int>(seed % 4);
    EXPECT_EQ(cs_parallelFindAll(m.vars.data(), m.size(), cs_findFreeVarNbElements, collect,
                                 workers), any)
        << "seed " << seed;
    EXPECT_EQ(found, expected) << "seed " << seed;
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
    EXPECT_EQ(contextLevel(), 0);
    // Counting only gives the same number.
    CSparallelStats stats;
    ASSERT_EQ(cs_parallelFindAll(m.vars.data(), m.size(), cs_findFreeVar, nullptr, workers), any);
    cs_getParallelStats(&stats);
    EXPECT_EQ(stats.solutions, static_cast<long long>(expected.size())) << "seed " << seed;
    EXPECT_EQ(stats.workers, workers);
  }
}

TEST_F(ParallelTest, OptimumAsOneProcess) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    for (bool maximise : {false, true}) {
      restart();
      RandomModel m(seed);
      costs.clear();
      const int level = cs_saveContext();
      const CSbool any = maximise
          ? cs_maximize(m.vars.data(), m.size(), cs_findFreeVar, m.cost, collectCost)
          : cs_minimize(m.vars.data(), m.size(), cs_findFreeVar, m.cost, collectCost);
      cs_restoreContextUntil(level);
      const std::vector<int> sequential = costs;
      costs.clear();
      const CSbool got = maximise
          ? cs_parallelMaximize(m.vars.data(), m.size(), cs_findFreeVar, m.cost, collectCost, 3)
          : cs_parallelMinimize(m.vars.data(), m.size(), cs_findFreeVar, m.cost, collectCost, 3);
      ASSERT_EQ(got, any) << "seed " << seed;
      EXPECT_EQ(contextLevel(), 0);
      if (!any) continue;
      EXPECT_EQ(costs.back(), sequential.back()) << "seed " << seed;
      for (size_t i = 1; i < costs.size(); ++i)  // strictly improving
        EXPECT_TRUE(maximise ? costs[i] > costs[i - 1] : costs[i] < costs[i - 1]);
      CSparallelStats stats;
      cs_getParallelStats(&stats);
      EXPECT_EQ(stats.cost, sequential.back());
    }
  }
}

// Long enough for the workers to see each other's costs and restart.
TEST_F(ParallelTest, GolombRulerOptimum) {
  const int n = 8;
  std::vector<CSint*>& marks = qx;
  std::vector<CSint*>& diffs = qup;
  golomb(n);
  cs_Lt(diffs.front(), diffs.back());
  for (int workers : {1, 2, 5}) {
    costs.clear();
    ASSERT_TRUE(cs_parallelMinimize(marks.data(), n, cs_findFreeVar, marks[n - 1], collectCost,
                                    workers));
    EXPECT_EQ(costs.back(), 34);
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  }
  // The optimum is still proven when a worker dies on its subproblem.
  setenv("TARN_PARALLEL_KILL_WORKER", "2", 1);
  testing::internal::CaptureStderr();
  costs.clear();
  ASSERT_TRUE(cs_parallelMinimize(marks.data(), n, cs_findFreeVar, marks[n - 1], collectCost, 4));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(costs.back(), 34);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.redone, 1);
}

TEST_F(ParallelTest, FirstSolutionIsInPlace) {
  std::vector<CSint*> x = queens(10);
  const int level = cs_saveContext();
  ASSERT_TRUE(cs_parallelSearch(x.data(), 10, cs_findFreeVarNbElements, 4));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_SOLUTION);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(cs_isInstantiated(x[i]));
    for (int j = 0; j < i; ++j) {
      EXPECT_NE(cs_getValue(x[i]), cs_getValue(x[j]));
      EXPECT_NE(std::abs(cs_getValue(x[i]) - cs_getValue(x[j])), i - j);
    }
  }
  cs_restoreContextUntil(level);
  EXPECT_EQ(contextLevel(), 0);
}

TEST_F(ParallelTest, UnsatisfiableIsComplete) {
  std::vector<CSint*>& holes = qx;
  for (int i = 0; i < 8; ++i) holes.push_back(cs_createCSint(1, 7));  // 8 pigeons, 7 holes
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) cs_Neq(holes[i], holes[j]);
  EXPECT_FALSE(cs_parallelSearch(holes.data(), 8, cs_findFreeVar, 4));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_FALSE(cs_parallelFindAll(holes.data(), 8, cs_findFreeVar, collect, 4));
  EXPECT_TRUE(found.empty());
}

TEST_F(ParallelTest, KilledWorkerIsRedone) {
  std::vector<CSint*> x = queens(8);
  setenv("TARN_PARALLEL_KILL_WORKER", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(cs_parallelFindAll(x.data(), 8, cs_findFreeVar, collect, 3));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(found.size(), 92u);
  EXPECT_EQ(std::set<std::vector<int>>(found.begin(), found.end()).size(), 92u);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.deaths, 1);
  EXPECT_EQ(stats.redone, 1);
  EXPECT_EQ(stats.workers, 4);  // a new one took the dead one's place
  EXPECT_NE(errors.find("which is redone"), std::string::npos);
  // A single worker that dies is replaced too.
  found.clear();
  setenv("TARN_PARALLEL_KILL_WORKER", "0", 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(cs_parallelFindAll(x.data(), 8, cs_findFreeVar, collect, 1));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(found.size(), 92u);
}

TEST_F(ParallelTest, TimeLimitEndsEveryWorker) {
  std::vector<CSint*> x = queens(16);
  cs_setSearchLimits(0, 0.3);
  const auto start = std::chrono::steady_clock::now();
  cs_parallelFindAll(x.data(), 16, cs_findFreeVar, nullptr, 3);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_TIME_LIMIT);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(contextLevel(), 0);
}

// SIGINT from a timer, as from a terminal: the call returns with the best
// cost found, every worker ended, and the host's handler is back.
TEST_F(ParallelTest, InterruptEndsAnOptimisation) {
  const int n = 13;
  std::vector<CSint*>& marks = qx;
  golomb(n);
  struct sigaction ignore{}, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &before);
  timer_t timer;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGINT;
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
  itimerspec at{};
  at.it_value.tv_nsec = 300000000;
  timer_settime(timer, 0, &at, nullptr);
  EXPECT_TRUE(cs_parallelMinimize(marks.data(), n, cs_findFreeVar, marks[n - 1], collectCost, 3));
  timer_delete(timer);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_CANCELLED);
  EXPECT_FALSE(costs.empty());
  struct sigaction after{};
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST_F(ParallelTest, CancelFromFoundEndsTheCall) {
  std::vector<CSint*> x = queens(8);
  EXPECT_TRUE(cs_parallelFindAll(x.data(), 8, cs_findFreeVar, cancelAtThird, 2));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_CANCELLED);
  EXPECT_EQ(found.size(), 3u);
  EXPECT_EQ(contextLevel(), 0);
}

// Memory running out in the parent, at any of its allocations: the call
// fails or answers, and leaves no block, process or descriptor behind.
TEST_F(ParallelTest, RunningOutOfMemory) {
  forEachFailingAllocation([&](std::uint64_t n) {
    qx.clear();
    qup.clear();
    qdown.clear();
    std::vector<CSint*> x = queens(6);
    bool failed = false;
    const CSbool any = failingAt(n, failed, [&] {
      return cs_parallelFindAll(x.data(), 6, cs_findFreeVar, nullptr, 2);
    });
    if (!any) {
      EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
    }
    EXPECT_TRUE(noChildLeft());
    return failed;
  });
}

TEST_F(ParallelTest, RefusedArguments) {
  std::vector<CSint*> x = queens(4);
  EXPECT_FALSE(cs_parallelFindAll(x.data(), 4, cs_findFreeVar, collect, 0));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_FALSE(cs_parallelFindAll(x.data(), 4, nullptr, collect, 2));
  EXPECT_FALSE(cs_parallelMinimize(x.data(), 4, cs_findFreeVar, nullptr, collectCost, 2));
  EXPECT_FALSE(cs_parallelMinimize(x.data(), 4, cs_findFreeVar, x[0], nullptr, 2));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
}

TEST_F(ParallelTest, DistributedAnswersAsOneProcess) {
  HostWorkers w;
  queens(8);
  CStransport t = w.start(qx, 3, nullptr);
  EXPECT_TRUE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, collect, &t));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(found.size(), 92u);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.workers, 3);
  EXPECT_GE(stats.subproblems, 90);
  EXPECT_EQ(w.finish(), (std::vector<int>{0, 0, 0}));  // each ordered to stop
  // Counting only, with one worker.
  t = w.start(qx, 1, nullptr);
  EXPECT_TRUE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, nullptr, &t));
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.solutions, 92);
  w.finish();
}

TEST_F(ParallelTest, DistributedOptimaAsOneProcess) {
  HostWorkers w;
  golomb(8);
  cs_Lt(qup.front(), qup.back());
  CStransport t = w.start(qx, 4, qx.back());
  EXPECT_TRUE(cs_distributedMinimize(qx.data(), qsize(), cs_findFreeVar, qx.back(),
                                     collectCost, &t));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(costs.back(), 34);
  for (size_t i = 1; i < costs.size(); ++i) EXPECT_LT(costs[i], costs[i - 1]);
  EXPECT_EQ(w.finish(), (std::vector<int>(4, 0)));
  // The longest ruler under 40, maximised.
  cs_LE(qx.back(), 40);
  costs.clear();
  t = w.start(qx, 2, qx.back());
  EXPECT_TRUE(cs_distributedMaximize(qx.data(), qsize(), cs_findFreeVar, qx.back(),
                                     collectCost, &t));
  EXPECT_EQ(costs.back(), 40);
  w.finish();
}

TEST_F(ParallelTest, DistributedUnsatisfiableIsComplete) {
  HostWorkers w;
  for (int i = 0; i < 8; ++i) qx.push_back(cs_createCSint(1, 7));  // 8 pigeons, 7 holes
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) cs_Neq(qx[i], qx[j]);
  CStransport t = w.start(qx, 3, nullptr);
  EXPECT_FALSE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, collect, &t));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_TRUE(found.empty());
  w.finish();
}

TEST_F(ParallelTest, DistributedLostWorkersSubproblemIsRedone) {
  HostWorkers w;
  queens(8);
  CStransport t = w.start(qx, 3, nullptr, 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, collect, &t));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(found.size(), 92u);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.deaths, 1);
  EXPECT_EQ(stats.redone, 1);
  EXPECT_EQ(stats.workers, 3);  // nobody replaces a host's worker
  EXPECT_NE(errors.find("worker 2 was lost on subproblem"), std::string::npos) << errors;
  EXPECT_EQ(w.finish(), (std::vector<int>{0, 3, 0}));
  // With its only worker lost, every subproblem is given up.
  found.clear();
  t = w.start(qx, 1, nullptr, 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, collect, &t));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_WORKER_LOST);
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.lost, stats.subproblems);
  w.finish();
}

// A worker whose model differs splits differently: it refuses, and the
// others do its share.
TEST_F(ParallelTest, DistributedWorkerOfAnotherModelIsRefused) {
  HostWorkers w;
  queens(8);
  CStransport t = w.start(qx, 3, nullptr, -1, [&](int k) {
    if (k == 1) cs_EQ(qx[0], 0);
  });
  testing::internal::CaptureStderr();
  EXPECT_TRUE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, collect, &t));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(found.size(), 92u);
  EXPECT_NE(errors.find("worker 2 refused the model"), std::string::npos) << errors;
  EXPECT_EQ(w.finish(), (std::vector<int>{0, 1, 0}));
}

TEST_F(ParallelTest, DistributedRefusedArguments) {
  queens(4);
  CStransport none{nullptr, 0, Packets::send, Packets::receive};
  EXPECT_FALSE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, collect, &none));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_FALSE(cs_distributedFindAll(qx.data(), qsize(), cs_findFreeVar, collect, nullptr));
  CStransport noSend{nullptr, 2, nullptr, Packets::receive};
  EXPECT_FALSE(cs_distributedMinimize(qx.data(), qsize(), cs_findFreeVar, qx[0], collectCost,
                                      &noSend));
  EXPECT_FALSE(cs_distributedWorker(qx.data(), qsize(), cs_findFreeVar, nullptr, &noSend));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
}

TEST_F(ParallelTest, PortfolioOptimumAsOneProcess) {
  golomb(8);
  cs_Lt(qup.front(), qup.back());
  const CSlearningOptions options{CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 50, 2.0, 0, nullptr,
                                  nullptr};
  for (int workers : {1, 3}) {
    costs.clear();
    EXPECT_TRUE(cs_portfolioMinimize(qx.data(), qsize(), qx.back(), collectCost, &options,
                                     workers));
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
    EXPECT_EQ(costs.back(), 34);
    for (size_t i = 1; i < costs.size(); ++i) EXPECT_LT(costs[i], costs[i - 1]);
    CSparallelStats stats;
    cs_getParallelStats(&stats);
    EXPECT_EQ(stats.subproblems, workers);
  }
  // A worker killed at its start is started again; the optimum holds.
  setenv("TARN_PARALLEL_KILL_WORKER", "1", 1);
  testing::internal::CaptureStderr();
  costs.clear();
  EXPECT_TRUE(cs_portfolioMinimize(qx.data(), qsize(), qx.back(), collectCost, &options, 3));
  testing::internal::GetCapturedStderr();
  unsetenv("TARN_PARALLEL_KILL_WORKER");
  EXPECT_EQ(costs.back(), 34);
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.deaths, 1);
  EXPECT_EQ(stats.workers, 4);
  // Options the learning search refuses.
  CSlearningOptions bad = options;
  bad.scale = 0;
  EXPECT_FALSE(cs_portfolioMinimize(qx.data(), qsize(), qx.back(), collectCost, &bad, 2));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_FALSE(cs_portfolioMinimize(qx.data(), qsize(), qx.back(), collectCost, nullptr, 2));
}



// A model that every process builds for itself: the n queens or a Golomb
// ruler of n marks (its cost the last mark). Workers may be made to fail
// or to build another model: the first worker to build, counted in memory
// shared by every process, or all of them.
struct Builder {
  enum Kind { kQueens, kRuler } kind = kQueens;
  enum Odd { kNone, kFirstFails, kAllFail, kFirstDiffers } odd = kNone;
  int n = 8;
  pid_t parent = getpid();
  std::atomic<int>* builds = nullptr;  // workers' builds so far, shared
  std::vector<CSint*> x, up, down;     // the arrays the constraints keep

  static CSbool build(void* data, CSint*** vars, int* size, CSint** cost) {
    Builder& b = *static_cast<Builder*>(data);
    b.x.clear();
    b.up.clear();
    b.down.clear();
    const bool worker = getpid() != b.parent;
    const bool first = worker && b.builds->fetch_add(1) == 0;
    if (worker && (b.odd == kAllFail || (b.odd == kFirstFails && first))) return 0;
    if (b.kind == kQueens) {
      for (int i = 0; i < b.n; ++i) b.x.push_back(cs_createCSint(0, b.n - 1));
      for (int i = 0; i < b.n; ++i) {
        b.up.push_back(cs_Add(b.x[i], cs_createCSint(i, i)));
        b.down.push_back(cs_Sub(b.x[i], cs_createCSint(i, i)));
      }
      cs_AllNeq(b.x.data(), b.n);
      cs_AllNeq(b.up.data(), b.n);
      cs_AllNeq(b.down.data(), b.n);
    } else {
      for (int i = 0; i < b.n; ++i) b.x.push_back(cs_createCSint(0, i == 0 ? 0 : b.n * b.n));
      for (int i = 1; i < b.n; ++i) cs_Lt(b.x[i - 1], b.x[i]);
      for (int i = 0; i < b.n; ++i)
        for (int j = i + 1; j < b.n; ++j) b.up.push_back(cs_Sub(b.x[j], b.x[i]));
      cs_AllNeq(b.up.data(), static_cast<int>(b.up.size()));
      cs_Lt(b.up.front(), b.up.back());
      *cost = b.x.back();
    }
    if (first && b.odd == kFirstDiffers) cs_EQ(b.x[0], 0);
    *vars = b.x.data();
    *size = b.n;
    return 1;
  }
};

// Shared by the forked workers, for Builder's count.
struct SharedCount {
  std::atomic<int>* count = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
           -1, 0));
  SharedCount() { new (count) std::atomic<int>(0); }
  ~SharedCount() { munmap(count, sizeof(std::atomic<int>)); }
};

TEST_F(ParallelTest, BuiltModelAnswersAsOneProcess) {
  SharedCount shared;
  for (int n : {6, 8}) {
    restart();
    Builder b;
    b.n = n;
    b.builds = shared.count;
    CSint** vars = nullptr;
    int size = 0;
    CSint* cost = nullptr;
    ASSERT_TRUE(Builder::build(&b, &vars, &size, &cost));
    found.clear();
    ASSERT_TRUE(cs_findAll(vars, size, cs_findFreeVar, collect));
    const Solutions expected = found;
    for (int workers : {1, 4}) {
      restart();
      found.clear();
      EXPECT_TRUE(cs_parallelBuildFindAll(Builder::build, &b, cs_findFreeVar, collect, workers));
      EXPECT_EQ(found, expected) << n << " queens, " << workers << " workers";
      EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
      EXPECT_EQ(contextLevel(), 0);
      CSparallelStats stats;
      cs_getParallelStats(&stats);
      EXPECT_EQ(stats.workers, workers);
      EXPECT_EQ(stats.deaths, 0);
    }
  }
  // The ruler's optimum, and its mirror: the longest ruler under the
  // ruler's own bound on the last mark is the bound.
  restart();
  Builder r;
  r.kind = Builder::kRuler;
  r.n = 7;
  r.builds = shared.count;
  for (int workers : {1, 3}) {
    restart();
    costs.clear();
    ASSERT_TRUE(cs_parallelBuildMinimize(Builder::build, &r, cs_findFreeVar, collectCost,
                                         workers));
    EXPECT_EQ(costs.back(), 25);  // the shortest 7-mark ruler
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
    restart();
    r.n = 4;
    costs.clear();
    ASSERT_TRUE(cs_parallelBuildMaximize(Builder::build, &r, cs_findFreeVar, collectCost,
                                         workers));
    EXPECT_EQ(costs.back(), 16);  // every mark at most n * n
    r.n = 7;
  }
}

// A worker whose build fails, or whose model splits otherwise, is refused
// and not replaced; the others do its share. With every worker refused
// nothing is searched.
TEST_F(ParallelTest, BuiltModelRefusingWorkers) {
  for (Builder::Odd odd : {Builder::kFirstFails, Builder::kFirstDiffers}) {
    restart();
    SharedCount shared;
    Builder b;
    b.odd = odd;
    b.builds = shared.count;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cs_parallelBuildFindAll(Builder::build, &b, cs_findFreeVar, collect, 3));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
    EXPECT_EQ(found.size(), 92u);
    EXPECT_NE(errors.find("refused the model"), std::string::npos) << errors;
    CSparallelStats stats;
    cs_getParallelStats(&stats);
    EXPECT_EQ(stats.workers, 3);
    EXPECT_EQ(stats.deaths, 1);
    EXPECT_EQ(shared.count->load(), 3);
    found.clear();
  }
  restart();
  SharedCount shared;
  Builder b;
  b.odd = Builder::kAllFail;
  b.builds = shared.count;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cs_parallelBuildFindAll(Builder::build, &b, cs_findFreeVar, collect, 2));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_WORKER_LOST);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(shared.count->load(), 2);
}

CSbool failingBuild(void*, CSint***, int*, CSint**) { return 0; }
int buildsRun = 0;
CSbool countedBuild(void*, CSint*** vars, int* size, CSint**) {
  static CSint* x;
  ++buildsRun;
  x = cs_createCSint(0, 3);
  *vars = &x;
  *size = 1;
  return 1;
}

TEST_F(ParallelTest, BuiltModelRefusedArguments) {
  buildsRun = 0;
  EXPECT_FALSE(cs_parallelBuildFindAll(nullptr, nullptr, cs_findFreeVar, collect, 2));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_FALSE(cs_parallelBuildFindAll(countedBuild, nullptr, nullptr, collect, 2));
  EXPECT_FALSE(cs_parallelBuildMinimize(countedBuild, nullptr, cs_findFreeVar, nullptr, 2));
  for (int workers : {0, -1, 1025}) {
    EXPECT_FALSE(cs_parallelBuildFindAll(countedBuild, nullptr, cs_findFreeVar, collect, workers));
    EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  }
  EXPECT_EQ(buildsRun, 0);  // refused before building
  // The parent's build failing, or an optimisation's leaving no cost.
  EXPECT_FALSE(cs_parallelBuildFindAll(failingBuild, nullptr, cs_findFreeVar, collect, 2));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_FALSE(cs_parallelBuildMinimize(countedBuild, nullptr, cs_findFreeVar, collectCost, 2));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_EQ(buildsRun, 1);
}
}  // namespace
