// launcher [--report-exit] [--end-main-thread-after=<ms>] <program>
//          [arguments...]
//
// Starts <program> with CreateProcessW and a command line built from the
// arguments, waits for it and exits with its exit code. With --report-exit
// it also writes "exit <code in hex> <UTC time of the exit in milliseconds
// since 1970>" on standard error: Wine passes on only the low byte of an
// exit code, and the time shows how long a crash took to end. With
// --end-main-thread-after it ends the program's main thread that many
// milliseconds after the start (exit code 0xDEAD), as the system ends a
// thread that no handler sees dying. An argument
// "<U+D800>" stands for a lone high surrogate, which no shell can pass on:
// the test of the host's argument handling needs one.
#include "base/win32.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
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
  int program = 1;
  bool report_exit = false;
  DWORD end_main_thread_after_ms = INFINITE;
  const std::wstring kEndMainThread = L"--end-main-thread-after=";
  for (; arguments != nullptr && program < count; ++program) {
    const std::wstring argument = arguments[program];
    if (argument == L"--report-exit") {
      report_exit = true;
    } else if (argument.rfind(kEndMainThread, 0) == 0) {
      end_main_thread_after_ms = static_cast<DWORD>(
          std::wcstoul(argument.c_str() + kEndMainThread.size(), nullptr, 10));
    } else {
      break;
    }
  }
  if (arguments == nullptr || count <= program) {
    return 2;
  }
  std::wstring command_line = Quoted(arguments[program]);
  for (int i = program + 1; i < count; ++i) {
    std::wstring argument = arguments[i];
    if (argument == L"<U+D800>") {
      argument = std::wstring(1, static_cast<wchar_t>(0xD800));
    }
    command_line += L" " + Quoted(argument);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(arguments[program], command_line.data(), nullptr, nullptr,
                      TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return 3;
  }
  LocalFree(arguments);
  if (WaitForSingleObject(process.hProcess, end_main_thread_after_ms) ==
      WAIT_TIMEOUT) {
    constexpr DWORD kEndedThread = 0xDEAD;
    TerminateThread(process.hThread, kEndedThread);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  if (report_exit) {
    FILETIME exit_time = {};
    GetSystemTimeAsFileTime(&exit_time);
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(exit_time.dwHighDateTime) << 32) |
        exit_time.dwLowDateTime;
    constexpr ULONGLONG kTicksTo1970 = 116444736000000000ULL;
    std::fprintf(stderr, "exit %08lX %llu\n", exit_code,
                 (ticks - kTicksTo1970) / 10000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exit_code);
}
