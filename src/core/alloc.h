// The one allocation layer: every heap block of the library comes from here.
// A failed allocation raises CS_ERR_NO_MEM before returning null, so callers
// only turn the null into their own failure result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// Allocates size bytes (uninitialised); null after raising CS_ERR_NO_MEM.
void* allocate(std::size_t size);

// Allocates size zero bytes; null after raising CS_ERR_NO_MEM.
void* allocateZeroed(std::size_t size);

// As allocate, but raises nothing: for code that must not raise an error
// (the default locator falls back to a constant text instead). Its blocks
// are kept until cs_end and counted by quietBlocks, not liveBlocks.
void* allocateQuietly(std::size_t size);

// Frees a block from allocate; null is ignored.
void release(void* block);
// Frees a block from allocateQuietly; null is ignored.
void releaseQuietly(void* block);

// Typed helpers for plain records.
template <typename T>
T* allocateRecord() {
  return static_cast<T*>(allocate(sizeof(T)));
}
template <typename T>
T* allocateArray(std::size_t n) {
  return static_cast<T*>(allocate(n * sizeof(T)));
}

// Test hooks, not part of the public interface. failAllocationAt(n) makes
// the n-th allocation from now fail (n = 0 turns the switch off);
// allocationCount() counts every allocation attempt since the library loaded.
void failAllocationAt(std::uint64_t n);
std::uint64_t allocationCount();
// Blocks handed out and not yet released.
std::int64_t liveBlocks();
// failAllocationAt for allocateQuietly, whose attempts are counted apart.
void failQuietAllocationAt(std::uint64_t n);
// Blocks from allocateQuietly not yet released.
std::int64_t quietBlocks();

}  // namespace tarn
