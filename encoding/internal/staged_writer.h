// The codec's writer into a byte vector: it gathers the bytes in a buffer of
// its own before they reach the vector. Only the codec includes this; the
// codec puts one in front of a ByteBufferStreamWriter's vector for the
// length of one WriteValue call, so that callers only ever see the vector.
//
// Buys: a small value is written with one bounds check and a few stores in
// place of a vector append per field, and the whole message reaches the
// vector in one allocation of its exact size (for output up to kMaxClaim)
// or of the size estimate; the performance table rows "encode: 10,000
// strings", "encode: 1,000-entry string->int map" and "encode:
// initializeApp request" show it against msgpack-c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/always_inline.h"
#include "encoding/byte_streams.h"

namespace flutter {
namespace internal {

// Final, so that the codec writes through it without virtual calls. The
// bytes reach the vector by Flush, at the latest when the writer is
// destroyed.
class StagedWriter final : public ByteStreamWriter {
 public:
  // How many bytes the writer will probably be given in all.
  using SizeGuess = uint64_t (*)(const void* context);

  explicit StagedWriter(std::vector<uint8_t>* buffer) : buffer_(buffer) {}
  // `size_guess` is asked once, when bytes first have to leave the gathering
  // buffer before Flush, and the vector is reserved for that many more: output
  // that fits the gathering buffer, with room to spare for the few bytes a
  // claim may ask beyond what it writes, reaches the vector in one allocation
  // of its exact size, without the guess being made.
  StagedWriter(std::vector<uint8_t>* buffer, SizeGuess size_guess,
               const void* context)
      : buffer_(buffer),
        size_guess_(size_guess),
        size_guess_context_(context) {}
  ~StagedWriter() override { Flush(); }
  StagedWriter(const StagedWriter&) = delete;
  StagedWriter& operator=(const StagedWriter&) = delete;

  void WriteByte(uint8_t byte) override {
    if (staged_ == kStageSize) {
      Spill();
    }
    stage_[staged_++] = byte;
  }
  void WriteBytes(const uint8_t* source, uint64_t count) override {
    if (count > kStageSize - staged_) {
      Spill();
      if (count >= kStageSize) {
        buffer_->insert(buffer_->end(), source, source + count);
        return;
      }
    }
    if (count > 0) {
      std::memcpy(stage_ + staged_, source, count);
      staged_ += count;
    }
  }
  // Alignment counts from the start of the vector, as it does for
  // ByteBufferStreamWriter.
  void PadToAlignment(uint8_t alignment) override {
    const uint64_t remainder = size() % alignment;
    for (uint64_t i = remainder; remainder != 0 && i < alignment; ++i) {
      WriteByte(0);
    }
  }

  // The most room one Claim can give.
  static constexpr size_t kMaxClaim = 2048;

  // Room for `count` more bytes at the returned address, to be written
  // there and then taken with Commit; null when `count` exceeds kMaxClaim
  // (write those through WriteBytes). Lets a caller write a small value with
  // one check and its own cursor.
  VELLMARIS_ALWAYS_INLINE uint8_t* Claim(size_t count) {
    return count <= kStageSize - staged_ ? stage_ + staged_
                                         : ClaimAfterFlush(count);
  }
  // REQUIRES: `end` lies within the room the last Claim returned.
  void Commit(const uint8_t* end) {
    staged_ = static_cast<size_t>(end - stage_);
  }

  // Everything written so far, flushed or not.
  uint64_t size() const { return buffer_->size() + staged_; }
  void Flush();

 private:
  uint8_t* ClaimAfterFlush(size_t count);
  // Flush before the end: reserves for the size guess first, if any.
  void Spill();

  static constexpr size_t kStageSize = kMaxClaim;
  std::vector<uint8_t>* buffer_;
  SizeGuess size_guess_ = nullptr;
  const void* size_guess_context_ = nullptr;
  size_t staged_ = 0;
  uint8_t stage_[kStageSize];
};

}  // namespace internal
}  // namespace flutter
