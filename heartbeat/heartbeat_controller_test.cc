/*
 * Tests HeartbeatController through its public calls. Each pass runs against a real heartbeat file
 * in an isolated data folder, and the file is read back through a fresh HeartbeatFileStore. The
 * fixture builds a key from the test's name, so every test has its own file, which is removed
 * before and after the test. RunOnce builds one controller per pass, as one run of an app would,
 * and FakeDateProvider and user_agent_ set the day and the agent. Other tests use
 * FaultInjectingFileSystem to fail or stall single file calls, and a death test ends the process
 * while passes are stuck.
 */
#include "heartbeat/heartbeat_controller.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_data_dir.h"
#include "base/clock.h"
#include "base/process_exit.h"
#include "base/testing/capturing_logger.h"
#include "base/testing/fault_injecting_file_system.h"
#include "base/testing/hang_guard.h"
#include "base/testing/isolated_data_home.h"
#include "base/testing/test_environment.h"

#ifdef _WIN32
#include "base/win32.h"
#endif

namespace firebase::heartbeat {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultInjectingFileSystem;
using platform::testing::FileCall;
using vellmaris::testing::PathFromUtf8;
using vellmaris::testing::ReadFileBytes;
using vellmaris::testing::ScopedEnvironmentVariable;
using vellmaris::testing::ScopedTempDir;

#ifdef _WIN32
// The platform's disk-full code, so that the injected write failure reports what a full disk would
// report.
constexpr int kDiskFull = ERROR_DISK_FULL;
#else
constexpr int kDiskFull = ENOSPC;
#endif

// Guarded by a mutex because the worker thread can read the date while the test thread calls
// SetToday.
class FakeDateProvider final : public DateProvider {
 public:
  explicit FakeDateProvider(std::string today) : today_(std::move(today)) {}
  std::string CurrentUtcDate() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return today_;
  }
  void SetToday(std::string today) {
    std::lock_guard<std::mutex> lock(mutex_);
    today_ = std::move(today);
  }

 private:
  std::mutex mutex_;
  std::string today_;
};

class HeartbeatControllerTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so data_home_ already redirects AppDataDir when path_
  // is worked out. Removing path_ first clears anything left by an earlier run.
  HeartbeatControllerTest() {
    key_ = std::string("com.example.") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = PathFromUtf8(AppDataDir("firebase-heartbeat") + "/heartbeats-" +
                         CleanHeartbeatKey(key_));
    fs::remove_all(path_);
  }
  ~HeartbeatControllerTest() override { fs::remove_all(path_); }

  // One recording pass by a controller that lives just for it, as in one
  // run of the application.
  void RunOnce(const std::string& key, const std::string& today) {
    // Declared before the controller, so it is destroyed after it, as the header requires.
    FakeDateProvider dates(today);
    HeartbeatController controller(key, logger_, UserAgent(), dates);
    controller.RecordTodaysHeartbeat();
    // An ASSERT in a helper returns only from the helper. A timeout fails the test, and the
    // controller's destructor still stops the worker.
    ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(30)));
  }

  // The agent is changed only between passes.
  UserAgentSource UserAgent() {
    // The lambda reads user_agent_ when the pass runs, so a change made between RunOnce calls
    // becomes the next pass's agent.
    return [this] { return user_agent_; };
  }

  // Reads through a store on the default file system, so fault injection never affects what is
  // checked. A failed load yields an empty record.
  StoredHeartbeats Stored() {
    HeartbeatFileStore store(key_, logger_);
    StoredHeartbeats record;
    EXPECT_TRUE(store.Load(record));
    return record;
  }

  // Seeds the file with a chosen record before a pass runs.
  void Store(const StoredHeartbeats& record) {
    HeartbeatFileStore store(key_, logger_);
    ASSERT_TRUE(store.Save(record));
  }

  // Declared first so that the data home is isolated before anything below it touches the disk.
  testing::IsolatedDataHome data_home_{"vellmaris-controller"};
  vellmaris::testing::CapturingLogger logger_;
  std::string user_agent_ = "heartbeat-test/1";
  std::string key_;
  fs::path path_;
};

