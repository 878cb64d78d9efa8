#include "firebase_app/testing/colliding_names.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

namespace firebase::testing {
namespace {

// libstdc++ hashes a string of 8 bytes, on a 64-bit machine, as
//   h = seed ^ (8 * kMul);  h ^= Mix(block * kMul) * kMul;  h *= kMul;
//   h = Mix(h) * kMul;  result = Mix(h);
// with Mix(v) = v ^ (v >> 47), which undoes itself. Every step can be run
// backwards.
constexpr uint64_t kMul = 0xc6a4a7935bd1e995u;
constexpr uint64_t kSeed = 0xc70f6907u;

uint64_t Mix(uint64_t value) { return value ^ (value >> 47); }

// The inverse of an odd number modulo 2^64 (Newton's iteration).
uint64_t Inverse(uint64_t odd) {
  uint64_t inverse = odd;
  for (int i = 0; i < 6; ++i) {
    inverse *= 2 - odd * inverse;
  }
  return inverse;
}

// The 8-byte block whose hash is `hash`.
uint64_t BlockHashingTo(uint64_t hash) {
  const uint64_t inverse = Inverse(kMul);
  uint64_t h = Mix(hash);
  h = Mix(h * inverse);
  const uint64_t data = (h * inverse) ^ (kSeed ^ (8 * kMul));
  return Mix(data * inverse) * inverse;
}

std::string NameOf(uint64_t block) {
  std::string name(8, '\0');
  std::memcpy(&name[0], &block, sizeof(block));
  return name;
}

}  // namespace

std::vector<std::string> NamesCollidingUnderStdHash(size_t count,
                                                    int low_bits) {
  std::vector<std::string> names;
  names.reserve(count);
  const uint64_t low = 0x5A5A5A5Au & ((uint64_t{1} << low_bits) - 1);
  for (uint64_t high = 1; names.size() < count; ++high) {
    const uint64_t hash = (high << low_bits) | low;
    std::string name = NameOf(BlockHashingTo(hash));
    if (name.find('\0') != std::string::npos) {
      continue;
    }
    if (std::hash<std::string_view>()(name) != hash) {
      return {};
    }
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> OrdinaryNames(size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  char name[16];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof(name), "app%05u", static_cast<unsigned>(i));
    names.emplace_back(name);
  }
  return names;
}

}  // namespace firebase::testing
