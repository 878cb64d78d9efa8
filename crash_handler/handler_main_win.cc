// vellmaris_crash_handler.exe: the host starts it at start-up, one per host
// process. It waits for the host to crash, to end without a signal, or to
// end normally. On a crash it reads the host from outside (a corrupt heap, a
// held lock or a dead thread in the host cannot stop it), writes a minidump
// and a report into the per-user crash folder, each under a temporary name
// until it is whole, keeps the five newest crashes, and then ends the host
// with the crash's exit code.
//
//   vellmaris_crash_handler.exe --host=<handle> --main-thread=<handle>
//                               --wake=<handle> --normal-end=<handle>
//                               --block=<address>
//
// The handles (hex) are the host's, inherited: its process, its main
// thread, the event it sets when the block (at the hex address in the
// host) holds a crash, and the one it sets at its normal end.
#include "base/win32.h"

#include <dbghelp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/app_data_dir.h"
#include "base/file_system.h"
#include "base/plain_file.h"
#include "base/scoped_handle.h"
#include "base/text.h"
#include "crash_handler/crash_block.h"
#include "crash_handler/crash_files.h"
#include "crash_handler/remote_process_win.h"
#include "crash_handler/report.h"
#include "firebase_app/breadcrumbs.h"

namespace vellmaris::crash {
namespace {

using firebase::NativePath;
using firebase::platform::DefaultFileSystem;
using firebase::platform::ScopedHandle;
using firebase::platform::Status;

// The dump is the one step whose time depends on the host (its threads and
// stacks); past this the host is ended without it.
constexpr DWORD kDumpBudgetMs = 10000;
constexpr size_t kMostFrames = 64;
constexpr DWORD kCppThrow = 0x20474343;
constexpr DWORD kInvalidCRuntimeParameter = 0xC0000417;

struct Arguments {
  HANDLE host = nullptr;
  HANDLE main_thread = nullptr;
  HANDLE wake = nullptr;
  HANDLE normal_end = nullptr;
  uint64_t block = 0;
};

// The handler's own arguments, which the host writes without spaces or
// quotes. Split here rather than with CommandLineToArgvW: shell32 would
// double what the handler's start costs, at every start of the host.
std::vector<std::string> ArgumentsAfterProgram(std::wstring_view line) {
  // The program's name ends at its closing quote, or at the first blank.
  size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    const size_t quote = line.find(L'"', 1);
    at = quote == std::wstring_view::npos ? line.size() : quote + 1;
  }
  at = std::min(line.size(), line.find_first_of(L" \t", at));
  std::vector<std::string> arguments;
  while (at < line.size()) {
    const size_t begin = line.find_first_not_of(L" \t", at);
    if (begin == std::wstring_view::npos) {
      break;
    }
    const size_t end = std::min(line.size(), line.find_first_of(L" \t", begin));
    arguments.emplace_back(line.begin() + begin, line.begin() + end);
    at = end;
  }
  return arguments;
}

std::optional<Arguments> ParseArguments(
    const std::vector<std::string>& arguments) {
  Arguments parsed;
  int found = 0;
  for (const std::string& argument : arguments) {
    const size_t equals = argument.find('=');
    uint64_t value = 0;
    const char* end = argument.data() + argument.size();
    if (equals == std::string::npos ||
        std::from_chars(argument.data() + equals + 1, end, value, 16).ptr !=
            end ||
        value == 0) {
      return std::nullopt;
    }
    const std::string name = argument.substr(0, equals);
    const auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    if (name == "--host") {
      parsed.host = handle;
    } else if (name == "--main-thread") {
      parsed.main_thread = handle;
    } else if (name == "--wake") {
      parsed.wake = handle;
    } else if (name == "--normal-end") {
      parsed.normal_end = handle;
    } else if (name == "--block") {
      parsed.block = value;
    } else {
      return std::nullopt;
    }
    ++found;
  }
  if (found != 5 || !parsed.host || !parsed.main_thread || !parsed.wake ||
      !parsed.normal_end || parsed.block == 0) {
    return std::nullopt;
  }
  return parsed;
}

UtcTime ToUtc(uint64_t file_time) {
  FILETIME time = {static_cast<DWORD>(file_time),
                   static_cast<DWORD>(file_time >> 32)};
  SYSTEMTIME utc = {};
  FileTimeToSystemTime(&time, &utc);
  return {utc.wYear,   utc.wMonth,  utc.wDay,         utc.wHour,
          utc.wMinute, utc.wSecond, utc.wMilliseconds};
}

uint64_t Now() {
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::string IsoTime(const UtcTime& t) {
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
  return text;
}

bool IsHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return true;
    default:
      return false;
  }
}

