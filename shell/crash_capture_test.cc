#include "shell/crash_capture.h"

#include "base/win32.h"

#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <tlhelp32.h>

namespace vellmaris {
namespace {

namespace fs = std::filesystem;

fs::path CrashFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  return local == nullptr ? fs::path()
                          : fs::path(local) / "vellmaris" / "Crashes";
}

std::set<fs::path> CrashFiles() {
  std::set<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(CrashFolder(), error)) {
    files.insert(entry.path());
  }
  return files;
}

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The executable's own std::terminate (a noexcept violation, a joinable
// std::thread destroyed, an exception escaping host code): abort()'s exit
// code, and a report of its kind beside a dump.
TEST(CrashCaptureDeathTest, TerminateOfTheExecutableIsReported) {
  ASSERT_FALSE(CrashFolder().empty());
  const std::set<fs::path> before = CrashFiles();
  EXPECT_EXIT(
      {
        InstallCrashCapture();
        std::terminate();
      },
      ::testing::ExitedWithCode(3), "");
  std::set<fs::path> added;
  for (const fs::path& file : CrashFiles()) {
    if (before.count(file) == 0) {
      added.insert(file);
    }
  }
  fs::path report;
  fs::path dump;
  for (const fs::path& file : added) {
    if (file.extension() == ".txt") {
      report = file;
    } else if (file.extension() == ".dmp") {
      dump = file;
    }
  }
  ASSERT_EQ(added.size(), 3u);  // dump, report, not-yet-mentioned mark
  const std::string text = Contents(report);
  EXPECT_NE(text.find("kind: terminate\n"), std::string::npos) << text;
  EXPECT_NE(text.find("code: 0x40000015\n"), std::string::npos) << text;
  EXPECT_NE(text.find("module: shell_tests.exe\n"), std::string::npos) << text;
  EXPECT_EQ(Contents(dump).substr(0, 4), "MDMP");
  std::error_code error;
  for (const fs::path& file : added) {
    fs::remove(file, error);
  }
  // Only when empty, so only when this case created them.
  fs::remove(CrashFolder(), error);
  fs::remove(CrashFolder().parent_path(), error);
}

// Installing tells Wine's dbghelp to leave the process's Unix libraries alone
// through the environment; the environment a child would inherit stays as it
// was, with or without the variable.
TEST(CrashCaptureDeathTest, InstallLeavesTheEnvironmentAsItWas) {
  for (const wchar_t* before : {static_cast<const wchar_t*>(nullptr), L"x"}) {
    EXPECT_EXIT(
        {
          SetEnvironmentVariableW(L"DBGHELP_NOLIVE", before);
          InstallCrashCapture();
          wchar_t after[8] = {};
          const DWORD length =
              GetEnvironmentVariableW(L"DBGHELP_NOLIVE", after, 8);
          const bool same = before == nullptr
                                ? length == 0
                                : length == 1 && std::wstring(after) == before;
          std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (before == nullptr ? "unset" : "set") << " before";
  }
}

// The process's private bytes (under Wine: its resident anonymous memory);
// ends the process with code 2 when they cannot be read.
int64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
    std::fputs("the process's memory could not be read\n", stderr);
    std::exit(2);
  }
  return static_cast<int64_t>(counters.PagefileUsage);
}

// The threads this process has now.
int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return -1;
  }
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
  }
  CloseHandle(snapshot);
  return count;
}

// Under Wine a new thread's whole stack, a mebibyte here, is resident when
// it starts; the capture's thread only waits, and gives it back.
TEST(CrashCaptureDeathTest, InstallKeepsLittleMemory) {
  constexpr int64_t kMostGrowth = 256 * 1024;
  EXPECT_EXIT(
      {
        const int64_t before = PrivateBytes();
        const int threads = ThreadCount();
        InstallCrashCapture();
        // Measured once the capture's thread exists, and after time for it
        // to run: a thread that has not run yet has no resident stack, and
        // nothing here can tell that it has, so on a machine too loaded to
        // run it within that time the check passes without measuring it.
        for (int waited = 0; ThreadCount() <= threads; waited += 10) {
          if (threads < 0 || waited >= 10000) {
            std::fputs("the capture's thread never appeared\n", stderr);
            std::exit(2);
          }
          Sleep(10);
        }
        // Time for it to reach its wait; on a loaded machine, up to 5 s.
        Sleep(200);
        int64_t growth = PrivateBytes() - before;
        for (int waited = 0; growth > kMostGrowth && waited < 5000;
             waited += 50) {
          Sleep(50);
          growth = PrivateBytes() - before;
        }
        std::fprintf(stderr, "grew by %lld bytes\n",
                     static_cast<long long>(growth));
        std::exit(growth <= kMostGrowth ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vellmaris
