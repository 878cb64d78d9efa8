#include "encoding/byte_streams.h"

#include <cstring>
#include <iostream>

namespace flutter {

namespace {

struct ReportState {
  int scopes = 0;
  int reports = 0;
};
thread_local ReportState report_state;

}  // namespace

void ReportInvalidRead() {
  if (report_state.scopes > 0) {
    if (report_state.reports > kMaxInvalidReadReports) {
      return;
    }
    if (report_state.reports++ == kMaxInvalidReadReports) {
      std::cerr << "Further invalid reads in this message not reported"
                << std::endl;
      return;
    }
  }
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
}

InvalidReadReportScope::InvalidReadReportScope() {
  if (report_state.scopes++ == 0) {
    report_state.reports = 0;
  }
}

InvalidReadReportScope::~InvalidReadReportScope() { --report_state.scopes; }

uint8_t ByteBufferStreamReader::ReadByte() {
  if (position_ >= size_) {
    ReportInvalidRead();
    return 0;
  }
  return bytes_[position_++];
}

void ByteBufferStreamReader::ReadBytes(uint8_t* destination, uint64_t count) {
  // Written so that neither side can overflow: position_ may lie past size_.
  if (position_ > size_ || count > size_ - position_) {
    ReportInvalidRead();
    return;
  }
  if (count > 0) {
    std::memcpy(destination, bytes_ + position_, count);
  }
  position_ += count;
}

void ByteBufferStreamReader::SkipToAlignment(uint8_t alignment) {
  const uint64_t remainder = position_ % alignment;
  if (remainder != 0) {
    position_ += alignment - remainder;
  }
}

void ByteBufferStreamWriter::WriteByte(uint8_t byte) {
  buffer_->push_back(byte);
}

void ByteBufferStreamWriter::WriteBytes(const uint8_t* source, uint64_t count) {
  if (count > 0) {
    buffer_->insert(buffer_->end(), source, source + count);
  }
}

void ByteBufferStreamWriter::PadToAlignment(uint8_t alignment) {
  const uint64_t remainder = buffer_->size() % alignment;
  if (remainder == 0) {
    return;
  }
  for (uint64_t i = remainder; i < alignment; ++i) {
    WriteByte(0);
  }
}

}  // namespace flutter
