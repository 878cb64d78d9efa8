#include "shell/crash_capture.h"

#include "base/win32.h"

#include <dbghelp.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/no_destructor.h"
#include "base/scoped_handle.h"
#include "firebase_app/log.h"

namespace vellmaris {
namespace {

using firebase::platform::ScopedHandle;

constexpr wchar_t kProductFolder[] = L"vellmaris";
constexpr wchar_t kCrashFolder[] = L"Crashes";
constexpr size_t kKeptCrashes = 5;
// A crashing thread waits this long for its dump, then ends the process
// anyway: a dump that cannot be written must not become a hang.
constexpr DWORD kDumpTimeoutMs = 10000;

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

enum class Kind {
  kException,
  kAbort,
  kTerminate,
  kInvalidParameter,
  kPureVirtual
};

struct Request {
  Kind kind = Kind::kException;
  EXCEPTION_POINTERS* exception = nullptr;
  DWORD thread_id = 0;
  DWORD exit_code = 0;
  FILETIME time = {};
};

using WriteDumpFunction = decltype(&MiniDumpWriteDump);

// An export of `module` as a function of type `Function`; null when absent.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Made at install time, so that a crashing thread only fills `request` and
// signals: no allocation, little stack.
struct Capture {
  std::wstring folder;  // empty when the per-user folder is unknown
  ScopedHandle requested;
  ScopedHandle done;
  WriteDumpFunction write_dump = nullptr;
  // The thread whose crash is being captured; 0 before the first crash.
  volatile LONG owner = 0;
  Request request;
};

Capture& State() {
  static NoDestructor<Capture> capture;
  return *capture;
}

const char* KindName(const Request& request) {
  switch (request.kind) {
    case Kind::kAbort:
      return "abort";
    case Kind::kTerminate:
      return "terminate";
    case Kind::kInvalidParameter:
      return "invalid-parameter";
    case Kind::kPureVirtual:
      return "pure-virtual";
    case Kind::kException:
      break;
  }
  switch (request.exception->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access-violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal-instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "divide-by-zero";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack-overflow";
    case kInvalidCRuntimeParameter:
      return "invalid-parameter";
    default:
      return "exception";
  }
}

// "crash-20261217-032006-123-1234": sorts by time, unique per process.
std::wstring BaseName(const Request& request) {
  SYSTEMTIME utc = {};
  FileTimeToSystemTime(&request.time, &utc);
  wchar_t name[64];
  swprintf(name, 64, L"crash-%04u%02u%02u-%02u%02u%02u-%03u-%lu", utc.wYear,
           utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
           utc.wMilliseconds, GetCurrentProcessId());
  return name;
}

bool WriteFileText(const std::wstring& path, const std::string& text) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                   &written, nullptr) &&
         written == text.size();
}

// Returns the Windows error of a dump that was not written, 0 when it was.
DWORD WriteDump(const Capture& capture, const std::wstring& path) {
  if (capture.write_dump == nullptr) {
    return ERROR_PROC_NOT_FOUND;
  }
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return GetLastError();
  }
  MINIDUMP_EXCEPTION_INFORMATION exception = {};
  exception.ThreadId = capture.request.thread_id;
  exception.ExceptionPointers = capture.request.exception;
  exception.ClientPointers = FALSE;
  // Threads with their stacks, and modules; no heap memory.
  const auto type = static_cast<MINIDUMP_TYPE>(
      MiniDumpNormal | MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
  if (!capture.write_dump(GetCurrentProcess(), GetCurrentProcessId(),
                          file.get(), type, &exception, nullptr, nullptr)) {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_WRITE_FAULT;
  }
  return 0;
}

std::string Report(const Request& request, const std::wstring& dump_name,
                   DWORD dump_error) {
  SYSTEMTIME utc = {};
  FileTimeToSystemTime(&request.time, &utc);
  const EXCEPTION_RECORD* record = request.exception->ExceptionRecord;
  const auto address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  std::string module = "unknown";
  uintptr_t offset = address;
  HMODULE handle = nullptr;
  // A null address would name the executable.
  if (address != 0 &&
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(record->ExceptionAddress),
                         &handle)) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(handle, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      const wchar_t* name = wcsrchr(path, L'\\');
      module = WideToUtf8(name != nullptr ? name + 1 : path);
    }
    offset = address - reinterpret_cast<uintptr_t>(handle);
  }
  char text[512];
  snprintf(text, sizeof(text),
           "time: %04u-%02u-%02uT%02u:%02u:%02u.%03uZ\n"
           "version: %s\n"
           "kind: %s\n"
           "code: 0x%08lX\n"
           "module: %s\n"
           "offset: 0x%llX\n"
           "thread: %lu\n",
           utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
           utc.wMilliseconds, VELLMARIS_VERSION_TEXT, KindName(request),
           record->ExceptionCode, module.c_str(),
           static_cast<unsigned long long>(offset), request.thread_id);
  std::string report = text;
  if (dump_error == 0) {
    report += "dump: " + WideToUtf8(dump_name.c_str()) + "\n";
  } else {
    report += "dump: none (error " + std::to_string(dump_error) + ")\n";
  }
  return report;
}

