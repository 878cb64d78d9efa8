/*
 * Names, recognises, keeps and writes the files of the crash folder. A name is ours only when it
 * ends in an extension from the table and the rest matches the exact stem pattern. Stems are
 * ordered by their time text and then by their process id as a number. That one order drives
 * retention, which walks crashes newest first, and the oldest-first list of unmentioned reports.
 */
#include "crash_handler/crash_files.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

namespace vellmaris::crash {
namespace {

constexpr std::string_view kPrefix = "crash-";

// One recognised extension and the kind of file it marks.
struct Extension {
  std::string_view text;
  CrashFileKind kind;
};
// Longest first, so that ".dmp.tmp" is not taken for ".tmp" of something.
constexpr Extension kExtensions[] = {
    {".dmp.tmp", CrashFileKind::kTemporary},
    {".txt.tmp", CrashFileKind::kTemporary},
    {".dmp", CrashFileKind::kDump},
    {".txt", CrashFileKind::kReport},
    {".new", CrashFileKind::kUnmentioned},
};

// Empty text fails, so a stem with a missing field is refused.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// "crash-" 8 digits "-" 6 digits "-" 3 digits "-" 1 to 10 digits.
bool IsStem(std::string_view stem) {
  // The prefix is compared exactly, so "CRASH-" is not ours.
  if (stem.substr(0, kPrefix.size()) != kPrefix) {
    return false;
  }
  std::string_view rest = stem.substr(kPrefix.size());
  // Each fixed-width field must be all digits and followed by a dash. For example, in
  // "crash-2026121-…" the first eight characters include the dash, so the date field fails.
  for (const size_t width : {8, 6, 3}) {
    if (rest.size() <= width || !AllDigits(rest.substr(0, width)) ||
        rest[width] != '-') {
      return false;
    }
    rest.remove_prefix(width + 1);
  }
  // A uint32_t has at most 10 digits, so an 11-digit process id is refused.
  return rest.size() <= 10 && AllDigits(rest);
}

// Time first, then the process id as a number.
auto Age(const std::string& stem) {
  // 6 + 8 + 1 + 6 + 1 + 3 = 25 characters covers the prefix, date, dash, time, dash and
  // milliseconds; the text from index 26 is the process id. This is only called on stems that
  // passed IsStem, so stoull always sees 1 to 10 digits.
  constexpr size_t kTimeLength = 6 + 8 + 1 + 6 + 1 + 3;
  return std::make_tuple(stem.substr(0, kTimeLength),
                         std::stoull(stem.substr(kTimeLength + 1)));
}

// With this comparator, process id 9 sorts before 10, although "10" is less than "9" as text.
bool Older(const std::string& a, const std::string& b) {
  return Age(a) < Age(b);
}

}  // namespace

// Zero padding fixes each time field's width, which IsStem requires and which lets Age compare
// times as plain text.
std::string CrashStem(const UtcTime& time, uint32_t process_id) {
  char stem[64];
  std::snprintf(stem, sizeof(stem), "crash-%04d%02d%02d-%02d%02d%02d-%03d-%lu",
                time.year, time.month, time.day, time.hour, time.minute,
                time.second, time.millisecond,
                static_cast<unsigned long>(process_id));
  return stem;
}

std::optional<CrashFile> ParseCrashFileName(std::string_view name) {
  // The first table entry that ends the name decides. If the stem before it fails IsStem, the name
  // is refused without trying shorter extensions, and requiring a longer name excludes an empty
  // stem.
  for (const Extension& extension : kExtensions) {
    if (name.size() > extension.text.size() &&
        name.substr(name.size() - extension.text.size()) == extension.text) {
      const std::string_view stem =
          name.substr(0, name.size() - extension.text.size());
      if (!IsStem(stem)) {
        return std::nullopt;
      }
      return CrashFile{std::string(stem), extension.kind};
    }
  }
  return std::nullopt;
}

std::vector<std::string> CrashFilesToRemove(
    const std::vector<std::string>& names, size_t keep) {
  struct Crash {
    bool complete = false;
    std::vector<std::string> files;
  };
  // Keyed by stem and ordered by Older, so all files of one crash gather under a single entry,
  // whatever order the names come in.
  std::map<std::string, Crash, decltype(&Older)> crashes(&Older);
  for (const std::string& name : names) {
    if (std::optional<CrashFile> file = ParseCrashFileName(name)) {
      Crash& crash = crashes[file->stem];
      crash.files.push_back(name);
      // Only a dump or a report makes a crash complete. A stem with just a .new or temporaries
      // still gets an entry, but it is never counted toward keep.
      crash.complete |= file->kind == CrashFileKind::kDump ||
                        file->kind == CrashFileKind::kReport;
    }
  }
  // Newest first: the first `keep` complete crashes stay, with anything
  // newer than the last of them.
  std::vector<std::string> remove;
  size_t kept = 0;
  // From the newest, entries are kept until keep complete crashes have been counted. Incomplete
  // entries newer than the last of them stay, and every older entry's files go. With keep 0,
  // everything of ours is removed.
  for (auto crash = crashes.rbegin(); crash != crashes.rend(); ++crash) {
    if (kept < keep) {
      kept += crash->second.complete ? 1 : 0;
      continue;
    }
    remove.insert(remove.end(), crash->second.files.begin(),
                  crash->second.files.end());
  }
  return remove;
}

firebase::platform::Status WriteWholeFile(firebase::platform::FileSystem& files,
                                          const firebase::NativePath& path,
                                          const std::string& contents) {
  using firebase::platform::Status;
  // For example, report.txt becomes report.txt.tmp. For a crash file this is ".txt.tmp" or
  // ".dmp.tmp", which ParseCrashFileName reads as a temporary, so retention finds one left behind.
  const firebase::NativePath temporary = path + firebase::Utf8ToNative(".tmp");
  std::unique_ptr<firebase::platform::WritableFile> file;
  Status status = files.CreateNew(temporary, &file);
  if (!status.ok()) {
    return status;
  }
  status = file->Write(contents.data(), contents.size());
  if (status.ok()) {
    status = file->Sync();
  }
  // Close runs even after a failed write or sync, but its error is reported only when nothing
  // failed before it. Replace happens only when write, sync and close all succeeded.
  const Status closed = file->Close();
  if (status.ok()) {
    status = closed.ok() ? files.Replace(temporary, path) : closed;
  }
  if (!status.ok()) {
    // One that cannot go now has our name: a later crash's retention
    // removes it.
    static_cast<void>(files.Remove(temporary));
  }
  return status;
}

std::vector<std::string> UnmentionedCrashes(
    const std::vector<std::string>& names) {
  // Bit 1 marks a report and bit 2 a .new. Only stems with both (3) are listed, and walking the
  // map in Older order yields them oldest first.
  std::map<std::string, int, decltype(&Older)> seen(&Older);
  for (const std::string& name : names) {
    if (std::optional<CrashFile> file = ParseCrashFileName(name)) {
      if (file->kind == CrashFileKind::kReport) {
        seen[file->stem] |= 1;
      } else if (file->kind == CrashFileKind::kUnmentioned) {
        seen[file->stem] |= 2;
      }
    }
  }
  std::vector<std::string> stems;
  for (const auto& [stem, found] : seen) {
    if (found == 3) {
      stems.push_back(stem);
    }
  }
  return stems;
}

}  // namespace vellmaris::crash
