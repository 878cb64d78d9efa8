// The recording pass against a failing disk and programs that hold the file:
// every file-system call that a clean pass makes is failed once, and from
// then on, with each error such a disk or program gives.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/app_data_dir.h"
#include "base/atomic_file_writer.h"
#include "base/testing/capturing_logger.h"
#include "base/testing/fault_injecting_file_system.h"
#include "base/testing/isolated_data_home.h"
#include "base/testing/test_environment.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store.h"

#ifdef _WIN32
#include "base/win32.h"
#endif

namespace firebase::heartbeat {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultInjectingFileSystem;
using platform::testing::FileCall;
using Repeat = FaultInjectingFileSystem::Repeat;

constexpr char kToday[] = "2024-03-07";

// Each error with what it means to a lock and to a replace, stated here
// rather than asked of the code under test.
const struct {
  const char* name;
  int code;
  platform::LockFailure as_lock_failure;
  // Another program's open handle: a replace is tried again.
  bool sharing_refusal;
} kErrors[] = {
#ifdef _WIN32
    {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION,
     platform::LockFailure::kOther, true},
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, platform::LockFailure::kOther,
     true},
    {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION,
     platform::LockFailure::kHeldElsewhere, true},
    {"ERROR_INVALID_FUNCTION", ERROR_INVALID_FUNCTION,
     platform::LockFailure::kUnsupported, false},
    {"ERROR_DISK_FULL", ERROR_DISK_FULL, platform::LockFailure::kOther, false},
#else
    {"ENOSPC", ENOSPC, platform::LockFailure::kOther, false},
    {"EIO", EIO, platform::LockFailure::kOther, false},
    {"EACCES", EACCES, platform::LockFailure::kOther, false},
    {"ENOLCK", ENOLCK, platform::LockFailure::kUnsupported, false},
#endif
};

// Calls whose failure no retry or fallback can make up for: the pass must
// then record nothing.
bool EndsThePass(FileCall call) {
  switch (call) {
    case FileCall::kOpenForReading:
    case FileCall::kGetSize:
    case FileCall::kRead:
    case FileCall::kCreateNew:
    case FileCall::kWrite:
    case FileCall::kSync:
    case FileCall::kClose:
      return true;
    default:
      return false;
  }
}

class FixedDate final : public DateProvider {
 public:
  std::string CurrentUtcDate() override { return kToday; }
};

class HeartbeatFailureTest : public ::testing::Test {
 protected:
  HeartbeatFailureTest() {
    key_ = std::string("com.example.") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = vellmaris::testing::PathFromUtf8(AppDataDir("firebase-heartbeat") +
                                             "/heartbeats-" +
                                             CleanHeartbeatKey(key_));
    fs::remove(path_);
    earlier_temporaries_ = Temporaries();
    // Two other user agents with 30 days each.
    for (const char* agent : {"agent/a", "agent/b"}) {
      for (int day = 1; day <= 30; ++day) {
        history_.dates_by_user_agent[agent].push_back(
            "2024-01-" + std::string(day < 10 ? "0" : "") +
            std::to_string(day));
      }
    }
    history_.last_recorded_date = "2024-01-30";
  }
  ~HeartbeatFailureTest() override { fs::remove(path_); }

  void WriteHistory() {
    HeartbeatFileStore store(key_, logger_);
    ASSERT_TRUE(store.Save(history_));
  }

  // The file as a clean store reads it.
  StoredHeartbeats Stored() {
    HeartbeatFileStore store(key_, logger_);
    StoredHeartbeats record;
    EXPECT_TRUE(store.Load(record));
    return record;
  }

  bool KeepsHistory(const StoredHeartbeats& record) const {
    for (const auto& [agent, days] : history_.dates_by_user_agent) {
      auto found = record.dates_by_user_agent.find(agent);
      if (found == record.dates_by_user_agent.end() || found->second != days) {
        return false;
      }
    }
    return true;
  }

  bool RecordsToday(const StoredHeartbeats& record) const {
    auto found = record.dates_by_user_agent.find(kUserAgent);
    return record.last_recorded_date == kToday &&
           found != record.dates_by_user_agent.end() &&
           found->second == std::vector<std::string>{kToday};
  }

  std::set<std::string> Temporaries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
      const std::string name =
          vellmaris::testing::PathToUtf8(entry.path().filename());
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
          earlier_temporaries_.count(name) == 0) {
        names.insert(name);
      }
    }
    return names;
  }

  static constexpr char kUserAgent[] = "failure-test/1";
  static std::string UserAgent() { return kUserAgent; }

  testing::IsolatedDataHome data_home_{"vellmaris-failures"};
  vellmaris::testing::CapturingLogger logger_;
  std::string key_;
  fs::path path_;
  StoredHeartbeats history_;
  std::set<std::string> earlier_temporaries_;
};

