// The files of the crash folder and which of them are ours. A crash leaves
// "crash-<UTC yyyymmdd>-<hhmmss>-<ms>-<process id>" with the extensions
// .dmp (the minidump), .txt (the report) and .new (not yet mentioned by a
// later start); .dmp.tmp and .txt.tmp while they are being written. Only
// names of exactly that form, compared exactly (case included), are ours;
// anything else in the folder is never counted, kept or deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/text.h"

namespace vellmaris::crash {

inline constexpr size_t kKeptCrashes = 5;

struct UtcTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// "crash-20261217-032006-123-1234": sorts by time, unique per process.
std::string CrashStem(const UtcTime& time, uint32_t process_id);

enum class CrashFileKind { kDump, kReport, kUnmentioned, kTemporary };

struct CrashFile {
  std::string stem;
  CrashFileKind kind;
};

// Absent for any name not of our exact form.
std::optional<CrashFile> ParseCrashFileName(std::string_view name);

// Of `names` (the folder's plain files: links, read-only files and folders
// already left out), ours to delete so that the `keep` newest crashes
// remain. A crash is a dump or a report of one stem; temporaries take no
// place, and go when a crash older than they are would.
std::vector<std::string> CrashFilesToRemove(
    const std::vector<std::string>& names, size_t keep = kKeptCrashes);

// Writes `contents` to `path`, whole or not at all: into `path`.tmp first,
// synced, then moved over `path`. On failure the temporary is removed.
firebase::platform::Status WriteWholeFile(firebase::platform::FileSystem& files,
                                          const firebase::NativePath& path,
                                          const std::string& contents);

// The stems of reports not yet mentioned (a .new beside a .txt), oldest
// first.
std::vector<std::string> UnmentionedCrashes(
    const std::vector<std::string>& names);

}  // namespace vellmaris::crash
