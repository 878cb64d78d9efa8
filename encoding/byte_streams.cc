/*
 * Implements the standard-error reports for failed reads and unknown type bytes, capped per
 * message on each thread, and the writer's appends and zero padding onto the caller's vector. Both
 * report functions share one thread-local state that InvalidReadReportScope opens and closes, so
 * each thread's decoding is counted apart.
 */
#include "encoding/byte_streams.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/whole_line.h"

namespace flutter {

namespace {

// scopes is the nesting depth; the two counters count reports since the outermost scope opened.
struct ReportState {
  int scopes = 0;
  int invalid_reads = 0;
  int unknown_types = 0;
};
thread_local ReportState report_state;

// Whether to write a report of a kind counted by `reports`: outside a scope
// always; within one the first kMaxInvalidReadReports, after which
// `summary` is written once instead.
bool MayReport(int* reports, const char* summary) {
  if (report_state.scopes == 0) {
    return true;
  }
  if (*reports > kMaxInvalidReadReports) {
    return false;
  }
  // With the cap at 16, calls seeing 0 to 15 return true; the seventeenth sees 16, writes the
  // summary once and leaves the count at 17, so every later call stops at the check above.
  if ((*reports)++ == kMaxInvalidReadReports) {
    vellmaris::WriteWholeLine(stderr, summary);
    return false;
  }
  return true;
}

}  // namespace

void ReportInvalidRead() {
  if (MayReport(&report_state.invalid_reads,
                "Further invalid reads in this message not reported")) {
    vellmaris::WriteWholeLine(stderr,
                              "Invalid read in StandardCodecByteStreamReader");
  }
}

void ReportUnknownType(uint8_t type) {
  if (MayReport(&report_state.unknown_types,
                "Further unknown types in this message not reported")) {
    vellmaris::WriteWholeLine(
        stderr, "Unknown type in StandardCodecSerializer::ReadValueOfType: " +
                    std::to_string(static_cast<int>(type)));
  }
}

InvalidReadReportScope::InvalidReadReportScope() {
  // Only the outermost scope resets the counts, so nested scopes share one message's budget.
  if (report_state.scopes++ == 0) {
    report_state.invalid_reads = 0;
    report_state.unknown_types = 0;
  }
}

InvalidReadReportScope::~InvalidReadReportScope() { --report_state.scopes; }

void ByteBufferStreamWriter::WriteByte(uint8_t byte) {
  buffer_->push_back(byte);
}

void ByteBufferStreamWriter::WriteBytes(const uint8_t* source, uint64_t count) {
  // With count 0 the source pointer is never used.
  if (count > 0) {
    buffer_->insert(buffer_->end(), source, source + count);
  }
}

void ByteBufferStreamWriter::PadToAlignment(uint8_t alignment) {
  const uint64_t remainder = buffer_->size() % alignment;
  if (remainder == 0) {
    return;
  }
  // Example: 5 bytes aligned to 4 leave remainder 1, so i runs from 1 to 3 and writes 3 zero
  // bytes.
  for (uint64_t i = remainder; i < alignment; ++i) {
    WriteByte(0);
  }
}

}  // namespace flutter
