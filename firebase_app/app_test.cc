#include "firebase_app/app.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_data_dir.h"
#include "base/testing/allocation_count.h"
#include "base/testing/hang_guard.h"
#include "base/testing/isolated_data_home.h"
#include "base/testing/test_environment.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/logger.h"
#include "firebase_app/registry_mutex.h"
#include "firebase_app/testing/log_capture.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#endif

namespace firebase {

namespace {

using testing::LogCapture;
using vellmaris::testing::PathFromUtf8;
using vellmaris::testing::ScopedCurrentDirectory;
using vellmaris::testing::ScopedTempDir;
using vellmaris::testing::WriteFileBytes;

AppOptions CompleteOptions() {
  AppOptions options;
  options.set_api_key("secret-api-key-123");
  options.set_app_id("1:42:android:app");
  options.set_project_id("demo-project");
  options.set_messaging_sender_id("42");
  options.set_database_url("https://demo.example");
  return options;
}

// Lets `app`'s heartbeat pass finish before a death test's child exits: on
// Windows the exit ends the worker wherever it is, and a worker ended while
// it holds a lock of the C runtime (a stream's, the heap's) would hang the
// rest of the exit.
void ExitReady(App* app) {
  if (app != nullptr && app->heartbeat_controller() != nullptr) {
    app->heartbeat_controller()->WaitUntilIdle(std::chrono::seconds(30));
  }
}

// Apps live for the whole process: every test uses names of its own, runs in
// an empty working directory, and natively keeps its heartbeat files in a
// folder of its own.
class AppTest : public ::testing::Test {
 protected:
  AppTest() : in_empty_folder_(working_folder_.path()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  // Heartbeats are written after creation returns; they finish before the
  // test's folders go away.
  ~AppTest() override {
    for (App* app : App::ListApps()) {
      app->heartbeat_controller()->WaitUntilIdle(std::chrono::seconds(30));
    }
  }

  static std::string Name(const std::string& stem) {
    return stem + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  ScopedTempDir working_folder_{"vellmaris-app-cwd"};
  ScopedCurrentDirectory in_empty_folder_;
  testing::IsolatedDataHome data_home_{"vellmaris-app-data"};
};

TEST_F(AppTest, CreatingANameTwiceReturnsTheFirstApp) {
  const std::string name = Name("twice");
  App* first = App::Create(CompleteOptions(), name.c_str());
  ASSERT_NE(first, nullptr);
  AppOptions other = CompleteOptions();
  other.set_project_id("another-project");
  LogCapture capture;
  EXPECT_EQ(App::Create(other, name.c_str()), first);
  EXPECT_STREQ(first->options().project_id(), "demo-project");
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{"ERROR: App " + name +
                                     " already created, options will not be "
                                     "applied."});
}

// Lookups take no lock: threads creating apps and finding them at once must
// each see every app it created, and nothing half-registered.
TEST_F(AppTest, ConcurrentCreationAndLookup) {
  constexpr int kThreads = 4;
  constexpr int kAppsEach = 3;
  std::vector<std::string> names;
  names.reserve(size_t{kThreads} * kAppsEach);
  for (int i = 0; i < kThreads * kAppsEach; ++i) {
    names.push_back(Name("concurrent-" + std::to_string(i)));
  }
  std::vector<std::vector<App*>> created(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &names, &created] {
      for (int i = 0; i < kAppsEach; ++i) {
        const std::string& name = names[t * kAppsEach + i];
        created[t].push_back(App::Create(CompleteOptions(), name.c_str()));
        for (const std::string& other : names) {
          App* found = App::Find(other.c_str());
          if (found != nullptr && other != found->name()) {
            created[t].push_back(nullptr);  // a wrong app: fails below
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(created[t].size(), static_cast<size_t>(kAppsEach));
    for (int i = 0; i < kAppsEach; ++i) {
      ASSERT_NE(created[t][i], nullptr);
      EXPECT_EQ(App::Find(names[t * kAppsEach + i].c_str()), created[t][i]);
    }
  }
}

// Threads racing to create one name: the registry keeps exactly one app,
// every other creation either finds it or stops at the assertion (which the
// capture keeps from aborting), and no app that was handed out is replaced.
// The race into the registry is narrow: many threads and many names, while
// another thread keeps taking the registry's lock (as a heartbeat pass does),
// so that creations pile up at it. A replaced app would be destroyed under
// that lock, joining a heartbeat worker that waits for it: a hang.
TEST_F(AppTest, RacingCreationsOfOneNameKeepTheFirstApp) {
  constexpr int kRounds = 40;
  constexpr int kThreads = 16;
  LogCapture capture;
  std::vector<std::string> names;
  std::vector<std::vector<App*>> results(kRounds, std::vector<App*>(kThreads));
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(120), "racing creations of one name", [&] {
        std::atomic<bool> racing{true};
        std::thread contender([&racing] {
          while (racing.load()) {
            MutexLock lock(registry_mutex());
            for (int i = 0; i < 10; ++i) {
              std::this_thread::yield();
            }
          }
        });
        for (int round = 0; round < kRounds; ++round) {
          names.push_back(Name("race-" + std::to_string(round)));
          std::vector<std::thread> threads;
          // Released together, so that the creations overlap.
          std::atomic<int> waiting{kThreads};
          for (App*& result : results[round]) {
            threads.emplace_back([&result, &name = names.back(), &waiting] {
              --waiting;
              while (waiting.load() > 0) {
                std::this_thread::yield();
              }
              result = App::Create(CompleteOptions(), name.c_str());
            });
          }
          for (std::thread& thread : threads) {
            thread.join();
          }
        }
        racing = false;
        contender.join();
      });
  const std::vector<App*> apps = App::ListApps();
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string& name = names[round];
    App* registered = App::Find(name.c_str());
    ASSERT_NE(registered, nullptr) << name;
    EXPECT_EQ(std::count_if(apps.begin(), apps.end(),
                            [&name](App* app) { return name == app->name(); }),
              1)
        << name;
    for (App* result : results[round]) {
      if (result == nullptr) {
        ++refused;
      } else {
        EXPECT_EQ(result, registered) << name;
      }
    }
  }
  EXPECT_EQ(capture.Count("ASSERT: !existing_app"), refused);
}

// Memory that runs out at any step of a creation leaves either no trace of
// the app or the whole app: never an app that ListApps shows and Find does
// not, which a second creation of the name would replace. Each allocation of
// the creation fails in turn, in a fresh process where the creation makes
// the name index grow.
TEST_F(AppTest, ACreationThatRunsOutOfMemoryLeavesNoHalfRegisteredApp) {
  EXPECT_EXIT(
      {
        // The first table holds 16 names, at most half of them used.
        for (int i = 0; i < 8; ++i) {
          ExitReady(App::Create(CompleteOptions(),
                                ("before-" + std::to_string(i)).c_str()));
        }
        const char* name = "ninth";
        App* created = nullptr;
        for (int failing = 1; created == nullptr; ++failing) {
          bool failed = false;
          {
            vellmaris::testing::FailingAllocation failure(failing);
            try {
              created = App::Create(CompleteOptions(), name);
            } catch (const std::bad_alloc&) {
              failed = true;
            }
            failed = failed && vellmaris::testing::FailingAllocation::Failed();
          }
          if (!failed) {
            break;
          }
          const std::vector<App*> apps = App::ListApps();
          const bool listed = std::any_of(
              apps.begin(), apps.end(),
              [name](App* app) { return std::string(app->name()) == name; });
          App* found = App::Find(name);
          if (listed != (found != nullptr) ||
              (found != nullptr && found->heartbeat_controller() == nullptr)) {
            std::fprintf(stderr, "allocation %d failed: listed %d, found %d\n",
                         failing, listed ? 1 : 0, found != nullptr ? 1 : 0);
            std::exit(1);
          }
          created = found;
        }
        const std::vector<App*> apps = App::ListApps();
        for (App* app : apps) {
          ExitReady(app);
        }
        std::exit(created != nullptr && App::Find(name) == created &&
                          App::Create(CompleteOptions(), name) == created &&
                          std::count(apps.begin(), apps.end(), created) == 1
                      ? 0
                      : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AppTest, NamesAreCaseSensitive) {
  const std::string name = Name("Case");
  App* upper = App::Create(CompleteOptions(), name.c_str());
  std::string lower_name = name;
  lower_name[0] = 'c';
  EXPECT_EQ(App::Find(lower_name.c_str()), nullptr);
  App* lower = App::Create(CompleteOptions(), lower_name.c_str());
  EXPECT_NE(upper, lower);
}

TEST_F(AppTest, RefusedOptionsRegisterNothing) {
  const std::string name = Name("refused");
  AppOptions options = CompleteOptions();
  options.set_app_id("");
  LogCapture capture;
  EXPECT_EQ(App::Create(options, name.c_str()), nullptr);
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{
                "ERROR: Unable to load Firebase app options "
                "([google-services-desktop.json, google-services.json] are "
                "missing or malformed)",
                "ERROR: Failed to load default options when attempting to "
                "populate missing fields",
                "ERROR: App ID, API key, and Project ID must be specified in "
                "App options."}));
  EXPECT_EQ(App::Find(name.c_str()), nullptr);
  EXPECT_NE(App::Create(CompleteOptions(), name.c_str()), nullptr);
}

TEST_F(AppTest, MissingProjectIdComesFromTheConfigurationFile) {
  WriteFileBytes(working_folder_.path() / "google-services-desktop.json",
                 R"({"project_info": {"project_id": "from-file",
                           "firebase_url": "https://file.example"},
          "client": [{"client_info": {"mobilesdk_app_id": "file-app-id",
                        "android_client_info": {"package_name": "com.file"}},
                      "api_key": [{"current_key": "file-key"}]}]})");
  AppOptions options = CompleteOptions();
  options.set_project_id("");
  options.set_database_url("");
  App* app = App::Create(options, Name("filled").c_str());
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->options().project_id(), "from-file");
  EXPECT_STREQ(app->options().app_id(), "1:42:android:app");
  EXPECT_STREQ(app->options().api_key(), "secret-api-key-123");
  // Only the three identifiers come from the file.
  EXPECT_STREQ(app->options().database_url(), "");
  EXPECT_STREQ(app->options().package_name(), "");
}

TEST_F(AppTest, CreationLogNamesTheOptionsButNeverTheApiKey) {
  const std::string name = Name("logged");
  LogCapture capture(kLogLevelVerbose);
  App* app = App::Create(CompleteOptions(), name.c_str());
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(
      app->heartbeat_controller()->WaitUntilIdle(std::chrono::seconds(30)));
  const auto lines = capture.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "DEBUG: Creating Firebase App " + name +
                          " for Firebase C++ 13.5.0");
  EXPECT_EQ(lines[1], "DEBUG: Validating semaphore creation.");
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex("DEBUG: Added app name=" + name +
                           ": options, app_id=1:42:android:app, "
                           "database_url=https://demo\\.example, "
                           "messaging_sender_id=42, storage_bucket=, "
                           "project_id=demo-project \\(0x[0-9a-f]{8}\\)")))
      << lines[2];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret-api-key-123"), std::string::npos) << line;
  }
}

