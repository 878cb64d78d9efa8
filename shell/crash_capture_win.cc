#include "shell/crash_capture.h"

#include "base/win32.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/app_data_dir.h"
#include "base/file_system.h"
#include "base/plain_file.h"
#include "base/program_path.h"
#include "base/scoped_handle.h"
#include "base/text.h"
#include "crash_handler/crash_block.h"
#include "crash_handler/crash_files.h"
#include "firebase_app/breadcrumbs.h"
#include "firebase_app/log.h"

namespace vellmaris {
namespace {

using crash::CrashBlock;
using crash::CrashSignal;
using crash::HostState;
using firebase::NativePath;
using firebase::platform::ScopedHandle;

constexpr wchar_t kHandlerFile[] = L"vellmaris_crash_handler.exe";
constexpr char kCrashFolder[] = "vellmaris/Crashes";
// A crashing thread waits this long for the handler to end the process
// (the handler bounds its own work well below it), then ends it itself.
constexpr DWORD kHandlerWaitMs = 20000;
// Of that, at most this long for the handler's start when the crash comes
// before it: starting a process allocates from the process heap, which the
// crashing thread may be holding.
constexpr DWORD kHandlerStartWaitMs = 5000;

// Exit codes the C runtime gives without capture: abort() (and so
// std::terminate) ends with 3, a pure virtual call with 255 (_amsg_exit).
constexpr DWORD kAbortExitCode = 3;
constexpr DWORD kPureVirtualExitCode = 255;
// A C++ throw as libgcc raises it. At the unhandled-exception filter it
// means nothing catches it: its thrower would call std::terminate next.
constexpr DWORD kCppThrow = 0x20474343;
constexpr DWORD kInvalidCRuntimeParameter = 0xC0000417;
// The exception code a dump carries when no exception was raised (abort,
// std::terminate, a pure virtual call).
constexpr DWORD kFatalAppExit = 0x40000015;

// The block the handler reads, at a fixed address for the whole run.
CrashBlock block;

// Made before any hook is installed and never closed: the crash path only
// reads them.
struct Capture {
  // Set when the block holds a crash.
  HANDLE wake = nullptr;
  // Set at the normal end; the handler's handle keeps it after the process.
  HANDLE normal_end = nullptr;
  // Set when the handler is to start: at the first frame, or at a crash
  // before it.
  HANDLE start_now = nullptr;
  // Set once the handler's start has succeeded or failed.
  HANDLE start_settled = nullptr;
  // The handler's process while it runs; null before, and after it ended.
  std::atomic<HANDLE> handler{nullptr};
  // The handles the handler inherits.
  HANDLE host_for_handler = nullptr;
  HANDLE main_thread_for_handler = nullptr;
};

Capture capture;

// Waits, bounded, for the handler to end this process. Returns when there
// is no handler (any more) or it took too long.
void AwaitHandler() {
  const DWORD started = GetTickCount();
  WaitForSingleObject(capture.start_settled, kHandlerStartWaitMs);
  if (HANDLE handler = capture.handler.load()) {
    const DWORD waited = GetTickCount() - started;
    WaitForSingleObject(handler,
                        waited < kHandlerWaitMs ? kHandlerWaitMs - waited : 0);
  }
}

// Records the crash in the block, wakes the handler and waits for it to end
// the process; ends it with `exit_code` whatever happened. Allocates
// nothing and takes no lock.
[[noreturn]] void ReportAndExit(CrashSignal signal,
                                EXCEPTION_POINTERS* exception,
                                DWORD exit_code) {
  const DWORD thread_id = GetCurrentThreadId();
  uint32_t owner = 0;
  if (!block.crashing_thread.compare_exchange_strong(owner, thread_id)) {
    // A second crash. On another thread it lets the first one's report end
    // the process; on the same thread (a fault while handing over the
    // first) it ends the process at once.
    if (owner != thread_id) {
      AwaitHandler();
    }
    const DWORD first_code = block.exit_code != 0 ? block.exit_code : exit_code;
    TerminateProcess(GetCurrentProcess(), first_code);
    ExitProcess(first_code);
  }
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  block.signal = static_cast<uint32_t>(signal);
  block.exit_code = exit_code;
  block.exception_pointers = reinterpret_cast<uintptr_t>(exception);
  block.crash_time =
      (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  block.state.store(static_cast<uint32_t>(HostState::kCrashed));
  SetEvent(capture.wake);
  SetEvent(capture.start_now);
  AwaitHandler();
  TerminateProcess(GetCurrentProcess(), exit_code);
  ExitProcess(exit_code);
}

// For crashes that raise no exception: record and context are taken here,
// on this thread's stack, which stays until the process ends; the handler
// walks the stack from here back to where the crash began.
[[noreturn]] void ReportHereAndExit(CrashSignal signal, DWORD code,
                                    DWORD exit_code) {
  CONTEXT context = {};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = code;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): where this code runs
  record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
  EXCEPTION_POINTERS pointers = {&record, &context};
  ReportAndExit(signal, &pointers, exit_code);
}

// Runs before any frame's handler, on what is left of the thread's stack: a
// stack overflow is reported here because under Wine a thread whose stack
// overflows with small frames is ended before any frame-based handler or
// the unhandled-exception filter runs.
LONG CALLBACK OnVectoredException(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    ReportAndExit(CrashSignal::kVectoredHandler, exception,
                  EXCEPTION_STACK_OVERFLOW);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode == kCppThrow &&
      (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    // A C++ exception nothing catches: its thrower would call
    // std::terminate and abort(). Reported here, where the throw's stack
    // still exists, with abort()'s exit code.
    ReportAndExit(CrashSignal::kExceptionFilter, exception, kAbortExitCode);
  }
  ReportAndExit(CrashSignal::kExceptionFilter, exception,
                record->ExceptionCode);
}

void OnAbortSignal(int) {
  ReportHereAndExit(CrashSignal::kAbort, kFatalAppExit, kAbortExitCode);
}

void OnTerminate() {
  ReportHereAndExit(CrashSignal::kTerminate, kFatalAppExit, kAbortExitCode);
}

void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*,
                                unsigned, uintptr_t) {
  ReportHereAndExit(CrashSignal::kInvalidParameter, kInvalidCRuntimeParameter,
                    kInvalidCRuntimeParameter);
}

void __cdecl OnPureVirtualCall() {
  ReportHereAndExit(CrashSignal::kPureVirtual, kFatalAppExit,
                    kPureVirtualExitCode);
}

// An export of `module` as a function of type `Function`; null when absent.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The C runtimes loaded with the executable and its libraries: each keeps
// its own abort signal and handlers. The setters are looked up because
// Wine's msvcrt.dll lacks some that Windows' has.
void InstallRuntimeHandlers() {
  using SignalFunction = void(__cdecl*)(int);
  using SetSignal = SignalFunction(__cdecl*)(int, SignalFunction);
  using InvalidParameterHandler = void(__cdecl*)(
      const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t);
  using SetInvalidParameterHandler =
      InvalidParameterHandler(__cdecl*)(InvalidParameterHandler);
  using PureVirtualHandler = void(__cdecl*)();
  using SetPureVirtualHandler =
      PureVirtualHandler(__cdecl*)(PureVirtualHandler);
  using SetAbortBehavior = unsigned(__cdecl*)(unsigned, unsigned);
  using SetErrorMode = int(__cdecl*)(int);
  constexpr unsigned kAbortMessageAndReport = 0x1 | 0x2;
  constexpr int kErrorsToStandardError = 1;

  for (const wchar_t* name : {L"msvcrt.dll", L"ucrtbase.dll"}) {
    const HMODULE runtime = GetModuleHandleW(name);
    if (runtime == nullptr) {
      continue;
    }
    if (auto set = Export<SetSignal>(runtime, "signal")) {
      set(SIGABRT, OnAbortSignal);
    }
    if (auto set = Export<SetInvalidParameterHandler>(
            runtime, "_set_invalid_parameter_handler")) {
      set(OnInvalidParameter);
    }
    if (auto set =
            Export<SetPureVirtualHandler>(runtime, "_set_purecall_handler")) {
      set(OnPureVirtualCall);
    }
    // abort() of a GUI program otherwise shows a message box first, which
    // nobody may be there to close.
    if (auto set = Export<SetAbortBehavior>(runtime, "_set_abort_behavior")) {
      set(0, kAbortMessageAndReport);
    }
    if (auto set = Export<SetErrorMode>(runtime, "_set_error_mode")) {
      set(kErrorsToStandardError);
    }
  }
}

// The normal end: the handler stays quiet when the main thread and the
// process then end. A crash during the rest of the end is still reported.
void MarkNormalEnd() {
  SetEvent(capture.normal_end);
  // Under Wine a process started while its parent ends can stay half
  // started for good, holding its inherited pipes: a start under way
  // finishes first (and one not yet begun is skipped).
  if (WaitForSingleObject(capture.start_now, 0) == WAIT_OBJECT_0) {
    WaitForSingleObject(capture.start_settled, kHandlerStartWaitMs);
  }
}

std::wstring Hex(uint64_t value) {
  wchar_t text[24];
  swprintf(text, 24, L"%llx", static_cast<unsigned long long>(value));
  return text;
}

// vellmaris_crash_handler.exe beside this executable; empty when unknown.
NativePath HandlerPath() {
  NativePath program;
  if (!firebase::platform::ProgramPath(&program).ok()) {
    return NativePath();
  }
  return firebase::platform::FolderOf(program) + L"\\" + kHandlerFile;
}

// Starts the handler with exactly the four handles it needs inherited and
// no standard handles of ours, so that nobody reading this process's
// output waits for the handler too. Returns its process, or null with the
// reason in `error`.
HANDLE StartHandler(std::string* error) {
  const NativePath path = HandlerPath();
  std::wstring command_line =
      L"\"" + path + L"\" --host=" +
      Hex(reinterpret_cast<uintptr_t>(capture.host_for_handler)) +
      L" --main-thread=" +
      Hex(reinterpret_cast<uintptr_t>(capture.main_thread_for_handler)) +
      L" --wake=" + Hex(reinterpret_cast<uintptr_t>(capture.wake)) +
      L" --normal-end=" + Hex(reinterpret_cast<uintptr_t>(capture.normal_end)) +
      L" --block=" + Hex(reinterpret_cast<uintptr_t>(&block));
  HANDLE inherited[] = {capture.host_for_handler,
                        capture.main_thread_for_handler, capture.wake,
                        capture.normal_end};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    *error = firebase::platform::Status::LastSystemError().ToString();
    return nullptr;
  }
  const bool listed = UpdateProcThreadAttribute(
      attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
      sizeof(inherited), nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process = {};
  const bool started =
      listed &&
      CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
                     nullptr, &startup.StartupInfo, &process);
  if (!started) {
    *error = firebase::platform::Status::LastSystemError().ToString();
  }
  DeleteProcThreadAttributeList(attributes);
  if (!started) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Under Wine a new thread's whole stack (a mebibyte for the 64 KiB asked
// for here) is resident and written to by the time the thread runs. This
// thread mostly waits: the committed pages below its frame go back to the
// system and come back, zeroed, when the handler's start needs them. Under
// Windows only the few pages used so far are committed.
void ReleaseStackBelowThisFrame() {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const uintptr_t page = system.dwPageSize;
  // The calls below run under this frame: 16 KiB of margin is far more
  // than they use.
  constexpr uintptr_t kMargin = uintptr_t{16} * 1024;
  volatile char here = 0;
  const uintptr_t end =
      (reinterpret_cast<uintptr_t>(&here) - kMargin) & ~(page - 1);
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  MEMORY_BASIC_INFORMATION region = {};
  for (uintptr_t at = low; at < end;) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): walking this thread's stack
    void* const address = reinterpret_cast<void*>(at);
    if (VirtualQuery(address, &region, sizeof(region)) == 0) {
      return;
    }
    const uintptr_t next = std::min<uintptr_t>(at + region.RegionSize, end);
    if (region.State == MEM_COMMIT && region.Protect == PAGE_READWRITE) {
      VirtualAlloc(address, next - at, MEM_RESET, PAGE_READWRITE);
    }
    at = next;
  }
}