// With no file yet, one pass creates it with exactly one agent holding one day.
TEST_F(HeartbeatControllerTest, FirstRunRecordsToday) {
  RunOnce(key_, "2024-03-07");
  const StoredHeartbeats record = Stored();
  EXPECT_EQ(record.last_recorded_date, "2024-03-07");
  ASSERT_EQ(record.dates_by_user_agent.size(), 1u);
  EXPECT_EQ(record.dates_by_user_agent.begin()->first, user_agent_);
  EXPECT_EQ(record.dates_by_user_agent.begin()->second,
            std::vector<std::string>{"2024-03-07"});
}

// An owner may destroy its controller while the worker is inside a pass and
// then what the pass uses (here the date provider, as an app does): the
// destructor returns only once the pass is over.
TEST_F(HeartbeatControllerTest, DestructionWaitsForThePassInFlight) {
  // entered shows that the worker is inside the pass, and released holds it there. The
  // std::function needs a copyable lambda, so the move-only promise is captured by reference and
  // the future is shared.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto dates = std::make_unique<FakeDateProvider>("2024-03-07");
  auto controller = std::make_unique<HeartbeatController>(
      key_, logger_,
      [&entered, released] {
        entered.set_value();
        released.wait();
        return std::string("heartbeat-test/1");
      },
      *dates);
  controller->RecordTodaysHeartbeat();
  entered.get_future().wait();

  // The reset runs on its own thread because a destructor that waits would otherwise block this
  // test.
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    controller.reset();
    destroyed = true;
  });
  // Time for a destructor that does not wait to return.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The pass is still held, so a destructor that waits has not returned yet.
  EXPECT_FALSE(destroyed);
  release.set_value();
  destroyer.join();
  // The provider is freed only after the destructor has returned, as an app would free it.
  dates.reset();
  // The held pass still finished its save while the controller was being destroyed.
  EXPECT_EQ(Stored().last_recorded_date, "2024-03-07");
}

