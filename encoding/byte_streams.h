// Byte streams under the codec: a reader over one incoming message that never
// fails hard, and a writer that appends to one outgoing message. Alignment is
// counted from the first byte of the message, not from memory addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/always_inline.h"

namespace flutter {

class ByteBufferStreamReader;
class VectorStreamWriter;

class ByteStreamReader {
 public:
  virtual ~ByteStreamReader() = default;
  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* destination, uint64_t count) = 0;
  virtual void SkipToAlignment(uint8_t alignment) = 0;
  // How many bytes a read could still deliver; the codec uses it to refuse
  // lengths that the message cannot hold before it allocates for them.
  virtual uint64_t RemainingBytes() const = 0;

  // This reader as the in-memory one, or null: the codec then reads through
  // it without virtual calls.
  ByteBufferStreamReader* buffer_reader();

 protected:
  // Set by ByteBufferStreamReader only.
  bool is_buffer_reader_ = false;
};

class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;
  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* source, uint64_t count) = 0;
  virtual void PadToAlignment(uint8_t alignment) = 0;

  // This writer as a plain vector appender, or null: the codec then writes
  // through it without virtual calls.
  VectorStreamWriter* vector_writer();

 protected:
  // Set by VectorStreamWriter only.
  bool is_vector_writer_ = false;
};

// Writes the line every failed read reports on standard error. Within an
// InvalidReadReportScope only the first kMaxInvalidReadReports are written,
// then one line saying that the rest of the message's are not.
void ReportInvalidRead();

inline constexpr int kMaxInvalidReadReports = 16;

// Marks the decoding of one message on this thread: a message of n bytes can
// fail about n reads, and a line per byte on standard error would make the
// report cost far more than the decoding. Scopes may nest; the outermost one
// counts.
class InvalidReadReportScope {
 public:
  InvalidReadReportScope();
  ~InvalidReadReportScope();
  InvalidReadReportScope(const InvalidReadReportScope&) = delete;
  InvalidReadReportScope& operator=(const InvalidReadReportScope&) = delete;
};

// Reads in place: the message must outlive the reader. A read past the end
// reports on standard error and yields 0 (ReadByte) or leaves the destination
// untouched (ReadBytes), without moving the position.
class ByteBufferStreamReader final : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, uint64_t size)
      : bytes_(bytes), size_(size) {
    is_buffer_reader_ = true;
  }

  uint8_t ReadByte() override {
    if (position_ >= size_) {
      ReportInvalidRead();
      return 0;
    }
    return bytes_[position_++];
  }
  void ReadBytes(uint8_t* destination, uint64_t count) override {
    const uint8_t* source = Take(count);
    if (source != nullptr && count > 0) {
      std::memcpy(destination, source, count);
    }
  }
  // REQUIRES: 1 <= alignment. May move the position past the end; every later
  // read then fails.
  void SkipToAlignment(uint8_t alignment) override {
    const uint64_t remainder = position_ % alignment;
    if (remainder != 0) {
      position_ += alignment - remainder;
    }
  }
  uint64_t RemainingBytes() const override {
    return position_ < size_ ? size_ - position_ : 0;
  }

  // The next `count` bytes in place, moving past them; null (after the
  // report ReadBytes makes) when the message is shorter, without moving.
  const uint8_t* Take(uint64_t count) {
    // Written so that neither side can overflow: position_ may lie past
    // size_.
    if (position_ > size_ || count > size_ - position_) {
      ReportInvalidRead();
      return nullptr;
    }
    const uint8_t* taken = bytes_ + position_;
    position_ += count;
    return taken;
  }

  uint64_t position() const { return position_; }

 private:
  const uint8_t* bytes_;
  uint64_t size_;
  uint64_t position_ = 0;
};

// Appends to the caller's vector, which must outlive the writer.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer)
      : buffer_(buffer) {}

  void WriteByte(uint8_t byte) override;
  void WriteBytes(const uint8_t* source, uint64_t count) override;
  // Pads with zero bytes through WriteByte, so a subclass sees them too.
  void PadToAlignment(uint8_t alignment) override;

 private:
  std::vector<uint8_t>* buffer_;
};

// Appends to the caller's vector like ByteBufferStreamWriter, but gathers
// small writes in a buffer of its own first and cannot be overridden, so the
// codec writes through it without virtual calls: what a message codec
// encodes into. The bytes reach the vector by Flush, at the latest when the
// writer is destroyed.
class VectorStreamWriter final : public ByteStreamWriter {
 public:
  // How many bytes the writer will probably be given in all.
  using SizeGuess = uint64_t (*)(const void* context);

  explicit VectorStreamWriter(std::vector<uint8_t>* buffer) : buffer_(buffer) {
    is_vector_writer_ = true;
  }
  // `size_guess` is asked once, when bytes first have to leave the gathering
  // buffer before Flush, and the vector is reserved for that many more: output
  // that fits the gathering buffer, with room to spare for the few bytes a
  // claim may ask beyond what it writes, reaches the vector in one allocation
  // of its exact size, without the guess being made.
  VectorStreamWriter(std::vector<uint8_t>* buffer, SizeGuess size_guess,
                     const void* context)
      : VectorStreamWriter(buffer) {
    size_guess_ = size_guess;
    size_guess_context_ = context;
  }
  ~VectorStreamWriter() override { Flush(); }
  VectorStreamWriter(const VectorStreamWriter&) = delete;
  VectorStreamWriter& operator=(const VectorStreamWriter&) = delete;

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

inline ByteBufferStreamReader* ByteStreamReader::buffer_reader() {
  return is_buffer_reader_ ? static_cast<ByteBufferStreamReader*>(this)
                           : nullptr;
}

inline VectorStreamWriter* ByteStreamWriter::vector_writer() {
  return is_vector_writer_ ? static_cast<VectorStreamWriter*>(this) : nullptr;
}

}  // namespace flutter
