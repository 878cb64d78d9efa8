#include "base/command_line.h"

#include "base/win32.h"

#include <shellapi.h>

#include <memory>

#include "base/text.h"

std::string WideToUtf8(const wchar_t* text) {
  // An argument that is not well-formed UTF-16 reaches the application as an
  // empty text rather than with replacement characters.
  return text == nullptr ? std::string()
                         : firebase::NativeToUtf8(
                               text, nullptr, firebase::IllFormedText::kReject);
}

std::vector<std::string> CollectCommandLineArguments() {
  int count = 0;
  struct LocalFreer {
    void operator()(wchar_t** arguments) const { LocalFree(arguments); }
  };
  const std::unique_ptr<wchar_t*, LocalFreer> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) {
    return {};
  }
  std::vector<std::string> utf8_arguments;
  // The program name at index 0 is not the application's.
  for (int i = 1; i < count; ++i) {
    utf8_arguments.push_back(WideToUtf8(arguments.get()[i]));
  }
  return utf8_arguments;
}
