// Test support for encoding/: bit-exact value comparison and seeded random
// values of every kind.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoding/encodable_value.h"

namespace flutter {

// Structural equality with doubles compared bit for bit (the value ordering
// treats NaN as equivalent to everything, which would make checks vacuous).
// Custom values are the same when both hold extension values of the same
// type byte carrying the same value.
bool SameValue(const EncodableValue& a, const EncodableValue& b);

// Random values of every standard kind, nested a few levels, now and then
// long enough for two- and four-byte lengths. With `extensions`, extension
// values (type bytes 128 to 255) appear too, nested ones included, but never
// inside map keys.
class RandomValues {
 public:
  explicit RandomValues(uint32_t seed, bool extensions = false)
      : engine_(seed), extensions_(extensions) {}

  EncodableValue Next() { return Next(0, /*for_key=*/false); }

 private:
  EncodableValue Next(int depth, bool for_key);
  int Pick(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine_);
  }
  int Length() { return Pick(0, 6); }
  double RandomDouble();
  std::string RandomString();
  template <typename T>
  std::vector<T> RandomVector() {
    std::vector<T> values(Length());
    for (T& v : values) {
      v = static_cast<T>(engine_());
    }
    return values;
  }

  std::mt19937 engine_;
  bool extensions_;
};

}  // namespace flutter
