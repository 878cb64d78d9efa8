#include "heartbeat/heartbeat_file_store.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/app_data_dir.h"
#include "base/hex.h"
#include "base/process_identity.h"
#include "base/testing/capturing_logger.h"
#include "base/testing/child_process.h"
#include "base/testing/fault_injecting_file_system.h"
#include "base/testing/hang_guard.h"
#include "base/testing/isolated_data_home.h"
#include "base/testing/test_environment.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store_internal.h"

#ifdef _WIN32
#include "base/win32.h"

#include "base/scoped_handle.h"
#else
#include <cerrno>

#include <sys/stat.h>
#endif

namespace firebase::heartbeat {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultInjectingFileSystem;
using platform::testing::FileCall;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using vellmaris::testing::PathFromUtf8;
using vellmaris::testing::ReadFileBytes;
using vellmaris::testing::ScopedTempDir;
using vellmaris::testing::WriteFileBytes;

TEST(CleanHeartbeatKeyTest, RemovesTheFourteenCharacters) {
  const struct {
    std::string key;
    std::string cleaned;
  } cases[] = {
      {".__FIRAPP_DEFAULT", "__FIRAPP_DEFAULT"},
      {"a.b.c.Main", "abcMain"},
      {"/\\?%*:|\"<>.,;=", ""},
      {"keep-_ ~\xC3\xBC", "keep-_ ~\xC3\xBC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanHeartbeatKey(c.key), c.cleaned) << c.key;
  }
}

// Names in the heartbeat folder that look like temporary files.
std::set<std::string> Temporaries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name =
        vellmaris::testing::PathToUtf8(entry.path().filename());
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
      names.insert(name);
    }
  }
  return names;
}

// Natively the per-user folder is a fresh folder (with a non-ASCII name, as
// user folders often have) per test; under Wine it is the prefix's, and each
// test uses a key of its own.
class HeartbeatFileStoreTest : public ::testing::Test {
 protected:
  HeartbeatFileStoreTest() {
    key_ = std::string(".store-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = PathFromUtf8(AppDataDir("firebase-heartbeat") + "/heartbeats-" +
                         CleanHeartbeatKey(key_));
    fs::remove(path_);
    earlier_temporaries_ = Temporaries(path_.parent_path());
  }
  ~HeartbeatFileStoreTest() override { fs::remove(path_); }

  // Temporary files that this test left: under Wine the folder is shared
  // with every earlier run.
  std::set<std::string> NewTemporaries() const {
    std::set<std::string> names;
    for (const std::string& name : Temporaries(path_.parent_path())) {
      if (earlier_temporaries_.count(name) == 0) {
        names.insert(name);
      }
    }
    return names;
  }

  testing::IsolatedDataHome data_home_{
      "vellmaris-heartbeat-\xC3\xBC\xE6\x97\xA5"};
  vellmaris::testing::CapturingLogger logger_;
  std::string key_;
  fs::path path_;
  std::set<std::string> earlier_temporaries_;
};

#ifdef _WIN32
constexpr int kDiskFull = ERROR_DISK_FULL;
constexpr int kLockUnsupported = ERROR_INVALID_FUNCTION;
#else
constexpr int kDiskFull = ENOSPC;
constexpr int kLockUnsupported = ENOLCK;
#endif

StoredHeartbeats Sample() {
  StoredHeartbeats record;
  record.last_recorded_date = "2024-01-02";
  record.dates_by_user_agent["agent/1"] = {"2024-01-01", "2024-01-02"};
  return record;
}

// The file exists only once a save has completed: neither the store's
// construction nor a save cut short leaves an empty one behind.
TEST_F(HeartbeatFileStoreTest, OnlyACompletedSaveCreatesTheFile) {
  FaultInjectingFileSystem files;
  HeartbeatFileStore store(key_, logger_, files);
  EXPECT_EQ(fs::path(store.file_path()), path_);
  EXPECT_FALSE(fs::exists(path_));
  StoredHeartbeats record = Sample();
  EXPECT_TRUE(store.Load(record));
  EXPECT_TRUE(record.last_recorded_date.empty());
  EXPECT_TRUE(record.dates_by_user_agent.empty());

  files.Fail(FileCall::kSync, 1, kDiskFull,
             FaultInjectingFileSystem::Repeat::kOnce);
  EXPECT_FALSE(store.Save(Sample()));
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(NewTemporaries(), std::set<std::string>{});
  ASSERT_TRUE(store.Save(Sample()));
  ASSERT_TRUE(store.Load(record));
  EXPECT_EQ(record.dates_by_user_agent, Sample().dates_by_user_agent);
}