// A crash right after the replace must find the new bytes on the disk.
TEST_F(HeartbeatFailureTest, SaveFlushesTheNewFileBeforeItReplacesTheOld) {
  WriteHistory();
  FaultInjectingFileSystem files;
  HeartbeatFileStore store(key_, logger_, files);
  files.Reset();
  ASSERT_TRUE(store.Save(history_));
  const std::vector<FileCall> calls = files.calls();
  EXPECT_THAT(calls, ::testing::IsSupersetOf({FileCall::kSync}));
  std::vector<FileCall> writing;
  for (FileCall call : calls) {
    if (call == FileCall::kCreateNew || call == FileCall::kWrite ||
        call == FileCall::kSync || call == FileCall::kClose ||
        call == FileCall::kReplace) {
      writing.push_back(call);
    }
  }
  EXPECT_THAT(writing,
              ::testing::ElementsAre(FileCall::kCreateNew, FileCall::kWrite,
                                     FileCall::kSync, FileCall::kClose,
                                     FileCall::kReplace));
}

TEST_F(HeartbeatFailureTest, NoSingleFailedCallLosesARecordedDay) {
  // A clean pass, watched: the calls to fail, each by its kind and number.
  WriteHistory();
  FaultInjectingFileSystem files;
  {
    FixedDate date;
    HeartbeatController controller(key_, logger_, &UserAgent, date, files);
    controller.RecordTodaysHeartbeat();
    ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(60)));
  }
  ASSERT_TRUE(RecordsToday(Stored()));
  std::vector<std::pair<FileCall, int>> targets;
  std::map<FileCall, int> seen;
  std::string names;
  for (FileCall call : files.calls()) {
    targets.emplace_back(call, ++seen[call]);
    names += std::string(" ") + platform::testing::FileCallName(call);
  }
  ASSERT_GE(targets.size(), 8u);

  int cases = 0;
  int lost = 0;
  int silent = 0;
  for (const auto& [call, nth] : targets) {
    for (const auto& error : kErrors) {
      for (Repeat repeat : {Repeat::kOnce, Repeat::kFromThenOn}) {
        const std::string name =
            std::string(platform::testing::FileCallName(call)) + " #" +
            std::to_string(nth) + " " + error.name +
            (repeat == Repeat::kOnce ? " once" : " from then on");
        SCOPED_TRACE(name);
        WriteHistory();
        files.Reset();
        files.Fail(call, nth, error.code, repeat);
        logger_.Clear();
        FixedDate date;
        HeartbeatController controller(key_, logger_, &UserAgent, date, files);
        controller.RecordTodaysHeartbeat();
        // Still answering.
        ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(60)));
        ++cases;
        EXPECT_GE(files.failures(), 1) << "the call was never made";

        // A failed save removes its temporary file itself.
        EXPECT_EQ(Temporaries(), std::set<std::string>{});
        const StoredHeartbeats after = Stored();
        if (!KeepsHistory(after)) {
          ++lost;
          ADD_FAILURE() << "days lost";
        }
        const bool recorded = RecordsToday(after);
        const std::string cause =
            platform::Status::SystemError(error.code).ToString();
        const bool named = logger_.Count(cause) > 0;
        // Where locking is not supported the pass takes a lock file.
        if (call == FileCall::kTryLock &&
            error.as_lock_failure == platform::LockFailure::kUnsupported) {
          EXPECT_TRUE(recorded);
        }
        // A replace refused by another program's handle is tried again, a
        // counted number of times; any other refusal ends the save.
        if (call == FileCall::kReplace) {
          const std::vector<FileCall> made = files.calls();
          const int attempts = static_cast<int>(
              std::count(made.begin(), made.end(), FileCall::kReplace));
          const int expected = !error.sharing_refusal ? 1
                               : repeat == Repeat::kOnce
                                   ? 2
                                   : platform::kReplaceAttempts;
          EXPECT_EQ(attempts, expected);
          EXPECT_EQ(recorded, error.sharing_refusal && repeat == Repeat::kOnce);
          EXPECT_EQ(logger_.Count("Unable to replace"), recorded ? 0 : 1);
        }
        if (EndsThePass(call)) {
          EXPECT_FALSE(recorded)
              << "a failed " << platform::testing::FileCallName(call)
              << " was taken for success";
        }
        if (!recorded && !named) {
          ++silent;
          ADD_FAILURE() << "nothing recorded and the cause not logged";
        }

        // The next pass, on a sound disk, records today and leaves no
        // temporary file.
        files.Reset();
        controller.RecordTodaysHeartbeat();
        ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(60)));
        const StoredHeartbeats next = Stored();
        EXPECT_TRUE(KeepsHistory(next));
        EXPECT_TRUE(RecordsToday(next));
        EXPECT_EQ(Temporaries(), std::set<std::string>{});
      }
    }
  }
  std::printf("fault table: %d cases, %d lost, %d silent; calls:%s\n", cases,
              lost, silent, names.c_str());
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(silent, 0);
}

}  // namespace
}  // namespace firebase::heartbeat