// The handler's whole life seen from here: started when asked, then
// watched, so that its end while this process runs is said once.
DWORD WINAPI RunHandler(void*) {
  ReleaseStackBelowThisFrame();
  // Also when the main thread ends first, unseen by any hook: the handler
  // then reports that and ends the rest of the process.
  const HANDLE start_when[] = {capture.start_now,
                               capture.main_thread_for_handler};
  WaitForMultipleObjects(2, start_when, FALSE, INFINITE);
  if (WaitForSingleObject(capture.normal_end, 0) == WAIT_OBJECT_0) {
    SetEvent(capture.start_settled);
    return 0;
  }
  std::string error;
  HANDLE handler = StartHandler(&error);
  // Nothing else this process starts is to inherit them.
  for (HANDLE handle :
       {capture.host_for_handler, capture.main_thread_for_handler, capture.wake,
        capture.normal_end}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  capture.handler.store(handler);
  SetEvent(capture.start_settled);
  if (handler == nullptr) {
    firebase::LogWarning(
        "The crash handler could not be started (%s); crashes are not "
        "captured.",
        error.c_str());
    return 0;
  }
  WaitForSingleObject(handler, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(handler, &exit_code);
  capture.handler.store(nullptr);
  // After a crash or the normal end the handler's end means nothing new.
  if (block.state.load() == static_cast<uint32_t>(HostState::kRunning) &&
      WaitForSingleObject(capture.normal_end, 0) == WAIT_TIMEOUT) {
    firebase::LogWarning(
        "The crash handler ended (exit code 0x%08lX); crashes are no longer "
        "captured.",
        exit_code);
  }
  return 0;
}

// A handle of this process's own `source` (a pseudo handle) that a child can
// inherit.
HANDLE InheritableCopy(HANDLE source) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0,
                  TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

NativePath CrashFolderPath() {
  const std::string folder = firebase::AppDataPath(kCrashFolder);
  NativePath path = firebase::Utf8ToNative(folder);
  for (wchar_t& c : path) {
    c = c == L'/' ? L'\\' : c;
  }
  return path;
}

}  // namespace

bool InstallCrashCapture() {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  capture.wake = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  capture.normal_end = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  capture.start_now = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  capture.start_settled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  capture.host_for_handler = InheritableCopy(GetCurrentProcess());
  capture.main_thread_for_handler = InheritableCopy(GetCurrentThread());
  if (capture.wake == nullptr || capture.normal_end == nullptr ||
      capture.start_now == nullptr || capture.start_settled == nullptr ||
      capture.host_for_handler == nullptr ||
      capture.main_thread_for_handler == nullptr) {
    return false;
  }
  block.main_thread = GetCurrentThreadId();
  block.breadcrumbs = reinterpret_cast<uintptr_t>(&firebase::Breadcrumbs());

  AddVectoredExceptionHandler(1, OnVectoredException);
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::set_terminate(OnTerminate);
  InstallRuntimeHandlers();
  atexit(MarkNormalEnd);

  // Starting a process costs tens of milliseconds of this process's time
  // and more of the machine's under Wine: it waits, on a thread of its own,
  // until the first frame is on screen (or a crash comes first).
  constexpr SIZE_T kWatcherStack = SIZE_T{64} * 1024;
  ScopedHandle watcher(CreateThread(nullptr, kWatcherStack, RunHandler, nullptr,
                                    STACK_SIZE_PARAM_IS_A_RESERVATION,
                                    nullptr));
  if (!watcher) {
    SetEvent(capture.start_settled);
    firebase::LogWarning(
        "The crash handler could not be started (%s); crashes are not "
        "captured.",
        firebase::platform::Status::LastSystemError().ToString().c_str());
  }
  return true;
}

void StartCrashHandler() { SetEvent(capture.start_now); }

void MentionPreviousCrashes() {
  const NativePath folder = CrashFolderPath();
  std::vector<NativePath> names;
  if (folder.empty() ||
      !firebase::platform::DefaultFileSystem().List(folder, &names).ok()) {
    return;
  }
  std::vector<std::string> ours;
  for (const NativePath& name : names) {
    std::string text = firebase::NativeToUtf8(name);
    if (crash::ParseCrashFileName(text)) {
      ours.push_back(std::move(text));
    }
  }
  for (const std::string& stem : crash::UnmentionedCrashes(ours)) {
    const NativePath report = firebase::Utf8ToNative(stem + ".txt");
    const NativePath mark = firebase::Utf8ToNative(stem + ".new");
    // A link or a read-only file with our name is not ours to mention.
    if (!firebase::platform::IsPlainFileIn(folder, report) ||
        !firebase::platform::RemovePlainFileIn(folder, mark).ok()) {
      continue;
    }
    NativePath report_path = folder;
    report_path.append(L"\\").append(report);
    firebase::LogWarning("The previous run ended in a crash: %s",
                         firebase::NativeToUtf8(report_path).c_str());
  }
}

}  // namespace vellmaris
