// What fzn-tarn prints: the solutions, the final status and the statistics.
// The search and the watchdog share it: the watchdog ends the process at the
// time limit or on SIGINT / SIGTERM, wherever the time goes (reading,
// posting, propagation, search), and must still print the best solution
// found, the status and the statistics, exactly once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace fzn {

// The counters of a running search, read by the watchdog at any moment.
struct SearchCounters {
  std::atomic<int64_t> nodes{0};
  std::atomic<int64_t> failures{0};
  std::atomic<int> peakDepth{0};
  std::atomic<int64_t> restarts{0};
  // Neighbourhoods searched after the first solution, and how many of them
  // improved it; -1 when none was searched.
  std::atomic<int64_t> neighbourhoods{-1};
  std::atomic<int64_t> improvingNeighbourhoods{0};
  // Constraint wake-ups since the model was read, posting included: a
  // sample the search takes every few nodes and at its end; -1 when they
  // are not counted.
  std::atomic<int64_t> propagations{-1};
};

class Report {
 public:
  // everyImproving: print every improving solution when optimising, not
  // only the best one (every solution of a satisfaction problem is printed).
  // start: when the run began, from which initTime is counted.
  Report(bool statistics, bool everyImproving, std::chrono::steady_clock::time_point start)
      : statistics_(statistics), everyImproving_(everyImproving), start_(start) {}

  // The model's size once built, and whether it is optimised.
  void setModel(int variables, int propagators, bool optimising);
  void searchStarts(const SearchCounters* counters);
  // A solution's text, and its objective when optimising: printed at once
  // or kept until the end, as printEach says.
  void solution(const std::string& text, int objective);
  // The end of the search: complete (the tree was exhausted) or stopped.
  // Prints the kept solution, the status and the statistics; false when the
  // report was already finished (by the watchdog or before).
  bool finish(bool complete);
  // The model was refused: nothing more is to be printed.
  void abandon();

 private:
  void printStatistics(bool complete) const;

  const bool statistics_;
  const bool everyImproving_;
  bool printEach_ = true;
  std::mutex mutex_;  // held while anything is printed
  bool finished_ = false;
  std::string kept_;  // the best solution, not yet printed
  int64_t solutions_ = 0;
  int objective_ = 0;
  bool optimising_ = false;
  int variables_ = 0, propagators_ = 0;
  const SearchCounters* counters_ = nullptr;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point searchStart_{};
};

// A thread that finishes the report and ends the process at the deadline
// (when hasDeadline) or on SIGINT or SIGTERM. Make it before any other
// thread exists (it blocks those signals in the calling thread), and after
// the report, which it must not outlive; once the report is finished,
// destroying it stops the thread.
//
// With asked, the watchdog first sets *asked and gives the main thread two
// seconds to end the search itself and finish the report (the ranks of an
// MPI job end together that way); only then does it end the process.
class Watchdog {
 public:
  Watchdog(Report& report, bool hasDeadline, std::chrono::steady_clock::time_point deadline,
           std::atomic<bool>* asked = nullptr);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch(bool hasDeadline, std::chrono::steady_clock::time_point deadline);

  bool graceOver();
  Report& report_;
  std::atomic<bool>* asked_;  // set first at the end, when given
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace fzn
