#include "benchmarks/startup.h"

#include "common/win32.h"

#include <chrono>
#include <string>

#include "firebase_app/platform/scoped_handle.h"

namespace vellmaris_bench {
namespace {

// This program's folder: the bare window and the start-up scenario lie
// beside it, the bundle in ..\bundle.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring CommandLineFor(StartupTarget target) {
  const std::wstring folder = OwnFolder();
  if (target == StartupTarget::kBareWindow) {
    return L"\"" + folder + L"bare_window.exe\"";
  }
  return L"\"" + folder + L"..\\bundle\\vellmaris.exe\" \"--scenario=" +
         folder + L"startup.scenario\" --exit-when-done";
}

}  // namespace

bool StartupMeasurable() { return true; }

double LaunchToFirstFrame(StartupTarget target) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    return 0;
  }
  firebase::platform::ScopedHandle reader(read_end);
  firebase::platform::ScopedHandle writer(write_end);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  firebase::platform::ScopedHandle null_device(CreateFileW(
      L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
      &inheritable, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.get();
  startup.hStdOutput = writer.get();
  startup.hStdError = null_device.get();
  PROCESS_INFORMATION process = {};
  std::wstring command_line = CommandLineFor(target);

  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return 0;
  }
  firebase::platform::ScopedHandle process_handle(process.hProcess);
  firebase::platform::ScopedHandle thread_handle(process.hThread);
  // Only the child holds the write end now: the reads end with the child.
  writer.reset();

  double elapsed_ms = 0;
  std::string line;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(reader.get(), buffer, sizeof(buffer), &count, nullptr) &&
         count > 0) {
    if (elapsed_ms > 0) {
      continue;  // drained so that the child never blocks on a full pipe
    }
    for (DWORD i = 0; i < count && elapsed_ms == 0; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (line.rfind("window ", 0) == 0) {
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        elapsed_ms = elapsed.count();
      }
      line.clear();
    }
  }
  WaitForSingleObject(process_handle.get(), INFINITE);
  return elapsed_ms;
}

}  // namespace vellmaris_bench
