#include "base/whole_line.h"

#include <string>

namespace vellmaris {

void WriteWholeLine(std::FILE* stream, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream);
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
