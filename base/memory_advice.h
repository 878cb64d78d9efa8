// Hints to the system about how the program is about to use memory. They
// change nothing the program can see but time, and a hint the system cannot
// take is dropped without a word.
#pragma once

#include <cstddef>

namespace vellmaris {

// [memory, memory + size) is about to be written from start to end: where
// the system can, it backs a large block with large pages, so that filling
// tens of megabytes costs a few page faults instead of one every 4 KiB.
void AdviseWrittenWhole(void* memory, size_t size);

}  // namespace vellmaris