TEST_F(HeartbeatFileStoreTest, ConstructionKeepsExistingContent) {
  WriteFileBytes(path_, "kept");
  HeartbeatFileStore store(key_, logger_);
  EXPECT_EQ(ReadFileBytes(path_), "kept");
}

TEST_F(HeartbeatFileStoreTest, SaveThenLoadRoundTrips) {
  HeartbeatFileStore store(key_, logger_);
  StoredHeartbeats record = Sample();
  record.dates_by_user_agent["agent/empty"] = {};
  ASSERT_TRUE(store.Save(record));
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.last_recorded_date, "2024-01-02");
  // An agent without days leaves no trace.
  EXPECT_EQ(loaded.dates_by_user_agent, Sample().dates_by_user_agent);
}

// Other readers of the file may depend on its exact bytes: the strings and
// tables are built in a fixed order, every field written.
TEST_F(HeartbeatFileStoreTest, SavedBytesAreExact) {
  HeartbeatFileStore store(key_, logger_);
  ASSERT_TRUE(store.Save(Sample()));
  const std::string bytes = ReadFileBytes(path_);
  EXPECT_EQ(vellmaris::ToHex(reinterpret_cast<const uint8_t*>(bytes.data()),
                             bytes.size()),
            "04000000ECFFFFFF5C00000004000000010000000C00000008000C000400080008"
            "00000034000000040000000200000018000000040000000A000000323032342D30"
            "312D303200000A000000323032342D30312D30310000070000006167656E742F31"
            "000A000000323032342D30312D30320000");
}

TEST_F(HeartbeatFileStoreTest, LoadMergesRepeatedAgentsAndDropsEmptyOnes) {
  // Written by another program: "other/2" [2024-01-01], "" [], "other/2"
  // [2024-01-02], and an empty last recorded date.
  const auto bytes = vellmaris::FromHex(
      "040000009cffffff9800000004000000030000005c0000003800000004000000b8ffff"
      "ff200000000400000001000000040000000a000000323032342d30312d303200000700"
      "00006f746865722f3200e8ffffff0c0000000400000000000000000000000000000008"
      "000c000400080008000000200000000400000001000000040000000a00000032303234"
      "2d30312d30310000070000006f746865722f32000000000000000000");
  ASSERT_TRUE(bytes);
  WriteFileBytes(path_, std::string(bytes->begin(), bytes->end()));
  HeartbeatFileStore store(key_, logger_);
  StoredHeartbeats record = Sample();
  ASSERT_TRUE(store.Load(record));
  EXPECT_EQ(record.last_recorded_date, "");
  EXPECT_EQ(record.dates_by_user_agent,
            (std::map<std::string, std::vector<std::string>>{
                {"other/2", {"2024-01-01", "2024-01-02"}}}));
}

TEST_F(HeartbeatFileStoreTest, NonAsciiKeysMakeNonAsciiFileNames) {
  const std::string key = key_ + "-\xC3\xBC\xE6\x97\xA5";
  HeartbeatFileStore store(key, logger_);
  const fs::path path = fs::path(store.file_path());
  EXPECT_EQ(vellmaris::testing::PathToUtf8(path.filename()),
            "heartbeats-" + CleanHeartbeatKey(key));
  ASSERT_TRUE(store.Save(Sample()));
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.dates_by_user_agent, Sample().dates_by_user_agent);
  fs::remove(path);
}

TEST_F(HeartbeatFileStoreTest, RandomBytesReadAsAnEmptyRecord) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(1 + random() % 300, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    WriteFileBytes(path_, bytes);
    HeartbeatFileStore store(key_, logger_);
    StoredHeartbeats record = Sample();
    ASSERT_TRUE(store.Load(record));
    EXPECT_TRUE(record.last_recorded_date.empty());
    EXPECT_TRUE(record.dates_by_user_agent.empty());
  }
}

TEST_F(HeartbeatFileStoreTest, SizeLimitIsInclusive) {
  HeartbeatFileStore store(key_, logger_);
  WriteFileBytes(path_, std::string(kMaxHeartbeatFileSize, 'x'));
  StoredHeartbeats record;
  EXPECT_TRUE(store.Load(record));

  WriteFileBytes(path_, std::string(kMaxHeartbeatFileSize + 1, 'x'));
  logger_.Clear();
  EXPECT_FALSE(store.Load(record));
  EXPECT_EQ(logger_.Lines(),
            std::vector<std::string>{"ERROR: '" +
                                     vellmaris::testing::PathToUtf8(path_) +
                                     "' is too large to read."});
}

