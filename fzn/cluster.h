// The ranks of an MPI job as fzn-tarn --mpi uses them: rank 0 coordinates
// the library's distributed search, every other rank is one of its
// workers, and the messages go between them as MPI messages. Built only
// when CMake finds MPI (TARN_FZN_MPI); the library itself never links it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tarn.h"

namespace fzn {

class Cluster {
 public:
  // Joins the job (MPI_Init_thread). stop, when it becomes true, makes the
  // transport's receive end the search (the watchdog sets it).
  Cluster(int* argc, char*** argv, const std::atomic<bool>& stop);
  // Leaves the job (MPI_Finalize).
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  int rank() const { return rank_; }
  // The library's transport over the job's ranks; workers: ranks - 1.
  const CStransport& transport() const { return transport_; }
  // Ends every rank of the job at once, with exit status 0: a rank that
  // was taken for lost may still be searching, and would keep the job
  // from ending.
  [[noreturn]] void abort();

 private:
  static CSbool send(void* data, int peer, const void* bytes, int size);
  static int receive(void* data, int timeoutMs, int* peer, void* bytes, int capacity);
  int probe(int* peer, void* bytes, int capacity);
  int lostPeer() const;
  void beat();
  void pause() const;

  int rank_ = 0;
  int ranks_ = 1;
  CStransport transport_{};
  const std::atomic<bool>& stop_;
  int64_t silenceMs_;          // a worker unheard for this long is lost
  int64_t lastBeat_ = 0;       // a worker's: when it last told it is alive
  int64_t lastMessage_ = 0;    // when a message last came in
  std::vector<int64_t> heard_; // the coordinator's: when each rank was last heard
  std::vector<bool> lost_;     // the coordinator's: ranks taken for lost
  int killRank_ = -1;          // test hook: this rank dies at its first order
};

}  // namespace fzn
