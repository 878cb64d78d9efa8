/*
 * Turns the process's command line into UTF-8 arguments without the program name. An argument that
 * fails to convert stays in the list as an empty string.
 */
#include "shell/command_line.h"

#include "common/win32.h"

#include <shellapi.h>

#include <cwchar>
#include <memory>

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) {
    return std::string();
  }
  const int size_with_terminator = WideCharToMultiByte(
      CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  // With length -1 the size counts the terminator: "ab" gives 3, so length is 2.
  const int length = size_with_terminator - 1;
  if (size_with_terminator == 0 || length == 0) {
    return std::string();
  }
  std::string utf8(static_cast<size_t>(length), '\0');
  // The explicit length keeps the terminator out of the buffer, which holds exactly `length`
  // bytes.
  const int converted = WideCharToMultiByte(
      CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)),
      utf8.data(), length, nullptr, nullptr);
  if (converted == 0) {
    return std::string();
  }
  return utf8;
}

std::vector<std::string> CollectCommandLineArguments() {
  int count = 0;
  struct LocalFreer {
    void operator()(wchar_t** arguments) const { LocalFree(arguments); }
  };
  // The LocalFree deleter releases the array on every return.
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
