/*
 * Drives the atomic writer against the real file system and one that injects failures at chosen
 * calls. Success leaves only the target, each failed step keeps the old bytes and removes or
 * reports its temporary, only sharing refusals are retried, and a sweep removes only temporaries
 * whose writer has ended. Folder contents are compared as sets of UTF-8 names.
 */
#include "base/atomic_file_writer.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "base/win32.h"
#endif

#include "base/process_identity.h"
#include "base/testing/fault_injecting_file_system.h"
#include "base/testing/test_environment.h"

namespace firebase::platform {
namespace {

namespace fs = std::filesystem;
using testing::FaultInjectingFileSystem;
using testing::FileCall;
using vellmaris::testing::ReadFileBytes;
using vellmaris::testing::ScopedTempDir;
using vellmaris::testing::WriteFileBytes;
using Repeat = FaultInjectingFileSystem::Repeat;
using Step = AtomicWrite::Step;

#ifdef _WIN32
// A disk-full code on each platform, injected as the failure so that it can be recognised in cause
// and leftover_cause.
constexpr int kDiskFull = ERROR_DISK_FULL;
#else
constexpr int kDiskFull = ENOSPC;
#endif

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(vellmaris::testing::PathToUtf8(entry.path().filename()));
  }
  return names;
}

AtomicWrite Write(FileSystem& files, const fs::path& path,
                  const std::string& bytes) {
  // native() gives the platform's NativePath form, which is wide on Windows.
  return WriteFileAtomically(files, path.native(), bytes.data(), bytes.size());
}

TEST(AtomicFileWriterTest, CreatesOrReplacesTheFileAndLeavesNothingElse) {
  ScopedTempDir folder("vellmaris-atomic-\xC3\xBC");
  const fs::path path =
      folder.path() / vellmaris::testing::PathFromUtf8("f\xC3\xBC.txt");
  const AtomicWrite created = Write(DefaultFileSystem(), path, "first");
  ASSERT_TRUE(created.ok()) << created.cause.ToString();
  // A write that nothing hinders needs one replace try.
  EXPECT_EQ(created.replace_attempts, 1);
  EXPECT_EQ(ReadFileBytes(path), "first");
  ASSERT_TRUE(
      Write(DefaultFileSystem(), path, std::string("se\0cond", 7)).ok());
  EXPECT_EQ(ReadFileBytes(path), std::string("se\0cond", 7));
  // Only the target remains, so the temporary was renamed away.
  EXPECT_EQ(Names(folder.path()), std::set<std::string>{"f\xC3\xBC.txt"});
}

// Each step's failure names the step and its cause, keeps the old file and
// removes the temporary; when even that removal fails, the temporary is
// named for a later sweep.
TEST(AtomicFileWriterTest, FailedStepKeepsTheOldFileAndRemovesItsTemporary) {
  const struct {
    FileCall call;
    Step step;
  } cases[] = {
      {FileCall::kCreateNew, Step::kCreate}, {FileCall::kWrite, Step::kWrite},
      {FileCall::kSync, Step::kSync},        {FileCall::kClose, Step::kClose},
      {FileCall::kReplace, Step::kReplace},
  };
  ScopedTempDir folder("vellmaris-atomic-failures");
  const fs::path path = folder.path() / "file";
  for (const auto& c : cases) {
    for (const bool removal_fails : {false, true}) {
      SCOPED_TRACE(std::string(testing::FileCallName(c.call)) +
                   (removal_fails ? ", removal fails" : ""));
      WriteFileBytes(path, "old");
      // A fresh fault-injecting file system for each case, so no failure carries over to the next.
      FaultInjectingFileSystem files;
      files.Fail(c.call, 1, kDiskFull, Repeat::kOnce);
      if (removal_fails) {
        files.Fail(FileCall::kRemove, 1, kDiskFull, Repeat::kOnce);
      }
      const AtomicWrite written = Write(files, path, "new");
      EXPECT_EQ(written.failed, c.step);
      EXPECT_EQ(written.cause.code(), kDiskFull);
      EXPECT_EQ(ReadFileBytes(path), "old");
      std::set<std::string> expected = {"file"};
      // A failed create leaves no temporary, so no removal is tried and leftover stays empty even
      // when removal would fail.
      if (removal_fails && c.step != Step::kCreate) {
        ASSERT_FALSE(written.leftover.empty());
        EXPECT_EQ(written.leftover_cause.code(), kDiskFull);
        expected.insert(vellmaris::testing::PathToUtf8(
            fs::path(written.leftover).filename()));
      } else {
        EXPECT_TRUE(written.leftover.empty());
      }
      EXPECT_EQ(Names(folder.path()), expected);
      // Leftovers are removed by hand so that the next case starts with only the target.
      for (const std::string& name : Names(folder.path())) {
        if (name != "file") {
          fs::remove(folder.path() / name);
        }
      }
    }
  }
}

