// launcher <program> [arguments...]
//
// Starts <program> with CreateProcessW and a command line built from the
// arguments, waits for it and exits with its exit code. An argument
// "<U+D800>" stands for a lone high surrogate, which no shell can pass on:
// the test of the host's argument handling needs one.
#include "common/win32.h"

#include <shellapi.h>

#include <string>

namespace {

std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() &&
      argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (wchar_t c : argument) {
    if (c == L'"') {
      quoted += L'\\';
    }
    quoted += c;
  }
  return quoted + L"\"";
}

}  // namespace

int wmain() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) {
    return 2;
  }
  std::wstring command_line = Quoted(arguments[1]);
  for (int i = 2; i < count; ++i) {
    std::wstring argument = arguments[i];
    if (argument == L"<U+D800>") {
      argument = std::wstring(1, static_cast<wchar_t>(0xD800));
    }
    command_line += L" " + Quoted(argument);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(arguments[1], command_line.data(), nullptr, nullptr, TRUE,
                      0, nullptr, nullptr, &startup, &process)) {
    return 3;
  }
  LocalFree(arguments);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exit_code);
}