// The agent changes too, which shows that the once-a-day check goes by the last recorded date and
// not by the agent.
TEST_F(HeartbeatControllerTest, SecondRunOnTheSameDayChangesNothing) {
  RunOnce(key_, "2024-03-07");
  const std::string before = ReadFileBytes(path_);
  user_agent_ = "heartbeat-test/same-day-other-agent";
  RunOnce(key_, "2024-03-07");
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(HeartbeatControllerTest, NewDayWithANewUserAgent) {
  const std::string agent_a = user_agent_;
  RunOnce(key_, "2024-03-07");
  user_agent_ = "heartbeat-test/2";
  const std::string agent_b = user_agent_;
  RunOnce(key_, "2024-03-08");
  const StoredHeartbeats record = Stored();
  EXPECT_EQ(record.last_recorded_date, "2024-03-08");
  EXPECT_EQ(record.dates_by_user_agent.at(agent_a),
            std::vector<std::string>{"2024-03-07"});
  EXPECT_EQ(record.dates_by_user_agent.at(agent_b),
            std::vector<std::string>{"2024-03-08"});
}

// With 29 stored days, today makes 30 and 2024-01-01 stays. With 30, today makes 31, so 2024-01-01
// is dropped and 2024-01-02 becomes the oldest. "other agent" keeps its one day, which shows the
// trimming is per agent.
TEST_F(HeartbeatControllerTest, EachAgentKeepsItsThirtyLatestDays) {
  const struct {
    int stored_days;
    const char* oldest_kept;
  } cases[] = {
      {29, "2024-01-01"},  // 29 + today: nothing dropped
      {30, "2024-01-02"},  // 30 + today: the oldest goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_days);
    StoredHeartbeats full;
    std::vector<std::string>& days = full.dates_by_user_agent[user_agent_];
    // Pads single digits, so day 5 gives "2024-01-05".
    for (int day = 1; day <= c.stored_days; ++day) {
      days.push_back("2024-01-" + std::string(day < 10 ? "0" : "") +
                     std::to_string(day));
    }
    full.dates_by_user_agent["other agent"] = {"2023-12-31"};
    // The stored last day comes before today, so the pass goes on to record.
    full.last_recorded_date = days.back();
    // Each case overwrites the file the previous case left behind.
    Store(full);

    RunOnce(key_, "2024-02-01");
    const StoredHeartbeats record = Stored();
    const auto& kept = record.dates_by_user_agent.at(user_agent_);
    ASSERT_EQ(kept.size(), kMaxDaysPerUserAgent);
    EXPECT_EQ(kept.front(), c.oldest_kept);
    EXPECT_EQ(kept.back(), "2024-02-01");
    EXPECT_EQ(record.dates_by_user_agent.at("other agent"),
              std::vector<std::string>{"2023-12-31"});
  }
}

// The fault is set after construction but before the first pass. The store is created inside that
// pass, so the fault hits its first write.
TEST_F(HeartbeatControllerTest, FailedSaveIsRetriedTheSameDay) {
  FakeDateProvider dates("2024-03-07");
  platform::testing::FaultInjectingFileSystem files;
  HeartbeatController controller(key_, logger_, UserAgent(), dates, files);
  // The disk is full for the first save only.
  files.Fail(platform::testing::FileCall::kWrite, 1, kDiskFull,
             platform::testing::FaultInjectingFileSystem::Repeat::kOnce);
  controller.RecordTodaysHeartbeat();
  ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(logger_.Count("ERROR: Unable to write '"), 1);
  // The file never existed, so a failed first save leaves nothing recorded.
  EXPECT_TRUE(Stored().last_recorded_date.empty());

  // Room again, later the same day: the same controller records.
  controller.RecordTodaysHeartbeat();
  ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(30)));
  // A failed save must not mark the day as recorded, so a later pass by the same controller on the
  // same day still writes.
  EXPECT_EQ(Stored().last_recorded_date, "2024-03-07");
}

// A stored date after today makes the pass end without saving, so the file's bytes are unchanged.
TEST_F(HeartbeatControllerTest, StoredDateAfterTodayStopsThePass) {
  StoredHeartbeats future;
  future.last_recorded_date = "2099-01-01";
  future.dates_by_user_agent["agent"] = {"2099-01-01"};
  Store(future);
  const std::string before = ReadFileBytes(path_);
  RunOnce(key_, "2024-03-07");
  EXPECT_EQ(ReadFileBytes(path_), before);
}

// Two passes log two read failures, so a failed load is not remembered between passes, and the
// directory is left in place.
TEST_F(HeartbeatControllerTest, UnreadableFileIsNeverWritten) {
  // A folder stands where the file should be.
  fs::create_directories(path_);
  {
    FakeDateProvider dates("2024-03-07");
    HeartbeatController controller(key_, logger_, UserAgent(), dates);
    controller.RecordTodaysHeartbeat();
    controller.RecordTodaysHeartbeat();
    ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(30)));
  }
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(logger_.Count("for reading."), 2);
}

#ifndef _WIN32
// XDG_DATA_HOME points at a folder where "firebase-heartbeat" is a regular file, so the data
// folder cannot be made. The folder error is logged once, when the store is created. Each pass
// then fails to read the empty path, which gives two logs. Only POSIX data homes follow
// XDG_DATA_HOME.
TEST_F(HeartbeatControllerTest, MissingFolderLogsEveryPass) {
  ScopedTempDir blocked;
  ScopedEnvironmentVariable base("XDG_DATA_HOME", blocked.path().string());
  vellmaris::testing::WriteFileBytes(blocked.path() / "firebase-heartbeat",
                                     "a file, not a folder");
  FakeDateProvider dates("2024-03-07");
  HeartbeatController controller(key_, logger_, UserAgent(), dates);
  controller.RecordTodaysHeartbeat();
  controller.RecordTodaysHeartbeat();
  ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(logger_.Count(": non-directory already exists"), 1);
  EXPECT_EQ(logger_.Count("ERROR: Unable to open '' for reading."), 2);
}
#endif

