/*
 * Checks that ElementAt returns an element in range, and that reading one past the end raises with
 * the text "invalid vector subscript".
 */
#include "firebase_bridge/internal/arguments.h"

#include <exception>

#include <gtest/gtest.h>

namespace firebase_core_windows {
namespace {

using flutter::EncodableValue;
using flutter::ValueList;

TEST(ElementAtTest, BoundsCheckedWithItsOwnText) {
  const ValueList list{EncodableValue(1)};
  EXPECT_EQ(ElementAt(list, 0).Get<int32_t>(), 1);
  try {
    ElementAt(list, 1);
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "invalid vector subscript");
  }
}

}  // namespace
}  // namespace firebase_core_windows