// The crashes with a file matching crash-*<suffix> in the folder, by base
// name (the file name without its extension), oldest first.
std::vector<std::wstring> CrashesIn(const std::wstring& folder,
                                    const wchar_t* suffix) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = folder + L"\\crash-*" + suffix;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    names.push_back(name.substr(0, name.rfind(L'.')));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void RemoveOldCrashes(const std::wstring& folder) {
  std::vector<std::wstring> crashes = CrashesIn(folder, L".*");
  if (crashes.size() <= kKeptCrashes) {
    return;
  }
  crashes.resize(crashes.size() - kKeptCrashes);
  for (const std::wstring& crash : crashes) {
    for (const wchar_t* extension : {L".dmp", L".txt", L".new"}) {
      DeleteFileW((folder + L"\\" + crash + extension).c_str());
    }
  }
}

void WriteCrash(const Capture& capture) {
  if (capture.folder.empty()) {
    return;
  }
  // Created only now; an existing folder is fine, any other failure shows
  // when the files cannot be created.
  CreateDirectoryW(
      capture.folder.substr(0, capture.folder.rfind(L'\\')).c_str(), nullptr);
  CreateDirectoryW(capture.folder.c_str(), nullptr);
  const std::wstring base = BaseName(capture.request);
  const std::wstring path = capture.folder + L"\\" + base;
  const DWORD dump_error = WriteDump(capture, path + L".dmp");
  if (!WriteFileText(path + L".txt",
                     Report(capture.request, base + L".dmp", dump_error))) {
    return;
  }
  // Marks the report as not yet mentioned by a later start.
  WriteFileText(path + L".new", std::string());
  RemoveOldCrashes(capture.folder);
}

// Loads dbghelp and registers this process with it without loading any
// module's symbols: Wine's dump writer otherwise does it at crash time,
// reading every module's debug information first. Done at installation,
// not at crash time, when the crashing thread may hold the loader lock.
// DBGHELP_NOLIVE keeps Wine's dbghelp from also reading every Unix library
// of the process, tens of milliseconds of start-up. The environment is the
// process's: the variable is set only for the call, which installation
// makes before the shell starts any thread or child process, so that none
// sees it. Windows' dbghelp ignores it.
void PrepareDumpWriter(Capture* capture) {
  const HMODULE dbghelp =
      LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dbghelp == nullptr) {
    return;
  }
  capture->write_dump = Export<WriteDumpFunction>(dbghelp, "MiniDumpWriteDump");
  using SymInitialize = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);
  const auto initialize = Export<SymInitialize>(dbghelp, "SymInitializeW");
  if (initialize == nullptr) {
    return;
  }
  constexpr wchar_t kNoLiveTarget[] = L"DBGHELP_NOLIVE";
  const bool set_before =
      GetEnvironmentVariableW(kNoLiveTarget, nullptr, 0) != 0;
  if (!set_before) {
    SetEnvironmentVariableW(kNoLiveTarget, L"1");
  }
  initialize(GetCurrentProcess(), nullptr, FALSE);
  if (!set_before) {
    SetEnvironmentVariableW(kNoLiveTarget, nullptr);
  }
}

// Under Wine a new thread's whole stack (a mebibyte for the 256 KiB asked
// for here) is resident and written to by the time the thread runs. This
// thread then only waits: the committed pages below its frame go back to the
// system and come back, zeroed or as they were, when a crash needs them.
// Under Windows only the few pages used so far are committed.
void ReleaseStackBelowThisFrame() {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const uintptr_t page = system.dwPageSize;
  // The calls below run under this frame: 16 KiB of margin is far more
  // than they use.
  constexpr uintptr_t kMargin = 16 * 1024;
  volatile char here = 0;
  const uintptr_t end =
      (reinterpret_cast<uintptr_t>(&here) - kMargin) & ~(page - 1);
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  MEMORY_BASIC_INFORMATION region = {};
  for (uintptr_t at = low; at < end;) {
    if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof(region)) ==
        0) {
      return;
    }
    const uintptr_t next = std::min<uintptr_t>(at + region.RegionSize, end);
    if (region.State == MEM_COMMIT && region.Protect == PAGE_READWRITE) {
      VirtualAlloc(reinterpret_cast<void*>(at), next - at, MEM_RESET,
                   PAGE_READWRITE);
    }
    at = next;
  }
}