TEST_F(AppTest, ListsNamedAppsThenTheDefaultApp) {
  EXPECT_EXIT(
      {
        std::vector<std::string> names;
        for (const char* name : {"b", kDefaultAppName, "a"}) {
          App::Create(CompleteOptions(), name);
        }
        for (App* app : App::ListApps()) {
          names.push_back(app->name());
          ExitReady(app);
        }
        std::exit(names == std::vector<std::string>{"a", "b", kDefaultAppName}
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The end of the process: every app's worker ends (the first app's stands
// idle), and an app created after still answers but records nothing.
TEST_F(AppTest, StoppingTheHeartbeatsForTheExit) {
  EXPECT_EXIT(
      {
        ExitReady(App::Create(CompleteOptions(), "before-the-stop"));
        // Generous: only a worker that is never told to stop takes long.
        const bool stopped = StopHeartbeatWorkers(std::chrono::seconds(60));
        App* after = App::Create(CompleteOptions(), "after-the-stop");
        const bool recorded =
            after != nullptr && after->heartbeat_controller()->WaitUntilIdle(
                                    std::chrono::milliseconds(200));
        std::fprintf(stderr, "stopped %d, created %d, recorded %d\n", stopped,
                     after != nullptr, recorded);
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "stopped 1, created 1, recorded 0");
}

TEST_F(AppTest, FirstCreationRecordsTheDefaultLibraries) {
  EXPECT_EXIT(
      {
        const bool empty_before = App::Find("x") == nullptr &&
                                  App::ListApps().empty() &&
                                  GetUserAgent().empty();
        ExitReady(App::Create(CompleteOptions(), "x"));
        std::exit(empty_before && GetUserAgent() ==
                                      "fire-cpp/13.5.0 fire-cpp-arch/x86_64 "
                                      "fire-cpp-buildsrc/github_action_built "
                                      "fire-cpp-os/windows fire-cpp-stl/MD"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AppTest, CreationRecordsTodaysHeartbeatUnderTheAppKey) {
  const std::string name = Name("beat");
  // An empty package name makes the key "." + name; the full stop is cleaned.
  const std::string file =
      AppDataDir("firebase-heartbeat") + "/heartbeats-" + name;
  // Under Wine the folder outlives the test run.
  std::filesystem::remove(PathFromUtf8(file));
  App* app = App::Create(CompleteOptions(), name.c_str());
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(
      app->heartbeat_controller()->WaitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(NativeToUtf8(app->heartbeat_controller()->store()->file_path()),
            file);
  heartbeat::StoredHeartbeats record;
  ASSERT_TRUE(app->heartbeat_controller()->store()->Load(record));
  EXPECT_EQ(record.last_recorded_date.size(), 10u);
  ASSERT_EQ(record.dates_by_user_agent.size(), 1u);
  EXPECT_EQ(record.dates_by_user_agent.begin()->second,
            std::vector<std::string>{record.last_recorded_date});
}

TEST_F(AppTest, HeartbeatKeyIsPackageThenName) {
  // The name is unique to this test, also in a shared Wine prefix.
  const std::string file =
      AppDataDir("firebase-heartbeat") + "/heartbeats-abcMain";
  std::filesystem::remove(PathFromUtf8(file));
  AppOptions options = CompleteOptions();
  options.set_package_name("a.b.c");
  App* app = App::Create(options, "Main");
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(
      app->heartbeat_controller()->WaitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(NativeToUtf8(app->heartbeat_controller()->store()->file_path()),
            file);
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(file)));
}

#ifndef _WIN32
// Log lines with the thread that wrote them.
struct ThreadLines {
  static void Sink(LogLevel, const char* text, void* user_data) {
    auto* self = static_cast<ThreadLines*>(user_data);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.emplace_back(std::this_thread::get_id(), text);
  }
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, std::string>> lines;
};

TEST_F(AppTest, CreationNeverWaitsForTheHeartbeatFile) {
  const std::string name = Name("fifo");
  const std::string file =
      AppDataDir("firebase-heartbeat") + "/heartbeats-" + name;
  // A FIFO blocks whoever opens it for writing until a reader comes.
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  LogCapture restores_the_sink;
  ThreadLines seen;
  SetLogSink(&ThreadLines::Sink, &seen);
  std::thread::id creator;
  std::promise<App*> created;
  std::promise<void> seen_all;
  // The creating thread stays until the lines are in, so that no worker
  // started later can have its id.
  std::thread creating([&] {
    creator = std::this_thread::get_id();
    created.set_value(App::Create(CompleteOptions(), name.c_str()));
    seen_all.get_future().wait();
  });
  std::future<App*> creation = created.get_future();
  const bool returned =
      creation.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    // Free the stuck thread, so the failure is reported rather than hung.
    close(open(file.c_str(), O_RDONLY | O_NONBLOCK));
  }
  App* app = creation.get();
  // The worker finds the FIFO unusable and says so, without hanging either.
  const bool idle =
      app != nullptr &&
      app->heartbeat_controller()->WaitUntilIdle(std::chrono::seconds(30));
  seen_all.set_value();
  creating.join();
  ASSERT_TRUE(returned);
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(idle);
  std::lock_guard<std::mutex> lock(seen.mutex);
  ASSERT_EQ(seen.lines.size(), 1u);
  EXPECT_EQ(seen.lines[0].second,
            "Unable to open '" + file + "' for reading. not a regular file");
  // The reading did not run on the creating thread.
  EXPECT_NE(seen.lines[0].first, creator);
}
#endif

}  // namespace
}  // namespace firebase
