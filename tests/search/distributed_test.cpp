// The distributed searches over a host's own transport, and the portfolio:
// the same counts and optima as one process, a lost worker's subproblem
// redone, a worker of another model refused, no process left behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "search/helpers.h"

namespace {

std::set<std::vector<int>> found;
std::vector<int> costs;

void collect(CSint** vars, int size) { found.insert(valuesNow(vars, size)); }
void collectCost(CSint** vars, int size, CSint* cost) {
  collect(vars, size);
  costs.push_back(cs_getMin(cost));
}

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

class DistributedTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    found.clear();
    costs.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
    SolverFixture::TearDown();
  }
  // Forks workers processes, each serving with cs_distributedWorker over
  // vars and cost after prepare(k) for worker k from 0 (which may change
  // its model); worker dying ends at its first message. Returns the
  // coordinator's transport.
  CStransport start(int workers, CSint* cost, int dying = -1,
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
        _exit(cs_distributedWorker(vars.data(), size(), cs_findFreeVar, cost, &t) ? 0 : 1);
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
  void queens(int n) {
    for (int i = 0; i < n; ++i) vars.push_back(cs_createCSint(0, n - 1));
    for (int i = 0; i < n; ++i) {
      up.push_back(cs_Add(vars[i], cs_createCSint(i, i)));
      down.push_back(cs_Sub(vars[i], cs_createCSint(i, i)));
    }
    cs_AllNeq(vars.data(), n);
    cs_AllNeq(up.data(), n);
    cs_AllNeq(down.data(), n);
  }
  // A Golomb ruler of n marks (vars) from 0, its differences all different
  // (up), the first shorter than the last.
  void golomb(int n) {
    for (int i = 0; i < n; ++i) vars.push_back(cs_createCSint(0, i == 0 ? 0 : n * n));
    for (int i = 1; i < n; ++i) cs_Lt(vars[i - 1], vars[i]);
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) up.push_back(cs_Sub(vars[j], vars[i]));
    cs_AllNeq(up.data(), static_cast<int>(up.size()));
    cs_Lt(up.front(), up.back());
  }
  int size() const { return static_cast<int>(vars.size()); }

  Packets packets;
  std::vector<pid_t> pids;
  std::vector<CSint*> vars, up, down;  // the model's arrays, kept by it
};

TEST_F(DistributedTest, AnswersAsOneProcess) {
  queens(8);
  CStransport t = start(3, nullptr);
  EXPECT_TRUE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, collect, &t));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(found.size(), 92u);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.workers, 3);
  EXPECT_GE(stats.subproblems, 90);
  EXPECT_EQ(finish(), (std::vector<int>{0, 0, 0}));  // each ordered to stop
  // Counting only, with one worker.
  t = start(1, nullptr);
  EXPECT_TRUE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, nullptr, &t));
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.solutions, 92);
  finish();
}

TEST_F(DistributedTest, OptimaAsOneProcess) {
  golomb(8);
  CStransport t = start(4, vars.back());
  EXPECT_TRUE(cs_distributedMinimize(vars.data(), size(), cs_findFreeVar, vars.back(),
                                     collectCost, &t));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(costs.back(), 34);
  for (size_t i = 1; i < costs.size(); ++i) EXPECT_LT(costs[i], costs[i - 1]);
  EXPECT_EQ(finish(), (std::vector<int>(4, 0)));
  // The longest ruler under 40, maximised.
  cs_LE(vars.back(), 40);
  costs.clear();
  t = start(2, vars.back());
  EXPECT_TRUE(cs_distributedMaximize(vars.data(), size(), cs_findFreeVar, vars.back(),
                                     collectCost, &t));
  EXPECT_EQ(costs.back(), 40);
  finish();
}

TEST_F(DistributedTest, UnsatisfiableIsComplete) {
  for (int i = 0; i < 8; ++i) vars.push_back(cs_createCSint(1, 7));  // 8 pigeons, 7 holes
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) cs_Neq(vars[i], vars[j]);
  CStransport t = start(3, nullptr);
  EXPECT_FALSE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, collect, &t));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_TRUE(found.empty());
  finish();
}

TEST_F(DistributedTest, LostWorkersSubproblemIsRedone) {
  queens(8);
  CStransport t = start(3, nullptr, 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, collect, &t));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(found.size(), 92u);
  CSparallelStats stats;
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.deaths, 1);
  EXPECT_EQ(stats.redone, 1);
  EXPECT_EQ(stats.workers, 3);  // nobody replaces a host's worker
  EXPECT_NE(errors.find("worker 2 was lost on subproblem"), std::string::npos) << errors;
  EXPECT_EQ(finish(), (std::vector<int>{0, 3, 0}));
  // With its only worker lost, every subproblem is given up.
  found.clear();
  t = start(1, nullptr, 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, collect, &t));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_WORKER_LOST);
  cs_getParallelStats(&stats);
  EXPECT_EQ(stats.lost, stats.subproblems);
  finish();
}

// A worker whose model differs splits differently: it refuses, and the
// others do its share.
TEST_F(DistributedTest, WorkerOfAnotherModelIsRefused) {
  queens(8);
  CStransport t = start(3, nullptr, -1, [&](int k) {
    if (k == 1) cs_EQ(vars[0], 0);
  });
  testing::internal::CaptureStderr();
  EXPECT_TRUE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, collect, &t));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_COMPLETE);
  EXPECT_EQ(found.size(), 92u);
  EXPECT_NE(errors.find("worker 2 refused the model"), std::string::npos) << errors;
  EXPECT_EQ(finish(), (std::vector<int>{0, 1, 0}));
}

TEST_F(DistributedTest, RefusedArguments) {
  queens(4);
  CStransport none{nullptr, 0, Packets::send, Packets::receive};
  EXPECT_FALSE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, collect, &none));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_FALSE(cs_distributedFindAll(vars.data(), size(), cs_findFreeVar, collect, nullptr));
  CStransport noSend{nullptr, 2, nullptr, Packets::receive};
  EXPECT_FALSE(cs_distributedMinimize(vars.data(), size(), cs_findFreeVar, vars[0], collectCost,
                                      &noSend));
  EXPECT_FALSE(cs_distributedWorker(vars.data(), size(), cs_findFreeVar, nullptr, &noSend));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
}

TEST_F(DistributedTest, PortfolioOptimumAsOneProcess) {
  golomb(8);
  const CSlearningOptions options{CS_SELECT_DOM_WDEG, CS_RESTART_LUBY, 50, 2.0, 0, nullptr,
                                  nullptr};
  for (int workers : {1, 3}) {
    costs.clear();
    EXPECT_TRUE(cs_portfolioMinimize(vars.data(), size(), vars.back(), collectCost, &options,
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
  EXPECT_TRUE(cs_portfolioMinimize(vars.data(), size(), vars.back(), collectCost, &options, 3));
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
  EXPECT_FALSE(cs_portfolioMinimize(vars.data(), size(), vars.back(), collectCost, &bad, 2));
  EXPECT_EQ(cs_getSearchStatus(), CS_SEARCH_REFUSED);
  EXPECT_FALSE(cs_portfolioMinimize(vars.data(), size(), vars.back(), collectCost, nullptr, 2));
}

}  // namespace
