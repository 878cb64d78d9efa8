// Hints to the system about how the program is about to use memory. They
// change nothing the program can see but time, and a hint the system cannot
// take is dropped without a word.
#pragma once

#include <cstddef>

namespace vellmaris {

// [memory, memory + size) is about to be written from start to end: where
// the system can, it backs the block with large pages, so that filling tens
// of megabytes costs a few page faults instead of one every 4 KiB. Only
// blocks the allocator gives back to the system when freed (from
// kLargeBlockBytes on) are advised; smaller ones it keeps and hands out
// again already backed.
void AdviseWrittenWhole(void* memory, size_t size);

inline constexpr size_t kLargeBlockBytes = size_t{32} << 20;

}  // namespace vellmaris
