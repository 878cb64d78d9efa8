#include "base/memory_advice.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace vellmaris {
namespace {

// Advice changes no byte: a large block, advised from an odd address, keeps
// what it held and takes what is written after.
TEST(MemoryAdviceTest, AnAdvisedBlockKeepsItsBytes) {
  constexpr size_t kSize = size_t{40} << 20;
  std::vector<uint8_t> block(kSize);
  for (size_t i = 0; i < kSize; ++i) {
    block[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  AdviseWrittenWhole(block.data() + 1, kSize - 1);
  size_t changed = 0;
  for (size_t i = 0; i < kSize; ++i) {
    changed += block[i] != static_cast<uint8_t>(i * 7 + 1) ? 1 : 0;
    block[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(block[kSize - 1], static_cast<uint8_t>(kSize - 1));
}

}  // namespace
}  // namespace vellmaris