TEST_F(HeartbeatFileStoreTest, FolderInPlaceOfTheFileFailsLoadAndReplace) {
  HeartbeatFileStore store(key_, logger_);
  // A folder where the file should be: it can be neither read nor replaced.
  fs::remove(path_);
  fs::create_directories(path_ / "inside");
  logger_.Clear();
  StoredHeartbeats record;
  EXPECT_FALSE(store.Load(record));
  EXPECT_FALSE(store.Save(Sample()));
  const std::string path = vellmaris::testing::PathToUtf8(path_);
  // Each line names the system's cause after the message.
  EXPECT_THAT(logger_.Lines(),
              ElementsAre(StartsWith("ERROR: Unable to open '" + path +
                                     "' for reading. "),
                          StartsWith("ERROR: Unable to replace '" + path +
                                     "' with its new content. ")));
  EXPECT_EQ(NewTemporaries(), std::set<std::string>{});
  fs::remove_all(path_);
}

TEST_F(HeartbeatFileStoreTest, LongestLegalNameSaves) {
  // 255 bytes, the longest name most file systems take.
  const std::string key =
      key_ + std::string(255 - 11 - CleanHeartbeatKey(key_).size(), 'n');
  HeartbeatFileStore store(key, logger_);
  ASSERT_EQ(fs::path(store.file_path()).filename().native().size(), 255u);
  ASSERT_TRUE(store.Save(Sample()));
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.dates_by_user_agent, Sample().dates_by_user_agent);
  fs::remove(fs::path(store.file_path()));
}

#ifndef _WIN32
// Under Wine the folder is shared with earlier tests, one of which swept it
// first; the sweep itself is the writer's (SweepAbandonedTemporaries).
TEST_F(HeartbeatFileStoreTest, FirstLockSweepsTemporariesOfEndedWritersOnly) {
  const fs::path folder = path_.parent_path();
  platform::ProcessIdentity ended = platform::CurrentProcess();
  ended.start += 1;  // its id now another process's
  const std::string ended_writer = platform::FormatProcessIdentity(ended);
  const std::string running_writer =
      platform::FormatProcessIdentity(platform::CurrentProcess());
  // Any key's, this one's or another's.
  const std::set<std::string> swept = {
      "heartbeats-other-app." + ended_writer + ".1.tmp",
      "heartbeats-store-FirstLockSweepsT." + ended_writer + ".2.tmp"};
  const std::set<std::string> kept = {
      "heartbeats-other-app." + running_writer + ".3.tmp",
      "heartbeats-other-app.1.tmp"};
  for (const auto* names : {&swept, &kept}) {
    for (const std::string& name : *names) {
      WriteFileBytes(folder / name, "");
    }
  }
  HeartbeatFileStore store(key_, logger_);
  ASSERT_TRUE(store.LockFile());
  EXPECT_EQ(NewTemporaries(), kept);
}

