#include "encoding/byte_streams.h"

#include <cstdio>
#include <cstring>

#include "common/whole_line.h"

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
      vellmaris::WriteWholeLine(
          stderr, "Further invalid reads in this message not reported");
      return;
    }
  }
  vellmaris::WriteWholeLine(stderr,
                            "Invalid read in StandardCodecByteStreamReader");
}

InvalidReadReportScope::InvalidReadReportScope() {
  if (report_state.scopes++ == 0) {
    report_state.reports = 0;
  }
}

InvalidReadReportScope::~InvalidReadReportScope() { --report_state.scopes; }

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
