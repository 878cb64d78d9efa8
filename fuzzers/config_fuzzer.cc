// Fuzz target: any bytes as the text of a desktop configuration file. No
// content may end the process, and no log line may quote the file: a run of
// 16 letters and digits from the text (the shape of a key) must not appear
// in any message.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "firebase_app/desktop_config.h"
#include "firebase_app/log.h"

namespace {

constexpr size_t kTokenLength = 16;

std::vector<std::string>& LoggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Every run of kTokenLength letters and digits in `text`.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t run = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    run = std::isalnum(static_cast<unsigned char>(text[at])) ? run + 1 : 0;
    if (run >= kTokenLength) {
      tokens.push_back(text.substr(at + 1 - kTokenLength, kTokenLength));
    }
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool captured = [] {
    firebase::SetLogSink([](firebase::LogLevel, const char* text,
                            void*) { LoggedLines().emplace_back(text); },
                         nullptr);
    return true;
  }();
  static_cast<void>(captured);

  // The file reader hands the parser a NUL-terminated text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  LoggedLines().clear();
  firebase::AppOptions options;
  firebase::ParseConfig(text.c_str(), options);

  // The fixed wording has a run of this length of its own.
  static const std::string kFixedRun = "CreateFromJsonConfig";
  for (const std::string& token : Tokens(text.c_str())) {
    if (kFixedRun.find(token) != std::string::npos) {
      continue;
    }
    for (const std::string& line : LoggedLines()) {
      if (line.find(token) != std::string::npos) {
        const std::string report =
            "config_fuzzer: a log line quotes the file: " + line + "\n";
        std::fputs(report.c_str(), stderr);
        std::abort();
      }
    }
  }
  return 0;
}