// On Windows a replace that another program's open handle refuses is tried
// again, up to kReplaceAttempts times; any other failure, and every failure
// on POSIX, ends the write at once.
TEST(AtomicFileWriterTest, RefusedReplaceIsTriedAgainOnlyForSharing) {
  const struct {
    const char* name;
    int code;
    Repeat repeat;
    bool written;
    int attempts;
  } cases[] = {
#ifdef _WIN32
      {"ERROR_ACCESS_DENIED once", ERROR_ACCESS_DENIED, Repeat::kOnce, true, 2},
      {"ERROR_SHARING_VIOLATION from then on", ERROR_SHARING_VIOLATION,
       Repeat::kFromThenOn, false, kReplaceAttempts},
      {"ERROR_DISK_FULL once", ERROR_DISK_FULL, Repeat::kOnce, false, 1},
#else
      {"EACCES once", EACCES, Repeat::kOnce, false, 1},
      {"EBUSY from then on", EBUSY, Repeat::kFromThenOn, false, 1},
#endif
  };
  ScopedTempDir folder("vellmaris-atomic-sharing");
  const fs::path path = folder.path() / "file";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path, "old");
    FaultInjectingFileSystem files;
    // On Windows, one ERROR_ACCESS_DENIED lets the second try succeed (2 attempts), a lasting
    // sharing violation uses up all kReplaceAttempts, and disk-full stops at 1; on POSIX each code
    // stops after one try.
    files.Fail(FileCall::kReplace, 1, c.code, c.repeat);
    const AtomicWrite written = Write(files, path, "new");
    EXPECT_EQ(written.ok(), c.written);
    EXPECT_EQ(written.replace_attempts, c.attempts);
    EXPECT_EQ(ReadFileBytes(path), c.written ? "new" : "old");
    // Even after kReplaceAttempts refusals, the temporary is removed.
    EXPECT_EQ(Names(folder.path()), std::set<std::string>{"file"});
  }
}

// A writer's temporary, as a sweep reads its name.
fs::path TemporaryOf(const fs::path& folder, const ProcessIdentity& writer) {
  // Has the shape that TemporaryFor produces, with a fixed lowercase count of 1a.
  return folder / ("file." + FormatProcessIdentity(writer) + ".1a.tmp");
}

TEST(AtomicFileWriterTest, SweepRemovesOnlyTemporariesOfEndedWriters) {
  ScopedTempDir folder("vellmaris-atomic-sweep");
  const ProcessIdentity self = CurrentProcess();
  ProcessIdentity restarted = self;  // the id, given to a later process
  restarted.start += 1;
  ProcessIdentity gone = self;
  // A pid taken to belong to no process, so this writer has ended.
  gone.pid = 0x7ffffff0;
  ProcessIdentity elsewhere = gone;
  // Flipping a bit of the host puts the writer on another machine.
  elsewhere.host ^= 1;
  // Left by a write of this process, which runs.
  FaultInjectingFileSystem files;
  // Failing the sync and then the removal leaves a real temporary of this running process behind.
  files.Fail(FileCall::kSync, 1, kDiskFull, Repeat::kOnce);
  files.Fail(FileCall::kRemove, 1, kDiskFull, Repeat::kOnce);
  const AtomicWrite left = Write(files, folder.path() / "mine", "x");
  ASSERT_FALSE(left.leftover.empty());
  const std::string own =
      vellmaris::testing::PathToUtf8(fs::path(left.leftover).filename());
  for (const ProcessIdentity& writer : {self, restarted, gone, elsewhere}) {
    WriteFileBytes(TemporaryOf(folder.path(), writer), "");
  }
  // Foreign names, however close to ours.
  const std::set<std::string> foreign = {
      "notes.tmp", "file.1.tmp", "file." + FormatProcessIdentity(gone) + ".tmp",
      "file." + FormatProcessIdentity(gone) + ".2A.tmp",
      "file." + FormatProcessIdentity(gone) + ".1a.tmp.txt"};
  // Each name is close to a temporary's but lacks a count or a writer, has an uppercase count, or
  // goes on past ".tmp".
  for (const std::string& name : foreign) {
    WriteFileBytes(folder.path() / name, "");
  }

  const TemporarySweep sweep =
      SweepAbandonedTemporaries(DefaultFileSystem(), folder.path().native());
  EXPECT_TRUE(sweep.listed.ok());
  // Only restarted and gone are removed: self and own belong to this running process, and
  // elsewhere's host differs, so its state cannot be known.
  EXPECT_EQ(sweep.removed, 2);
  EXPECT_TRUE(sweep.unremoved.empty());
  std::set<std::string> kept = foreign;
  kept.insert(own);
  for (const ProcessIdentity& writer : {self, elsewhere}) {
    kept.insert(vellmaris::testing::PathToUtf8(
        TemporaryOf(folder.path(), writer).filename()));
  }
  EXPECT_EQ(Names(folder.path()), kept);
}

}  // namespace
}  // namespace firebase::platform
