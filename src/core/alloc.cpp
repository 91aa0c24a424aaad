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

void failAllocationAt(std::uint64_t n) { failAt = n == 0 ? 0 : attempts + n; }

std::uint64_t allocationCount() { return attempts; }

std::int64_t liveBlocks() { return live; }

}  // namespace tarn
