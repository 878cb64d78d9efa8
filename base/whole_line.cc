#include "base/whole_line.h"

#include "base/internal/stream_lock.h"

namespace vellmaris {
namespace {

// A line up to this long with its line feed (every log line) is copied
// onto the stack and written in one call; a longer one is written in pieces
// under the stream's lock, which keeps the process's other writers out from
// between them.
constexpr size_t kOneCallLine = 1024;

}  // namespace

void WriteWholeLine(std::FILE* stream, std::string_view text) {
  if (text.size() < kOneCallLine) {
    char line[kOneCallLine];
    text.copy(line, text.size());
    line[text.size()] = '\n';
    std::fwrite(line, 1, text.size() + 1, stream);
  } else {
    internal::StreamLock lock(stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
  }
  std::fflush(stream);
}

void WriteWholeLines(std::FILE* stream, std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    WriteWholeLine(stream, text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

}  // namespace vellmaris
