// Byte streams under the codec: a reader over one incoming message that never
// fails hard, and a writer that appends to one outgoing message. Alignment is
// counted from the first byte of the message, not from memory addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace flutter {

class ByteStreamReader {
 public:
  virtual ~ByteStreamReader() = default;
  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* destination, uint64_t count) = 0;
  virtual void SkipToAlignment(uint8_t alignment) = 0;
  // How many bytes a read could still deliver; the codec uses it to refuse
  // lengths that the message cannot hold before it allocates for them.
  virtual uint64_t RemainingBytes() const = 0;
};

class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;
  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* source, uint64_t count) = 0;
  virtual void PadToAlignment(uint8_t alignment) = 0;
};

// Writes the line every failed read reports on standard error. Within an
// InvalidReadReportScope only the first kMaxInvalidReadReports are written,
// then one line saying that the rest of the message's are not.
void ReportInvalidRead();
// Writes the line an unknown type byte reports, capped in the same way and
// counted apart from the failed reads.
void ReportUnknownType(uint8_t type);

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
      : bytes_(bytes), size_(size) {}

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

  // The vector written to.
  std::vector<uint8_t>* buffer() const { return buffer_; }

 private:
  std::vector<uint8_t>* buffer_;
};

}  // namespace flutter
