// The report and its watchdog. Everything printed goes out under the
// report's mutex, so that the watchdog never cuts a solution in half.
#include "report.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace fzn {

void Report::setModel(int variables, int propagators, bool optimising) {
  std::lock_guard lock(mutex_);
  variables_ = variables;
  propagators_ = propagators;
  optimising_ = optimising;
  printEach_ = !optimising || everyImproving_;
}

void Report::searchStarts(const SearchCounters* counters) {
  std::lock_guard lock(mutex_);
  counters_ = counters;
  searchStart_ = std::chrono::steady_clock::now();
}

void Report::solution(const std::string& text, int objective) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  solutions_++;
  objective_ = objective;
  if (!printEach_) {
    kept_ = text;
    return;
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

bool Report::finish(bool complete) {
  std::lock_guard lock(mutex_);
  if (finished_) return false;
  finished_ = true;
  std::fputs(kept_.c_str(), stdout);
  if (complete) std::puts(solutions_ ? "==========" : "=====UNSATISFIABLE=====");
  else if (!solutions_) std::puts("=====UNKNOWN=====");
  if (statistics_) printStatistics(complete);
  std::fflush(stdout);
  return true;
}

void Report::abandon() {
  std::lock_guard lock(mutex_);
  finished_ = true;
}

// The names and order of MiniZinc's own statistics; initTime runs from the
// start to the search, or to now when the run ends before it.
void Report::printStatistics(bool complete) const {
  auto counter = [&](const std::atomic<int64_t> SearchCounters::*c) {
    return static_cast<long long>(counters_ ? (counters_->*c).load(std::memory_order_relaxed) : 0);
  };
  using Seconds = std::chrono::duration<double>;
  auto now = std::chrono::steady_clock::now();
  std::printf("%%%%%%mzn-stat: initTime=%.6f\n", Seconds((counters_ ? searchStart_ : now) - start_).count());
  std::printf("%%%%%%mzn-stat: solveTime=%.6f\n", counters_ ? Seconds(now - searchStart_).count() : 0.0);
  std::printf("%%%%%%mzn-stat: solutions=%lld\n", static_cast<long long>(solutions_));
  std::printf("%%%%%%mzn-stat: nodes=%lld\n", counter(&SearchCounters::nodes));
  std::printf("%%%%%%mzn-stat: failures=%lld\n", counter(&SearchCounters::failures));
  if (counters_ && counter(&SearchCounters::propagations) >= 0)
    std::printf("%%%%%%mzn-stat: propagations=%lld\n", counter(&SearchCounters::propagations));
  std::printf("%%%%%%mzn-stat: restarts=%lld\n", counter(&SearchCounters::restarts));
  if (counters_ && counter(&SearchCounters::neighbourhoods) >= 0) {
    std::printf("%%%%%%mzn-stat: neighbourhoods=%lld\n", counter(&SearchCounters::neighbourhoods));
    std::printf("%%%%%%mzn-stat: improvingNeighbourhoods=%lld\n",
                counter(&SearchCounters::improvingNeighbourhoods));
  }
  std::printf("%%%%%%mzn-stat: peakDepth=%d\n", counters_ ? counters_->peakDepth.load(std::memory_order_relaxed) : 0);
  std::printf("%%%%%%mzn-stat: variables=%d\n", variables_);
  std::printf("%%%%%%mzn-stat: propagators=%d\n", propagators_);
  if (optimising_ && solutions_) {
    std::printf("%%%%%%mzn-stat: objective=%d\n", objective_);
    if (complete) std::printf("%%%%%%mzn-stat: objectiveBound=%d\n", objective_);
  }
  std::printf("%%%%%%mzn-stat-end\n");
}

namespace {

// SIGINT and SIGTERM end the run; SIGUSR1 wakes the watchdog to stop it.
sigset_t watchedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  return signals;
}

// Waits for a watched signal or the deadline: the signal, 0 at the
// deadline, -1 when interrupted by another signal before either.
int waitForEnd(const sigset_t& signals, bool hasDeadline, std::chrono::steady_clock::time_point deadline) {
  if (!hasDeadline) {
    int received = 0;
    return sigwait(&signals, &received) == 0 ? received : -1;
  }
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  int received = sigtimedwait(&signals, nullptr, &timeout);
  return received >= 0 ? received : errno == EAGAIN ? 0 : -1;
}

}  // namespace

Watchdog::Watchdog(Report& report, bool hasDeadline, std::chrono::steady_clock::time_point deadline,
                   std::atomic<bool>* asked)
    : report_(report), asked_(asked) {
  sigset_t signals = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  thread_ = std::thread([this, hasDeadline, deadline] { watch(hasDeadline, deadline); });
}

void Watchdog::watch(bool hasDeadline, std::chrono::steady_clock::time_point deadline) {
  sigset_t signals = watchedSignals();
  for (;;) {
    int received = waitForEnd(signals, hasDeadline, deadline);
    if (received == SIGUSR1 && stopping_.load()) return;
    if (received == SIGINT || received == SIGTERM || received == 0) break;
  }
  if (asked_ && !graceOver()) return;
  // When the main thread finished first, it is ending the process itself.
  if (report_.finish(false)) _exit(0);
}

// Asks the main thread to end and waits for it; false when it did in time.
bool Watchdog::graceOver() {
  asked_->store(true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const sigset_t signals = watchedSignals();
  for (;;) {
    const int received = waitForEnd(signals, true, until);
    if (received == SIGUSR1 && stopping_.load()) return false;
    if (received == 0) return true;
  }
}

Watchdog::~Watchdog() {
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

}  // namespace fzn
