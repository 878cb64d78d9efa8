#include "firebase_app/internal/app_index.h"

#include <chrono>
#include <exception>
#include <random>

#include "firebase_app/log.h"

namespace firebase::internal {
namespace {

uint64_t RotateLeft(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

struct SipState {
  uint64_t v0;
  uint64_t v1;
  uint64_t v2;
  uint64_t v3;

  void Round() {
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
  }

  void Compress(uint64_t block, int rounds) {
    v3 ^= block;
    for (int i = 0; i < rounds; ++i) {
      Round();
    }
    v0 ^= block;
  }
};

// Bytes little-endian, whatever the machine's byte order.
uint64_t LoadLittleEndian(const unsigned char* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i > 0; --i) {
    value = (value << 8) | bytes[i - 1];
  }
  return value;
}

struct Key {
  uint64_t k0;
  uint64_t k1;
};

uint64_t RandomWord(std::random_device& source) {
  return (static_cast<uint64_t>(source()) << 32) ^ source();
}

// Drawn once per process. Without a random source the key still varies
// from run to run (the clock, and where the system placed this process's
// memory), and the log says so.
Key ProcessKey() {
  try {
    std::random_device source;
    return {RandomWord(source), RandomWord(source)};
  } catch (const std::exception&) {
    LogWarning(
        "No random source for the app index's hash key; using the "
        "clock instead");
    static const char placed_by_the_system = 0;
    return {static_cast<uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<uint64_t>(
                reinterpret_cast<uintptr_t>(&placed_by_the_system))};
  }
}

}  // namespace

uint64_t SipHash(uint64_t k0, uint64_t k1, std::string_view bytes,
                 int compression_rounds, int finalization_rounds) {
  SipState state{k0 ^ 0x736f6d6570736575u, k1 ^ 0x646f72616e646f6du,
                 k0 ^ 0x6c7967656e657261u, k1 ^ 0x7465646279746573u};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t whole_blocks = bytes.size() / 8;
  for (size_t block = 0; block < whole_blocks; ++block) {
    state.Compress(LoadLittleEndian(data + block * 8, 8), compression_rounds);
  }
  // The last block: the bytes left over, and the length's low byte on top.
  const size_t left = bytes.size() % 8;
  state.Compress(LoadLittleEndian(data + whole_blocks * 8, left) |
                     (static_cast<uint64_t>(bytes.size() & 0xFF) << 56),
                 compression_rounds);
  state.v2 ^= 0xFF;
  for (int i = 0; i < finalization_rounds; ++i) {
    state.Round();
  }
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

uint64_t NameHash(std::string_view name) {
  static const Key key = ProcessKey();
  return SipHash(key.k0, key.k1, name, 1, 3);
}

}  // namespace firebase::internal