// A save of another process, stopped in the middle with its temporary
// written, and this process saving beside it with byte-range locks refused:
// neither the sweep of a lock file's holder nor the lock's absence touches
// the other's temporary. Once that process has ended, the next process's
// first lock sweeps it.
TEST_F(HeartbeatFileStoreTest, AnotherProcesssTemporaryOutlivesOurSaves) {
  const std::string other_key = key_ + "-other";
  const vellmaris::testing::ScopedEnvironmentVariable child_key(
      "VELLMARIS_STORE_CHILD_KEY", other_key);
  const std::string stem =
      ("heartbeats-" + CleanHeartbeatKey(other_key)).substr(0, 32) + ".";
  const auto others = [&] {
    std::set<std::string> names;
    for (const std::string& name : NewTemporaries()) {
      if (name.compare(0, stem.size(), stem) == 0) {
        names.insert(name);
      }
    }
    return names;
  };
  vellmaris::testing::ChildProcess saver(
      {"--gtest_also_run_disabled_tests",
       "--gtest_filter=HeartbeatFileStoreChild.DISABLED_SaveThatNeverEnds"});
  ASSERT_TRUE(saver.started());
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "waiting for the other save", [&] {
        while (others().empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
  const std::set<std::string> mid_save = others();
  ASSERT_EQ(mid_save.size(), 1u);

  FaultInjectingFileSystem unlockable;
  unlockable.Fail(FileCall::kTryLock, 1, kLockUnsupported,
                  FaultInjectingFileSystem::Repeat::kFromThenOn);
  HeartbeatFileStore store(key_, logger_, unlockable);
  EXPECT_TRUE(store.Save(Sample()));
  EXPECT_TRUE(HeartbeatFileStore(key_, logger_).Save(Sample()));
  EXPECT_EQ(others(), mid_save);

  saver.Kill();
  saver.Wait();
  vellmaris::testing::ChildProcess next(
      {"--gtest_also_run_disabled_tests",
       "--gtest_filter=HeartbeatFileStoreChild.DISABLED_SavesOnce"});
  ASSERT_TRUE(next.started());
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_EQ(others(), std::set<std::string>{});
}

// The child processes of the test above; they do nothing when run alone.
TEST(HeartbeatFileStoreChild, DISABLED_SaveThatNeverEnds) {
  const char* key = std::getenv("VELLMARIS_STORE_CHILD_KEY");
  if (key == nullptr) {
    GTEST_SKIP() << "run by AnotherProcesssTemporaryOutlivesOurSaves";
  }
  vellmaris::testing::CapturingLogger logger;
  FaultInjectingFileSystem files;
  files.Stall(FileCall::kSync, 1);
  HeartbeatFileStore store(key, logger, files);
  static_cast<void>(store.Save(Sample()));
}

TEST(HeartbeatFileStoreChild, DISABLED_SavesOnce) {
  const char* key = std::getenv("VELLMARIS_STORE_CHILD_KEY");
  if (key == nullptr) {
    GTEST_SKIP() << "run by AnotherProcesssTemporaryOutlivesOurSaves";
  }
  vellmaris::testing::CapturingLogger logger;
  EXPECT_TRUE(HeartbeatFileStore(key, logger).Save(Sample()));
}
#endif

// Two stores on one file, as two apps whose keys clean alike or two
// processes, each adding its own days under the lock; a third reads without
// the lock and must always find a whole record.
TEST_F(HeartbeatFileStoreTest, ConcurrentWritersKeepEveryChange) {
  constexpr int kRounds = 100;
  HeartbeatFileStore first(key_, logger_);
  HeartbeatFileStore second(key_ + ".", logger_);
  ASSERT_EQ(first.file_path(), second.file_path());
  ASSERT_TRUE(first.Save(Sample()));
  std::atomic<bool> done{false};
  const auto writer = [&](const HeartbeatFileStore& store,
                          const std::string& agent) {
    int saved = 0;
    for (int round = 1; round <= kRounds; ++round) {
      const HeartbeatFileStore::Lock lock = store.LockFile();
      StoredHeartbeats record;
      if (!lock || !store.Load(record)) {
        continue;
      }
      AppendDay(record, agent, std::to_string(1000 + round));
      saved += store.Save(record) ? 1 : 0;
    }
    return saved;
  };
  auto a = std::async(std::launch::async, writer, std::cref(first), "a");
  auto b = std::async(std::launch::async, writer, std::cref(second), "b");
  int empty_reads = 0;
#ifndef _WIN32
  // Under Windows a reader without the lock may make a save rewrite the file
  // in place, which is not atomic; natively every read is whole.
  auto reader = std::async(std::launch::async, [&] {
    HeartbeatFileStore store(key_, logger_);
    int empty = 0;
    StoredHeartbeats record;
    while (!done) {
      empty += store.Load(record) && record.dates_by_user_agent.empty();
    }
    empty_reads = empty;
  });
#endif
  EXPECT_EQ(a.get(), kRounds);
  EXPECT_EQ(b.get(), kRounds);
  done = true;
#ifndef _WIN32
  reader.get();
#endif
  EXPECT_EQ(empty_reads, 0);
  StoredHeartbeats record;
  ASSERT_TRUE(first.Load(record));
  for (const char* agent : {"a", "b"}) {
    const std::vector<std::string>& days = record.dates_by_user_agent[agent];
    ASSERT_EQ(days.size(), kMaxDaysPerUserAgent) << agent;
    EXPECT_EQ(days.front(), std::to_string(1000 + kRounds - 29)) << agent;
    EXPECT_EQ(days.back(), std::to_string(1000 + kRounds)) << agent;
  }
}

// A store that gives up waiting saves nothing: the holder's file stays as
// the holder left it.
TEST_F(HeartbeatFileStoreTest, HeldLockMakesOthersGiveUpWithAMessage) {
  HeartbeatFileStore holder(key_, logger_);
  HeartbeatFileStore waiter(key_, logger_, platform::DefaultFileSystem(),
                            std::chrono::milliseconds(50));
  const HeartbeatFileStore::Lock held = holder.LockFile();
  ASSERT_TRUE(held);
  ASSERT_TRUE(holder.Save(Sample()));
  const std::string before = ReadFileBytes(path_);
  StoredHeartbeats changed = Sample();
  changed.dates_by_user_agent["waiter/1"] = {"2024-01-03"};
  logger_.Clear();
  // From another thread, as another app's worker would.
  auto attempt = std::async(std::launch::async, [&] {
    return static_cast<bool>(waiter.LockFile()) || waiter.Save(changed);
  });
  EXPECT_FALSE(attempt.get());
  EXPECT_EQ(logger_.Count("ERROR: Gave up waiting 50 ms for the lock of '" +
                          vellmaris::testing::PathToUtf8(path_) + "'. "),
            2);
  EXPECT_EQ(ReadFileBytes(path_), before);
  EXPECT_EQ(NewTemporaries(), std::set<std::string>{});
}

// Each file has a lock of its own: a store holding one file's lock, as a
// pass in the middle of its flush, keeps no other file's store waiting.
TEST_F(HeartbeatFileStoreTest, StoresOfOtherFilesDoNotWait) {
  HeartbeatFileStore holder(key_, logger_);
  const HeartbeatFileStore::Lock held = holder.LockFile();
  ASSERT_TRUE(held);
  for (const char* suffix : {"-b", "-C", "-\xC3\xBC"}) {
    HeartbeatFileStore other(key_ + suffix, logger_,
                             platform::DefaultFileSystem(),
                             std::chrono::milliseconds(50));
    auto saved =
        std::async(std::launch::async, [&] { return other.Save(Sample()); });
    EXPECT_TRUE(saved.get()) << suffix;
    fs::remove(fs::path(other.file_path()));
  }
}

// Where byte-range locks are refused, a lock file beside the data stands in:
// a live holder's is waited for, one whose holder has ended is broken at
// once, and one whose holder cannot be asked only once it has stood for
// kUnknownHolderStaleAfter. A store's own lock file goes with its lock.
TEST_F(HeartbeatFileStoreTest, WithoutByteRangeLocksALockFileStandsIn) {
  const fs::path lock_file =
      path_.parent_path() / internal::LockFileName(internal::FoldedNameHash(
                                path_.filename().native()));
  platform::ProcessIdentity ended = platform::CurrentProcess();
  ended.start += 1;
  const std::string ended_token = platform::FormatProcessIdentity(ended) + ".1";
  const struct {
    const char* name;
    std::string content;
    // The lock file of a breaker stopped midway, when not empty.
    std::string breaker;
    bool taken;
  } cases[] = {
      {"running holder",
       platform::FormatProcessIdentity(platform::CurrentProcess()) + ".1", "",
       false},
      {"ended holder", ended_token, "", true},
      {"unreadable holder", "", "", false},
      {"ended holder, ended breaker", ended_token, ended_token, true},
  };
  // Waited for past the bound, a holder that cannot be asked is broken.
  const auto past_the_bound =
      HeartbeatFileStore::kUnknownHolderStaleAfter + std::chrono::seconds(30);
  FaultInjectingFileSystem unlockable;
  unlockable.Fail(FileCall::kTryLock, 1, kLockUnsupported,
                  FaultInjectingFileSystem::Repeat::kFromThenOn);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(lock_file, c.content);
    fs::path break_file = lock_file;
    break_file += ".break";
    if (!c.breaker.empty()) {
      WriteFileBytes(break_file, c.breaker);
    }
    HeartbeatFileStore store(key_, logger_, unlockable,
                             std::chrono::milliseconds(50));
    logger_.Clear();
    const bool saved = store.Save(Sample());
    EXPECT_EQ(saved, c.taken);
    if (!c.taken && c.content.empty()) {
      HeartbeatFileStore patient(key_, logger_, unlockable, past_the_bound);
      EXPECT_TRUE(patient.Save(Sample()));
      EXPECT_FALSE(fs::exists(lock_file));
      continue;
    }
    EXPECT_EQ(fs::exists(path_), c.taken);
    EXPECT_EQ(logger_.Count("ERROR: Gave up waiting 50 ms"), c.taken ? 0 : 1);
    // Taken and let go, or left to its holder.
    if (c.taken) {
      EXPECT_FALSE(fs::exists(lock_file));
    } else {
      EXPECT_EQ(ReadFileBytes(lock_file), c.content);
    }
    EXPECT_FALSE(fs::exists(break_file));
    fs::remove(lock_file);
    fs::remove(path_);
  }
}

#ifndef _WIN32
TEST_F(HeartbeatFileStoreTest, SaveWithoutAFolderFails) {
  ScopedTempDir blocked;
  vellmaris::testing::ScopedEnvironmentVariable home("XDG_DATA_HOME",
                                                     blocked.path().string());
  WriteFileBytes(blocked.path() / "firebase-heartbeat", "a file, not a folder");
  logger_.Clear();
  HeartbeatFileStore store(key_, logger_);
  EXPECT_TRUE(store.file_path().empty());
  EXPECT_FALSE(store.Save(Sample()));
  StoredHeartbeats record;
  EXPECT_FALSE(store.Load(record));
  EXPECT_EQ(logger_.Count("ERROR: Unable to open '' for writing."), 1);
}
#endif

#ifndef _WIN32
TEST_F(HeartbeatFileStoreTest, FifoInPlaceOfTheFileIsUnopenable) {
  fs::remove(path_);
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  logger_.Clear();
  // The load does not wait for the FIFO's other end.
  HeartbeatFileStore store(key_, logger_);
  StoredHeartbeats record;
  EXPECT_FALSE(store.Load(record));
  EXPECT_THAT(logger_.Lines(),
              ElementsAre("ERROR: Unable to open '" + path_.string() +
                          "' for reading. not a regular file"));
}
#else
// Another program (a scanner, a backup tool) holding the file open keeps it
// from being replaced: the save waits a moment for it, then fails with the
// cause and leaves the file whole for the next pass.
TEST_F(HeartbeatFileStoreTest,
       ReaderElsewhereDelaysOrFailsASaveButNeverHarmsIt) {
  HeartbeatFileStore store(key_, logger_);
  ASSERT_TRUE(store.Save(Sample()));
  const std::string before = ReadFileBytes(path_);
  const auto open_reader = [this] {
    return firebase::platform::ScopedHandle(
        CreateFileW(path_.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  StoredHeartbeats changed = Sample();
  changed.dates_by_user_agent["agent/2"] = {"2024-01-03"};

  firebase::platform::ScopedHandle reader = open_reader();
  ASSERT_TRUE(reader);
  {
    logger_.Clear();
    if (!store.Save(changed)) {
      EXPECT_THAT(logger_.Lines(),
                  ElementsAre(StartsWith("ERROR: Unable to replace '" +
                                         vellmaris::testing::PathToUtf8(path_) +
                                         "' with its new content. ")));
      EXPECT_EQ(ReadFileBytes(path_), before);
      EXPECT_EQ(NewTemporaries(), std::set<std::string>{});
    }
  }

  // A reader that lets go within the moment costs no save.
  reader = open_reader();
  ASSERT_TRUE(reader);
  auto closer = std::async(std::launch::async, [&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader.reset();
  });
  changed.dates_by_user_agent["agent/3"] = {"2024-01-03"};
  EXPECT_TRUE(store.Save(changed));
  closer.get();
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.dates_by_user_agent, changed.dates_by_user_agent);
  EXPECT_EQ(NewTemporaries(), std::set<std::string>{});
}
#endif

#ifndef _WIN32
TEST_F(HeartbeatFileStoreTest, OutsideReaderDecodesTheFile) {
  HeartbeatFileStore store(key_, logger_);
  ASSERT_TRUE(store.Save(Sample()));
  ScopedTempDir out;
  const std::string command = std::string(FLATC_EXECUTABLE) +
                              " --json --raw-binary --strict-json -o '" +
                              out.path().string() + "' " + HEARTBEAT_SCHEMA +
                              " -- '" + path_.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string json =
      ReadFileBytes(out.path() / (path_.filename().string() + ".json"));
  json.erase(std::remove_if(json.begin(), json.end(),
                            [](char c) { return c == ' ' || c == '\n'; }),
             json.end());
  EXPECT_EQ(json,
            "{\"last_recorded_date\":\"2024-01-02\",\"user_agent_entries\":[{"
            "\"agent\":\"agent/1\",\"dates\":[\"2024-01-01\",\"2024-01-02\"]}]"
            "}");
}
#endif

}  // namespace
}  // namespace firebase::heartbeat