const char* ExceptionKind(DWORD code) {
  switch (code) {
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
    case kCppThrow:
      return "terminate";
    default:
      return "exception";
  }
}

const char* SignalName(CrashSignal signal) {
  switch (signal) {
    case CrashSignal::kExceptionFilter:
      return "exception filter";
    case CrashSignal::kVectoredHandler:
      return "vectored handler";
    case CrashSignal::kAbort:
      return "abort";
    case CrashSignal::kTerminate:
      return "terminate";
    case CrashSignal::kInvalidParameter:
      return "invalid-parameter";
    case CrashSignal::kPureVirtual:
      return "pure-virtual";
  }
  return "unknown";
}

// The crash folder's place for this run: created if missing; empty when it
// cannot be.
struct CrashFolder {
  NativePath path;
  std::string error;
};

CrashFolder OpenCrashFolder() {
  CrashFolder folder;
  const std::string path =
      firebase::AppDataDir("vellmaris/Crashes", &folder.error);
  if (!path.empty()) {
    folder.path = firebase::Utf8ToNative(path);
  }
  return folder;
}

// Writes the dump of `host` into `path` (through `path`.tmp); "" when it is
// whole, else why not.
std::string WriteDump(HANDLE host, DWORD thread_id, uint64_t exception,
                      const NativePath& path) {
  const NativePath temporary = path + L".tmp";
  auto file = std::make_shared<ScopedHandle>(
      CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!*file) {
    return Status::LastSystemError().ToString();
  }
  const DWORD process_id = GetProcessId(host);
  // On a thread of its own, so that a dump that takes too long is left
  // behind and the host still ends in time.
  std::packaged_task<Status()> task([host, process_id, thread_id, exception,
                                     file] {
    MINIDUMP_EXCEPTION_INFORMATION information = {};
    information.ThreadId = thread_id;
    information.ExceptionPointers =
        reinterpret_cast<EXCEPTION_POINTERS*>(exception);
    // The pointers are the host's, read from its memory.
    information.ClientPointers = TRUE;
    // Threads with their stacks, and modules; no heap memory.
    const auto type = static_cast<MINIDUMP_TYPE>(
        MiniDumpNormal | MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
    if (!MiniDumpWriteDump(host, process_id, file->get(), type,
                           exception != 0 ? &information : nullptr, nullptr,
                           nullptr)) {
      const Status failed = Status::LastSystemError();
      return failed.ok() ? Status::Refused("the dump writer failed") : failed;
    }
    return FlushFileBuffers(file->get()) ? Status() : Status::LastSystemError();
  });
  std::future<Status> written = task.get_future();
  std::thread(std::move(task)).detach();
  if (written.wait_for(std::chrono::milliseconds(kDumpBudgetMs)) !=
      std::future_status::ready) {
    // Left to the retention of a later crash.
    return "not written within " + std::to_string(kDumpBudgetMs / 1000) + " s";
  }
  Status status = written.get();
  file->reset();
  if (status.ok()) {
    status = DefaultFileSystem().Replace(temporary, path);
  }
  if (!status.ok()) {
    DeleteFileW(temporary.c_str());
    return status.ToString();
  }
  return std::string();
}

std::vector<std::string> ReadBreadcrumbs(HANDLE host, uint64_t address) {
  auto ring = std::make_unique<firebase::BreadcrumbRing>();
  if (!ReadRemote(host, address, static_cast<void*>(ring.get()),
                  sizeof(firebase::BreadcrumbRing))) {
    return {};
  }
  return firebase::BreadcrumbLines(*ring);
}

// Deletes our crashes beyond the five newest; nothing else is touched.
void KeepNewestCrashes(const NativePath& folder) {
  std::vector<NativePath> names;
  if (!DefaultFileSystem().List(folder, &names).ok()) {
    return;
  }
  std::vector<std::string> ours;
  for (const NativePath& name : names) {
    const std::string text = firebase::NativeToUtf8(name);
    // Only an exact name of ours that is a plain file of the folder counts.
    if (ParseCrashFileName(text) &&
        firebase::platform::IsPlainFileIn(folder, name)) {
      ours.push_back(text);
    }
  }
  // What cannot be removed now (another program has it open) is tried
  // again at the next crash; the handler has nobody to tell.
  for (const std::string& name : CrashFilesToRemove(ours)) {
    static_cast<void>(firebase::platform::RemovePlainFileIn(
        folder, firebase::Utf8ToNative(name)));
  }
}

// Dump, report and the mark for the next start, then the retention. The
// dump is written while the host still exists; `dump_thread` and
// `exception` as MiniDumpWriteDump takes them (0 for none).
void WriteCrash(HANDLE host, Report report, uint64_t crash_time,
                DWORD dump_thread, uint64_t exception, bool host_alive) {
  const CrashFolder folder = OpenCrashFolder();
  if (folder.path.empty()) {
    return;
  }
  const std::string stem = CrashStem(ToUtc(crash_time), GetProcessId(host));
  const NativePath base = folder.path + L"\\" + firebase::Utf8ToNative(stem);
  if (!host_alive) {
    report.dump = "none (the process had ended)";
  } else {
    const std::string failure =
        WriteDump(host, dump_thread, exception, base + L".dmp");
    report.dump = failure.empty() ? stem + ".dmp" : "none (" + failure + ")";
  }
  if (!WriteWholeFile(DefaultFileSystem(), base + L".txt", ReportText(report))
           .ok()) {
    return;
  }
  // Without the mark the next start only leaves the crash unmentioned.
  std::unique_ptr<firebase::platform::WritableFile> mark;
  if (DefaultFileSystem().CreateNew(base + L".new", &mark).ok()) {
    static_cast<void>(mark->Close());
  }
  KeepNewestCrashes(folder.path);
}

int HandleCrash(const Arguments& arguments, const CrashBlock& block) {
  Report report;
  report.version = VELLMARIS_VERSION_TEXT;
  report.time = IsoTime(ToUtc(block.crash_time));
  report.thread_id = block.crashing_thread.load();
  report.main_thread = report.thread_id == block.main_thread;
  report.exit_code = block.exit_code;
  const auto signal = static_cast<CrashSignal>(block.signal);
  report.signal = SignalName(signal);

  EXCEPTION_POINTERS pointers = {};
  EXCEPTION_RECORD record = {};
  CONTEXT context = {};
  const bool have_exception =
      ReadRemote(arguments.host, block.exception_pointers, &pointers) &&
      ReadRemote(arguments.host,
                 reinterpret_cast<uint64_t>(pointers.ExceptionRecord),
                 &record) &&
      ReadRemote(arguments.host,
                 reinterpret_cast<uint64_t>(pointers.ContextRecord), &context);
  report.code = record.ExceptionCode;
  switch (signal) {
    case CrashSignal::kExceptionFilter:
    case CrashSignal::kVectoredHandler:
      report.kind = ExceptionKind(record.ExceptionCode);
      break;
    default:
      report.kind = report.signal;
      break;
  }

  const std::vector<Module> modules = ListModules(arguments.host);
  PrepareDebugHelp(arguments.host);
  if (!have_exception) {
    report.no_frames = "the crash's context could not be read";
  } else {
    ScopedHandle thread(OpenThread(THREAD_ALL_ACCESS, FALSE, report.thread_id));
    report.frames =
        WalkStack(arguments.host, thread.get(), context, modules, kMostFrames);
    if (report.frames.empty()) {
      report.no_frames = "the stack could not be walked";
    }
    const SiteRule rule = signal != CrashSignal::kExceptionFilter &&
                                  signal != CrashSignal::kVectoredHandler
                              ? SiteRule::kReported
                          : IsHardwareFault(record.ExceptionCode)
                              ? SiteRule::kFault
                              : SiteRule::kRaised;
    report.site = CrashSite(report.frames, rule,
                            modules.empty() ? std::string() : modules[0].name);
  }
  report.breadcrumbs = ReadBreadcrumbs(arguments.host, block.breadcrumbs);
  // The dump writer reads the debug information of every module dbghelp
  // knows, seconds under Wine: it starts from a dbghelp that knows none.
  SymCleanup(arguments.host);
  PrepareDebugHelp(arguments.host);
  WriteCrash(arguments.host, std::move(report), block.crash_time,
             block.crashing_thread.load(),
             have_exception ? block.exception_pointers : 0,
             /*host_alive=*/true);
  TerminateProcess(arguments.host, block.exit_code);
  SymCleanup(arguments.host);
  return 0;
}

// The host's main thread, or the whole host, ended without any hook
// seeing a crash.
int HandleEndWithoutSignal(const Arguments& arguments, bool process_ended,
                           uint32_t main_thread_id, uint64_t breadcrumbs) {
  Report report;
  report.version = VELLMARIS_VERSION_TEXT;
  const uint64_t seen = Now();
  report.time = IsoTime(ToUtc(seen));
  DWORD exit_code = 0;
  if (process_ended) {
    GetExitCodeProcess(arguments.host, &exit_code);
    report.kind = "process-ended";
    report.no_frames = "the process ended without a signal";
  } else {
    GetExitCodeThread(arguments.main_thread, &exit_code);
    report.kind = "main-thread-ended";
    report.thread_id = main_thread_id;
    report.main_thread = true;
    report.no_frames = "the thread ended without a signal";
    report.breadcrumbs = ReadBreadcrumbs(arguments.host, breadcrumbs);
    PrepareDebugHelp(arguments.host);
  }
  report.code = exit_code;
  report.exit_code = exit_code;
  report.signal = "none";
  WriteCrash(arguments.host, std::move(report), seen, 0, 0, !process_ended);
  if (!process_ended) {
    TerminateProcess(arguments.host, exit_code);
    SymCleanup(arguments.host);
  }
  return 0;
}

int Run(const Arguments& arguments) {
  CrashBlock block;
  const auto read_block = [&] {
    return ReadRemote(arguments.host, arguments.block,
                      static_cast<void*>(&block), sizeof(block)) &&
           block.magic == kBlockMagic && block.size == sizeof(CrashBlock);
  };
  if (!read_block()) {
    return 3;
  }
  const uint32_t main_thread_id = block.main_thread;
  const uint64_t breadcrumbs = block.breadcrumbs;
  const auto ended_normally = [&] {
    return WaitForSingleObject(arguments.normal_end, 0) == WAIT_OBJECT_0;
  };
  bool main_thread_gone = false;
  for (;;) {
    // The lowest signalled index comes first: a crash before a thread's or
    // the process's end.
    const HANDLE waits[] = {arguments.wake, arguments.host,
                            arguments.main_thread};
    const DWORD woke = WaitForMultipleObjects(main_thread_gone ? 2 : 3, waits,
                                              FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) {
      // The host stays until this handler ends it.
      if (read_block() &&
          block.state.load() == static_cast<uint32_t>(HostState::kCrashed)) {
        return HandleCrash(arguments, block);
      }
      continue;
    }
    if (woke == WAIT_OBJECT_0 + 1) {
      // Its memory is gone with it: what it said before is all there is.
      return ended_normally()
                 ? 0
                 : HandleEndWithoutSignal(arguments, /*process_ended=*/true,
                                          main_thread_id, breadcrumbs);
    }
    if (woke != WAIT_OBJECT_0 + 2) {
      return 4;
    }
    if (!ended_normally()) {
      // A process that is being ended loses its threads first: give it a
      // moment to show that it is the whole process that ends.
      constexpr DWORD kProcessEndGraceMs = 500;
      const bool process_ended =
          WaitForSingleObject(arguments.host, kProcessEndGraceMs) ==
          WAIT_OBJECT_0;
      return HandleEndWithoutSignal(arguments, process_ended, main_thread_id,
                                    breadcrumbs);
    }
    // The main thread ends with the process now; a crash during the end is
    // still reported.
    main_thread_gone = true;
  }
}

LONG WINAPI EndQuietly(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(),
                   exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace
}  // namespace vellmaris::crash

int wmain() {
  using namespace vellmaris::crash;
  // A crash of the handler must not wait for anyone (a debugger, a
  // message box): the host notices it and goes on without capture.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndQuietly);
  SetEnvironmentVariableW(L"DBGHELP_NOLIVE", L"1");
  const std::optional<Arguments> arguments =
      ParseArguments(ArgumentsAfterProgram(GetCommandLineW()));
  if (!arguments) {
    return 2;
  }
  return Run(*arguments);
}