// The twin key cleans to the same file name, so its same-day pass finds today already recorded and
// writes nothing.
TEST_F(HeartbeatControllerTest, KeysThatCleanAlikeShareOneFile) {
  const std::string twin = key_ + ".";  // the full stop is cleaned away
  ASSERT_EQ(CleanHeartbeatKey(twin), CleanHeartbeatKey(key_));
  RunOnce(key_, "2024-03-07");
  const std::string before = ReadFileBytes(path_);
  RunOnce(twin, "2024-03-07");
  EXPECT_EQ(ReadFileBytes(path_), before);
}

// True once the disk has seen a sync call. With the first sync stalled, this means the pass is
// blocked inside its flush.
bool StuckInSync(const FaultInjectingFileSystem& disk) {
  const std::vector<FileCall> calls = disk.calls();
  return std::find(calls.begin(), calls.end(), FileCall::kSync) != calls.end();
}

// The end of the process while passes are stuck in the middle of their
// saves (the flush never returns): the process ends within the bound,
// leaving them where they are.
TEST(HeartbeatExitTest, ProcessEndsWhilePassesAreStuckInTheirSaves) {
  // The "threadsafe" style runs the death test in a freshly started copy of the binary, so the
  // child does not inherit this process's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Bounds the whole exit check, so a hang fails the test instead of blocking the run.
  vellmaris::testing::RunOrFailAfter(std::chrono::seconds(120), "the exit", [] {
    EXPECT_EXIT(
        {
#ifndef _WIN32
          // Removed by hand below: this process runs no destructors.
          vellmaris::testing::ScopedTempDir data("vellmaris-exit");
          vellmaris::testing::ScopedEnvironmentVariable data_home(
              "XDG_DATA_HOME", vellmaris::testing::PathToUtf8(data.path()));
#endif
          vellmaris::testing::CapturingLogger logger;
          FakeDateProvider dates("2024-03-07");
          constexpr int kStuck = 3;
          std::vector<std::unique_ptr<FaultInjectingFileSystem>> disks;
          std::vector<std::unique_ptr<HeartbeatController>> controllers;
          for (int i = 0; i < kStuck; ++i) {
            // Each controller gets its own disk, so every stall applies to that controller's first
            // sync.
            disks.push_back(std::make_unique<FaultInjectingFileSystem>());
            disks.back()->Stall(FileCall::kSync, 1);
            controllers.push_back(std::make_unique<HeartbeatController>(
                "exit.stuck" + std::to_string(i), logger,
                [] { return std::string("agent"); }, dates, *disks.back()));
            controllers.back()->RecordTodaysHeartbeat();
          }
          for (const auto& disk : disks) {
            // Waits until every pass is stuck before the workers are stopped.
            while (!StuckInSync(*disk)) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
          }
          const bool stopped =
              scheduler::StopAllWorkers(MonotonicMilliseconds() + 500);
          std::fprintf(stderr, "stopped %d\n", stopped);
#ifndef _WIN32
          std::filesystem::remove_all(data.path());
#endif
          if (!stopped) {
            // Exit code 3 is the outcome EXPECT_EXIT requires. The std::_Exit(4) below is reached
            // only if the workers stopped, which fails the expectation.
            vellmaris::EndProcessNow(3);
          }
          std::_Exit(4);
        },
        ::testing::ExitedWithCode(3), "stopped 0");
  });
}

}  // namespace
}  // namespace firebase::heartbeat