DWORD WINAPI CaptureThread(void*) {
  Capture& capture = State();
  ReleaseStackBelowThisFrame();
  WaitForSingleObject(capture.requested.get(), INFINITE);
  WriteCrash(capture);
  SetEvent(capture.done.get());
  return 0;
}

// Hands the crash to the capture thread, waits a bounded time for the dump
// and ends the process with `exit_code`.
[[noreturn]] void CaptureAndExit(Kind kind, EXCEPTION_POINTERS* exception,
                                 DWORD exit_code) {
  Capture& capture = State();
  const DWORD thread_id = GetCurrentThreadId();
  const LONG owner = InterlockedCompareExchange(
      &capture.owner, static_cast<LONG>(thread_id), 0);
  if (owner != 0) {
    // A second crash: on another thread it lets the first one finish; on the
    // same thread (a fault while handing over the first) it ends the process
    // at once, with the first one's code.
    if (static_cast<DWORD>(owner) != thread_id) {
      WaitForSingleObject(capture.done.get(), kDumpTimeoutMs);
    }
    TerminateProcess(GetCurrentProcess(), capture.request.exit_code);
    ExitProcess(capture.request.exit_code);
  }
  Request& request = capture.request;
  request.kind = kind;
  request.exception = exception;
  request.thread_id = thread_id;
  request.exit_code = exit_code;
  GetSystemTimeAsFileTime(&request.time);
  SetEvent(capture.requested.get());
  WaitForSingleObject(capture.done.get(), kDumpTimeoutMs);
  TerminateProcess(GetCurrentProcess(), exit_code);
  ExitProcess(exit_code);
}

// For crashes that raise no exception: record and context are taken here, so
// the crashing thread's stack in the dump leads back through the handler to
// where the crash began.
[[noreturn]] void CaptureHereAndExit(Kind kind, DWORD code, DWORD exit_code) {
  CONTEXT context = {};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = code;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
  EXCEPTION_POINTERS pointers = {&record, &context};
  CaptureAndExit(kind, &pointers, exit_code);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode == kCppThrow &&
      (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    // A C++ exception nothing catches, on a thread the C runtime did not
    // start (on its own threads the runtime hands it back to the thrower's
    // std::terminate first): the thrower would call std::terminate and
    // abort(). The dump is taken here, where the throw's stack still exists.
    CaptureAndExit(Kind::kTerminate, exception, kAbortExitCode);
  }
  CaptureAndExit(Kind::kException, exception, record->ExceptionCode);
}

void OnAbortSignal(int) {
  CaptureHereAndExit(Kind::kAbort, kFatalAppExit, kAbortExitCode);
}

void OnTerminate() {
  CaptureHereAndExit(Kind::kTerminate, kFatalAppExit, kAbortExitCode);
}

void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*,
                                unsigned, uintptr_t) {
  CaptureHereAndExit(Kind::kInvalidParameter, kInvalidCRuntimeParameter,
                     kInvalidCRuntimeParameter);
}

void __cdecl OnPureVirtualCall() {
  CaptureHereAndExit(Kind::kPureVirtual, kFatalAppExit, kPureVirtualExitCode);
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

struct CoTaskMemFreer {
  void operator()(wchar_t* memory) const { CoTaskMemFree(memory); }
};

// <local application data>\vellmaris\Crashes; empty when unknown.
std::wstring CrashFolder() {
  wchar_t* raw_folder = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw_folder);
  const std::unique_ptr<wchar_t, CoTaskMemFreer> folder(raw_folder);
  if (FAILED(result) || folder == nullptr || *folder == L'\0') {
    return std::wstring();
  }
  return std::wstring(folder.get()) + L"\\" + kProductFolder + L"\\" +
         kCrashFolder;
}

}  // namespace

bool InstallCrashCapture() {
  Capture& capture = State();
  capture.folder = CrashFolder();
  capture.requested.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  capture.done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!capture.requested || !capture.done) {
    return false;
  }
  PrepareDumpWriter(&capture);
  // Its own stack, so that a crash on an exhausted or smashed one is still
  // written.
  constexpr SIZE_T kCaptureStack = 256 * 1024;
  ScopedHandle thread(CreateThread(nullptr, kCaptureStack, CaptureThread,
                                   nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                   nullptr));
  if (!thread) {
    return false;
  }
  // Room for the handler after this thread's stack overflows.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::set_terminate(OnTerminate);
  InstallRuntimeHandlers();
  return true;
}

void MentionPreviousCrashes() {
  const std::wstring& folder = State().folder;
  if (folder.empty()) {
    return;
  }
  for (const std::wstring& crash : CrashesIn(folder, L".new")) {
    const std::wstring report = folder + L"\\" + crash + L".txt";
    firebase::LogWarning("The previous run ended in a crash: %s",
                         WideToUtf8(report.c_str()).c_str());
    DeleteFileW((folder + L"\\" + crash + L".new").c_str());
  }
}

}  // namespace vellmaris
