// The MPI transport. Each library message is one MPI message of bytes. A
// worker rank tells rank 0 it is alive at least every quarter of the
// silence allowed (TARN_MPI_SILENCE_MS, 30 s by default) whenever the
// library asks it for orders, which a searching worker does every few dozen
// nodes; rank 0 takes a worker it has not heard from for that long for
// lost. A rank that dies ends the whole job unless mpirun runs with
// --enable-recovery, which lets the others go on without it.
//
// Test hook: TARN_MPI_KILL_RANK=r makes rank r kill itself with SIGKILL on
// its first order.
#include "cluster.h"

#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace fzn {
namespace {

constexpr int kMessageTag = 1;  // a library message
constexpr int kAliveTag = 2;    // a worker's sign of life, empty
constexpr int64_t kBusyMs = 5;  // messages this recent keep the probes going

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t fromEnvironment(const char* name, int64_t otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoll(text) : otherwise;
}

}  // namespace

Cluster::Cluster(int* argc, char*** argv, const std::atomic<bool>& stop)
    : stop_(stop), silenceMs_(fromEnvironment("TARN_MPI_SILENCE_MS", 30000)) {
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks_);
  killRank_ = static_cast<int>(fromEnvironment("TARN_MPI_KILL_RANK", -1));
  heard_.assign(static_cast<size_t>(ranks_), nowMs());
  lost_.assign(static_cast<size_t>(ranks_), false);
  transport_ = CStransport{this, ranks_ - 1, &Cluster::send, &Cluster::receive};
}

Cluster::~Cluster() { MPI_Finalize(); }

void Cluster::abort() {
  std::fflush(stdout);
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 0);
  std::_Exit(0);
}

CSbool Cluster::send(void* data, int peer, const void* bytes, int size) {
  Cluster& c = *static_cast<Cluster*>(data);
  if (peer < 0 || peer >= c.ranks_ || c.lost_[peer]) return 0;
  return MPI_Send(bytes, size, MPI_BYTE, peer, kMessageTag, MPI_COMM_WORLD) == MPI_SUCCESS;
}

// A worker tells rank 0 it is alive when a quarter of the silence passed.
void Cluster::beat() {
  const int64_t now = nowMs();
  if (now - lastBeat_ < silenceMs_ / 4) return;
  lastBeat_ = now;
  MPI_Send(nullptr, 0, MPI_BYTE, 0, kAliveTag, MPI_COMM_WORLD);
}

// The first worker rank 0 has not heard from for too long, or 0.
int Cluster::lostPeer() const {
  const int64_t now = nowMs();
  for (int r = 1; r < ranks_; ++r)
    if (!lost_[r] && now - heard_[r] > silenceMs_) return r;
  return 0;
}

// The next waiting message: its size, 0 when none waits; -1 when it does
// not fit (its sender is then taken for lost).
int Cluster::probe(int* peer, void* bytes, int capacity) {
  int waiting = 0;
  MPI_Status status;
  if (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status) != MPI_SUCCESS ||
      !waiting)
    return 0;
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  *peer = status.MPI_SOURCE;
  heard_[*peer] = nowMs();
  if (size > capacity) {
    MPI_Recv(nullptr, 0, MPI_BYTE, *peer, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    lost_[*peer] = true;
    return -1;
  }
  MPI_Recv(bytes, size, MPI_BYTE, *peer, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  lastMessage_ = nowMs();
  if (status.MPI_TAG == kAliveTag || lost_[*peer]) return 0;
  if (rank_ == killRank_) kill(getpid(), SIGKILL);
  return size;
}

// Between two probes: a yield while messages keep coming (a worker that
// finds solutions fast would otherwise wait for its send buffers), a short
// sleep once they stopped a while ago.
void Cluster::pause() const {
  if (nowMs() - lastMessage_ <= kBusyMs) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int Cluster::receive(void* data, int timeoutMs, int* peer, void* bytes, int capacity) {
  Cluster& c = *static_cast<Cluster*>(data);
  const int64_t until = nowMs() + timeoutMs;
  for (;;) {
    if (c.stop_.load()) return c.rank_ == 0 ? -2 : -1;
    if (c.rank_ != 0) c.beat();
    const int n = c.probe(peer, bytes, capacity);
    if (n != 0) return n;
    if (c.rank_ == 0 && (*peer = c.lostPeer()) != 0) {
      c.lost_[*peer] = true;
      return -1;
    }
    if (timeoutMs >= 0 && nowMs() >= until) return 0;
    c.pause();
  }
}

}  // namespace fzn
