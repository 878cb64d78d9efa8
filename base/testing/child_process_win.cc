#include "base/testing/child_process.h"

#include "base/win32.h"

#include "base/program_path.h"
#include "base/text.h"

namespace vellmaris::testing {
namespace {

// Exit code of a killed child, kept apart from any code the program returns.
constexpr UINT kKilledExitCode = 0xDEAD;

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  firebase::NativePath program;
  if (!firebase::platform::ProgramPath(&program).ok()) {
    return;
  }
  // The arguments are plain words; only the program path may hold spaces.
  std::wstring command_line = L"\"" + program + L"\"";
  for (const std::string& argument : arguments) {
    command_line += L" " + firebase::Utf8ToNative(argument);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                     FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    handle_ = reinterpret_cast<intptr_t>(process.hProcess);
  }
}

void ChildProcess::Kill() {
  if (started()) {
    TerminateProcess(Handle(handle_), kKilledExitCode);
  }
}

int ChildProcess::Wait() {
  if (!started()) {
    return -1;
  }
  WaitForSingleObject(Handle(handle_), INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(Handle(handle_), &code) != 0;
  CloseHandle(Handle(handle_));
  handle_ = kNone;
  return known && code != kKilledExitCode ? static_cast<int>(code) : -1;
}

}  // namespace vellmaris::testing
