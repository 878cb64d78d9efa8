/*
 * Tests the crash folder's file rules: exact parsing of names, retention of the newest crashes
 * among foreign files, numeric ordering of process ids, the oldest-first list of unmentioned
 * reports, and that WriteWholeFile leaves nothing behind when any single file call fails.
 */
#include "crash_handler/crash_files.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/fault_injecting_file_system.h"
#include "base/testing/test_environment.h"

namespace vellmaris::crash {
namespace {

namespace fs = std::filesystem;
using firebase::platform::testing::FaultInjectingFileSystem;
using firebase::platform::testing::FileCall;
using firebase::platform::testing::FileCallName;

TEST(CrashFilesTest, OnlyOurExactNamesAreOurs) {
  const std::string stem = "crash-20261217-032006-123-1234";
  EXPECT_EQ(CrashStem({2026, 12, 17, 3, 20, 6, 123}, 1234), stem);
  // Cases that are not ours leave kind value-initialised; it is never compared for them.
  const struct {
    std::string name;
    bool ours;
    CrashFileKind kind;
  } cases[] = {
      {stem + ".dmp", true, CrashFileKind::kDump},
      {stem + ".txt", true, CrashFileKind::kReport},
      {stem + ".new", true, CrashFileKind::kUnmentioned},
      {stem + ".dmp.tmp", true, CrashFileKind::kTemporary},
      {stem + ".txt.tmp", true, CrashFileKind::kTemporary},
      {"crash-20261217-032006-123-4294967295.dmp", true, CrashFileKind::kDump},
      {"CRASH-20261217-032006-123-1234.dmp", false, {}},
      {stem + ".DMP", false, {}},
      {stem + ".Txt", false, {}},
      {stem + ".dmp.bak", false, {}},
      {stem + ".tmp", false, {}},
      {stem + ".txt.tmp.tmp", false, {}},
      {"crash-.dmp", false, {}},
      {"crash-0000-old.dmp", false, {}},
      {"CRASH-notes.txt", false, {}},
      {"CRASH-1999-UPPER.TXT", false, {}},
      {"crash-20261217-032006-123-.dmp", false, {}},
      {"crash-20261217-032006-123-12345678901.dmp", false, {}},
      {"crash-2026121-032006-123-1234.dmp", false, {}},
      {"crash-20261217-032006-1234-1234.dmp", false, {}},
      {"crash-20261217_032006-123-1234.dmp", false, {}},
      {"crash-2026121x-032006-123-1234.dmp", false, {}},
      {" " + stem + ".dmp", false, {}},
  };
  for (const auto& c : cases) {
    const std::optional<CrashFile> file = ParseCrashFileName(c.name);
    EXPECT_EQ(file.has_value(), c.ours) << c.name;
    if (file && c.ours) {
      // The expected stem is the name up to its first dot, which works because stems contain no
      // dot.
      EXPECT_EQ(file->stem, c.name.substr(0, c.name.find('.'))) << c.name;
      EXPECT_EQ(file->kind, c.kind) << c.name;
    }
  }
}

// Seven crashes of ours among foreign files, some of whose names sort after
// ours: the two oldest crashes go, with every file of theirs, and a
// temporary left behind by an earlier handler once it is older than every
// crash kept; nothing foreign is named, and a newer temporary (a crash
// being written right now) stays.
TEST(CrashFilesTest, KeepsTheFiveNewestCrashesAndNamesNothingForeign) {
  // Foreign names, some sorting after ours as text; ".DMP" differs from ".dmp" only in case and is
  // still foreign.
  std::vector<std::string> names = {
      "crash-99999999-999999-999-9.DMP",
      "CRASH-notes.txt",
      "crash-.dmp",
      "crash-0000-old.dmp",
      "zzz.txt",
      "crash-x.txt",
  };
  const auto stem = [](int day) {
    return CrashStem({2026, 12, day, 10, 0, 0, 0}, 77);
  };
  for (int day = 1; day <= 7; ++day) {
    names.push_back(stem(day) + ".dmp");
    names.push_back(stem(day) + ".txt");
  }
  // Only the stem counts, so this .new and the temporaries below join the crash of their stem and
  // go or stay with it.
  names.push_back(stem(1) + ".new");
  names.push_back(stem(2) + ".dmp.tmp");  // a leftover of crash 2
  names.push_back(stem(1) + ".txt.tmp");  // and of crash 1
  // A temporary older than every crash; it goes.
  names.push_back(CrashStem({2026, 11, 30, 0, 0, 0, 0}, 5) + ".dmp.tmp");
  // A temporary newer than every crash, as if one were being written now; it stays.
  names.push_back(CrashStem({2026, 12, 31, 0, 0, 0, 0}, 5) + ".dmp.tmp");
  // A report alone is a crash too.
  names.push_back(CrashStem({2026, 12, 8, 0, 0, 0, 0}, 5) + ".txt");

  // Eight complete crashes: days 1 to 7 at 10:00 and the December 8 report alone. Newest first,
  // the December 31 temporary stays uncounted, then December 8 and days 7, 6, 5 and 4 fill the
  // five places. Days 3, 2 and 1, with all their files, and the November 30 temporary go.
  std::vector<std::string> removed = CrashFilesToRemove(names);
  // Only the set of names is checked, so both lists are sorted before comparing.
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = {
      stem(1) + ".dmp", stem(1) + ".new",
      stem(1) + ".txt", stem(1) + ".txt.tmp",
      stem(2) + ".dmp", stem(2) + ".dmp.tmp",
      stem(2) + ".txt", stem(3) + ".dmp",
      stem(3) + ".txt", CrashStem({2026, 11, 30, 0, 0, 0, 0}, 5) + ".dmp.tmp",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
}

TEST(CrashFilesTest, ProcessIdsCompareAsNumbers) {
  const std::string older = CrashStem({2026, 12, 1, 0, 0, 0, 0}, 9);
  const std::string newer = CrashStem({2026, 12, 1, 0, 0, 0, 0}, 10);
  // As text the newer stem would sort first; with keep 1, the numeric order keeps process id 10
  // and removes 9.
  EXPECT_EQ(CrashFilesToRemove({newer + ".txt", older + ".txt"}, 1),
            std::vector<std::string>{older + ".txt"});
}

TEST(CrashFilesTest, UnmentionedReportsOldestFirst) {
  const std::string first = CrashStem({2026, 1, 1, 0, 0, 0, 0}, 1);
  const std::string second = CrashStem({2026, 1, 2, 0, 0, 0, 0}, 1);
  const std::string mentioned = CrashStem({2026, 1, 3, 0, 0, 0, 0}, 1);
  const std::string without_report = CrashStem({2026, 1, 4, 0, 0, 0, 0}, 1);
  // mentioned has only a report (bit 1), without_report only a .new (bit 2), and "CRASH-1.new" is
  // foreign. first and second come out in time order, although second is passed first.
  EXPECT_EQ(
      UnmentionedCrashes({second + ".new", second + ".txt", mentioned + ".txt",
                          first + ".txt", first + ".new",
                          without_report + ".new", "CRASH-1.new"}),
      (std::vector<std::string>{first, second}));
}

// A report is whole under its name or not there at all: every call of a
// clean write failed in turn leaves neither the report nor its temporary.
TEST(CrashFilesTest, AReportIsWrittenWholeOrNotAtAll) {
  vellmaris::testing::ScopedTempDir folder("vellmaris-crash-files");
  const fs::path report = folder.path() / "crash.txt";
  const std::string text(100000, 'r');
  FaultInjectingFileSystem files;
  ASSERT_TRUE(WriteWholeFile(files, report.native(), text).ok());
  EXPECT_EQ(vellmaris::testing::ReadFileBytes(report), text);
  fs::remove(report);
  // The calls of a run with no faults are the points at which one failure is injected in turn.
  const std::vector<FileCall> clean_run = files.calls();
  for (size_t i = 0; i < clean_run.size(); ++i) {
    SCOPED_TRACE(FileCallName(clean_run[i]));
    files.Reset();
    int nth = 0;
    // nth counts the calls equal to this one up to and including it, so a call that repeats is
    // told apart by its place; a second equal call gets nth 2.
    for (size_t j = 0; j <= i; ++j) {
      nth += clean_run[j] == clean_run[i] ? 1 : 0;
    }
    files.Fail(clean_run[i], nth, /*code=*/5,
               FaultInjectingFileSystem::Repeat::kOnce);
    EXPECT_FALSE(WriteWholeFile(files, report.native(), text).ok());
    EXPECT_EQ(files.failures(), 1);
    // The clean run's report was removed, so any file found here, the report or its temporary, was
    // left by the failed attempt.
    EXPECT_TRUE(fs::is_empty(folder.path()));
  }
}

}  // namespace
}  // namespace vellmaris::crash
