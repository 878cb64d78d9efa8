#include "benchmarks/startup.h"

#include "base/win32.h"

#include <psapi.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/program_path.h"
#include "base/scoped_handle.h"

namespace vellmaris_bench {
namespace {

// This program's folder: the bare window and the start-up scenario lie
// beside it, the bundle in ..\bundle.
std::wstring OwnFolder() {
  firebase::NativePath program;
  if (!firebase::platform::ProgramPath(&program).ok()) {
    return std::wstring();
  }
  return firebase::platform::FolderOf(program) + L"\\";
}

// With `stay_open` the program keeps its window until it is closed.
std::wstring CommandLineFor(StartupTarget target, bool stay_open) {
  const std::wstring folder = OwnFolder();
  if (target == StartupTarget::kBareWindow) {
    return L"\"" + folder + L"bare_window.exe\"" +
           (stay_open ? L" --stay-open" : L"");
  }
  return L"\"" + folder + L"..\\bundle\\vellmaris.exe\" \"--scenario=" +
         folder + L"startup.scenario\"" +
         (stay_open ? L"" : L" --exit-when-done");
}

// Ends the process if it is still running `deadline` from now, so that a
// program that never shows its window, or ignores being closed, cannot hold
// the table up for ever.
class Watchdog {
 public:
  Watchdog(HANDLE process, std::chrono::milliseconds deadline)
      : process_(process) {
    RegisterWaitForSingleObject(&wait_, process_, EndIfStillRunning, process_,
                                static_cast<ULONG>(deadline.count()),
                                WT_EXECUTEONLYONCE);
  }
  ~Watchdog() {
    if (wait_ != nullptr) {
      // Waits for a callback in progress, which uses the process handle.
      UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    }
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static void CALLBACK EndIfStillRunning(void* process, BOOLEAN timed_out) {
    if (timed_out) {
      TerminateProcess(static_cast<HANDLE>(process), 1);
    }
  }

  HANDLE process_;
  HANDLE wait_ = nullptr;
};

// Starts the program with its standard output on a pipe and calls
// `on_first_frame` when its "window" line arrives. Returns the milliseconds
// from CreateProcess to that line, 0 when it never came; waits for the
// program to end, at most a minute, before returning.
double Launch(
    std::wstring command_line,
    const std::function<void(const PROCESS_INFORMATION&)>& on_first_frame) {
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

  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return 0;
  }
  firebase::platform::ScopedHandle process_handle(process.hProcess);
  firebase::platform::ScopedHandle thread_handle(process.hThread);
  const Watchdog watchdog(process_handle.get(), std::chrono::minutes(1));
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
        if (on_first_frame) {
          on_first_frame(process);
        }
      }
      line.clear();
    }
  }
  WaitForSingleObject(process_handle.get(), INFINITE);
  return elapsed_ms;
}

struct WindowsOf {
  DWORD process_id = 0;
  int closed = 0;
};

BOOL CALLBACK CloseIfOwnedBy(HWND window, LPARAM windows_of) {
  auto* wanted = reinterpret_cast<WindowsOf*>(windows_of);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == wanted->process_id && IsWindowVisible(window) &&
      PostMessageW(window, WM_CLOSE, 0, 0)) {
    ++wanted->closed;
  }
  return TRUE;
}

// Closes the process's windows as a user would; ends the process when it
// has none to close.
void Close(const PROCESS_INFORMATION& process) {
  WindowsOf windows_of{process.dwProcessId, 0};
  EnumWindows(CloseIfOwnedBy, reinterpret_cast<LPARAM>(&windows_of));
  if (windows_of.closed == 0) {
    TerminateProcess(process.hProcess, 1);
  }
}

}  // namespace

bool StartupMeasurable() { return true; }

double LaunchToFirstFrame(StartupTarget target) {
  return Launch(CommandLineFor(target, /*stay_open=*/false), nullptr);
}

uint64_t PrivateBytesAtFirstFrame(StartupTarget target) {
  uint64_t private_bytes = 0;
  Launch(CommandLineFor(target, /*stay_open=*/true),
         [&private_bytes](const PROCESS_INFORMATION& process) {
           // The commit charge: Windows gives it as PrivateUsage too, but
           // Wine fills only this field for another process.
           PROCESS_MEMORY_COUNTERS counters = {};
           counters.cb = sizeof(counters);
           if (GetProcessMemoryInfo(process.hProcess, &counters,
                                    sizeof(counters))) {
             private_bytes = counters.PagefileUsage;
           }
           Close(process);
         });
  return private_bytes;
}

}  // namespace vellmaris_bench
