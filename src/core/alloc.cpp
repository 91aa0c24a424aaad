// The allocation layer. Every block is counted so that tests can check that
// nothing leaks and can make a chosen allocation fail.
#include "alloc.h"

#include <cstdlib>
#include <cstring>

#include "solver.h"

namespace tarn {

namespace {
std::uint64_t attempts = 0;  // allocation attempts since the library loaded
std::uint64_t failAt = 0;    // attempt number that fails; 0: none
std::int64_t live = 0;       // blocks handed out and not released
std::int64_t quiet = 0;      // the same for allocateQuietly,
std::uint64_t quietAttempts = 0;  // counted apart so that they do not
std::uint64_t quietFailAt = 0;    // shift the walks over allocate
}  // namespace

void* allocate(std::size_t size) {
  ++attempts;
  void* block = nullptr;
  if (attempts != failAt) block = std::malloc(size == 0 ? 1 : size);
  if (!block) {
    raiseError(CS_ERR_NO_MEM, nullptr);
    return nullptr;
  }
  ++live;
  return block;
}

void* allocateQuietly(std::size_t size) {
  ++quietAttempts;
  void* block = quietAttempts == quietFailAt ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (block) ++quiet;
  return block;
}

void* allocateZeroed(std::size_t size) {
  void* block = allocate(size);
  if (block) std::memset(block, 0, size);
  return block;
}

void release(void* block) {
  if (!block) return;
  --live;
  std::free(block);
}

void releaseQuietly(void* block) {
  if (!block) return;
  --quiet;
  std::free(block);
}

void failAllocationAt(std::uint64_t n) { failAt = n == 0 ? 0 : attempts + n; }

std::uint64_t allocationCount() { return attempts; }

void failQuietAllocationAt(std::uint64_t n) { quietFailAt = n == 0 ? 0 : quietAttempts + n; }

std::int64_t liveBlocks() { return live; }

std::int64_t quietBlocks() { return quiet; }

}  // namespace tarn
