// Limits of one decode against hostile input: how deep values may nest and
// how many values a message may declare. Only the codec includes this.
//
// Buys: decoding a few bytes that declare huge or deeply nested collections
// costs about what the bytes are worth, instead of gigabytes of reservation
// or a stack overflow (hostile_decode_benchmark shows it). Charged once per
// list or map, so the ordinary rows "decode -> owning, 10,000 strings" and
// "decode -> owning, 1,000-entry string->int map" of the performance table
// show that it costs them nothing measurable.
#pragma once

#include <cstdint>

#include "encoding/byte_streams.h"

namespace flutter {
namespace internal {

// Per-thread state of the decode in progress. A decode is everything between
// entering the outermost nested read and leaving it; readers are not ours, so
// the state cannot live in them.
struct DecodeState {
  int depth = 0;
  // Every list element and map key or value takes at least one byte, so a
  // well-formed message never declares more values than it has bytes. Counts
  // are charged against this budget before anything is reserved, which keeps
  // nested collections from multiplying one message's worth of allocation.
  uint64_t values_left = 0;
  bool depth_reported = false;
};
inline thread_local DecodeState decode_state;

// One level of nesting: a list, a map, or a value read through ReadValue.
class NestingScope {
 public:
  explicit NestingScope(const ByteStreamReader& reader) {
    if (decode_state.depth == 0) {
      decode_state.values_left = reader.RemainingBytes();
      decode_state.depth_reported = false;
    }
    ++decode_state.depth;
  }
  ~NestingScope() { --decode_state.depth; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;

  // Whether this scope lies below `max_depth`; reports once per decode.
  bool TooDeep(int max_depth) const {
    if (decode_state.depth <= max_depth) {
      return false;
    }
    if (!decode_state.depth_reported) {
      decode_state.depth_reported = true;
      ReportTooDeep(max_depth);
    }
    return true;
  }

  // Takes `values` from the budget; false (and nothing taken) when the rest
  // of the message could not hold them.
  static bool Claim(uint64_t values, const ByteStreamReader& reader) {
    if (values > reader.RemainingBytes() || values > decode_state.values_left) {
      return false;
    }
    decode_state.values_left -= values;
    return true;
  }

 private:
  static void ReportTooDeep(int max_depth);
};

}  // namespace internal
}  // namespace flutter
