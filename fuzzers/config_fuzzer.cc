// Fuzz target: any bytes as the text of a desktop configuration file. No
// content may end the process.
#include <cstdint>
#include <string>

#include "firebase_app/desktop_config.h"
#include "firebase_app/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = [] {
    firebase::SetLogSink([](firebase::LogLevel, const char*, void*) {},
                         nullptr);
    return true;
  }();
  static_cast<void>(silenced);

  // The file reader hands the parser a NUL-terminated text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  firebase::AppOptions options;
  firebase::ParseConfig(text.c_str(), options);
  return 0;
}
