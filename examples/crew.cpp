// crew - a job shop with a shared crew, written in C++ on the C header.
//
// Four jobs each visit three machines in their own order; a machine runs one
// operation at a time (cs_Disjunctive), a job's operations run in order, and
// every operation also needs one or two of a crew of three people
// (cs_Cumulative over all operations). The end of the last operation is
// minimised by branch and bound, every improving schedule being reported.
//
// The library's life cycle and its contexts are tied to scopes: Session
// calls cs_init and cs_end, Context saves a level and restores to it. The
// arrays that the constraints keep are vectors that are filled before
// anything is posted (so that they never move) and that outlive cs_end.
#include <cstdio>
#include <vector>

#include "tarn.h"

namespace {

// cs_init on construction, cs_end on destruction: one per process.
class Session {
 public:
  Session() { cs_init(); }
  ~Session() { cs_end(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ready() const { return cs_getErr() != CS_ERR_NO_MEM; }
};

// A saved context, restored (with every context opened inside it, as a
// search leaves them) when the scope ends.
class Context {
 public:
  Context() : level_(cs_saveContext()) {}
  ~Context() { cs_restoreContextUntil(level_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  int level_;  // the level this context was saved at
};

struct Operation {
  int machine;   // 0..kMachines-1
  int duration;  // time units
  int crew;      // people it needs while it runs
};

constexpr int kJobs = 4;
constexpr int kMachines = 3;
constexpr int kCrew = 3;
// kOperations[j][k]: the k-th operation of job j.
constexpr Operation kOperations[kJobs][kMachines] = {
    {{0, 3, 2}, {1, 2, 1}, {2, 2, 1}},
    {{0, 2, 1}, {2, 1, 2}, {1, 4, 1}},
    {{1, 4, 2}, {2, 3, 1}, {0, 1, 1}},
    {{1, 2, 1}, {0, 3, 2}, {2, 3, 2}},
};

// The model's variables and the arrays its resources keep. Construct it
// before the Session, so that the arrays are released after cs_end.
class Shop {
 public:
  Shop() : machineStarts_(kMachines), machineDurations_(kMachines) {}

  // Posts the model; the makespan, or nullptr when it cannot be built.
  CSint* post() {
    int horizon = 0;
    for (const auto& job : kOperations)
      for (const Operation& op : job) horizon += op.duration;
    for (const auto& job : kOperations)
      for (const Operation& op : job) {
        starts_.push_back(cs_createCSint(0, horizon - op.duration));
        durations_.push_back(CSINT(op.duration));
        crews_.push_back(CSINT(op.crew));
        machineStarts_[op.machine].push_back(starts_.back());
        machineDurations_[op.machine].push_back(durations_.back());
      }
    CSint* makespan = cs_createNamedCSint(0, horizon, "makespan");
    bool ok = makespan != nullptr;
    for (int j = 0; ok && j < kJobs; ++j) ok = postJob(j, makespan);
    for (int m = 0; ok && m < kMachines; ++m)
      ok = cs_Disjunctive(machineStarts_[m].data(), machineDurations_[m].data(),
                          static_cast<int>(machineStarts_[m].size()));
    ok = ok && cs_Cumulative(starts_.data(), durations_.data(), crews_.data(),
                             static_cast<int>(starts_.size()), CSINT(kCrew));
    return ok ? makespan : nullptr;
  }

  std::vector<CSint*>& starts() { return starts_; }

 private:
  // The operations of job j in order, the last one ending by the makespan.
  bool postJob(int j, CSint* makespan) {
    for (int k = 0; k < kMachines; ++k) {
      CSint* end = cs_Add(starts_[j * kMachines + k], durations_[j * kMachines + k]);
      CSint* next = k + 1 < kMachines ? starts_[j * kMachines + k + 1] : makespan;
      if (!end || !cs_Le(end, next)) return false;
    }
    return true;
  }

  std::vector<CSint*> starts_;     // every operation, job by job; kept
  std::vector<CSint*> durations_;  // parallel to starts_; kept
  std::vector<CSint*> crews_;      // parallel to starts_; kept
  std::vector<std::vector<CSint*>> machineStarts_;     // per machine; kept
  std::vector<std::vector<CSint*>> machineDurations_;  // per machine; kept
};

// The best schedule so far, copied by the report (nothing stays in place
// once cs_minimize returns).
std::vector<int> best;
int bestMakespan = -1;

void report(CSint** vars, int size, CSint* cost) {
  best.assign(size, 0);
  for (int i = 0; i < size; ++i) best[i] = cs_getValue(vars[i]);
  bestMakespan = cs_getMin(cost);
  std::printf("schedule ending at %d\n", bestMakespan);
}

void printSchedule() {
  std::printf("makespan: %d\n", bestMakespan);
  for (int j = 0; j < kJobs; ++j) {
    std::printf("job %d:", j);
    for (int k = 0; k < kMachines; ++k) {
      const Operation& op = kOperations[j][k];
      int start = best[j * kMachines + k];
      std::printf("  m%d %2d..%2d (crew %d)", op.machine, start, start + op.duration, op.crew);
    }
    std::printf("\n");
  }
}

}  // namespace

int main() {
  Shop shop;
  Session session;  // after the shop: cs_end runs before its arrays go
  if (!session.ready()) return 1;
  CSint* makespan = shop.post();
  if (!makespan) {
    std::printf("no schedule\n");
    return 0;
  }
  {
    Context search;
    std::vector<CSint*>& starts = shop.starts();
    cs_minimize(starts.data(), static_cast<int>(starts.size()), cs_findFreeVarNbElementsMin,
                makespan, report);
  }
  if (bestMakespan < 0) {
    std::printf("no schedule\n");
    return 0;
  }
  printSchedule();
  return 0;
}
