// Stress drivers for the heartbeat file, run as tests and by hand.
//
//   heartbeat_stress writers <processes> <passes> <readers> <key>
//       [refuse-locks]
//     Starts <processes> processes that each record <passes> days, under a
//     user agent of their own, into the one heartbeat file of <key>, while
//     <readers> processes keep reading it without the lock. Then counts the
//     records kept: every process numbers its days 1, 2, 3, ... from the
//     last one it finds in the file, so a lost record shows as a lower last
//     number.
//   heartbeat_stress kill <kills> <key> [refuse-locks]
//     Starts a recording process again and again and kills it at a random
//     moment (up to twice the time a process takes to start and record a
//     few days, measured first), then checks that the file verifies, that no
//     day any process reported saved is missing, and that temporary files do
//     not pile up.
//   heartbeat_stress apps <apps> <key>
//     Creates <apps> heartbeat controllers of different files at once, as
//     that many apps created together, and waits until each has recorded
//     today; counts the passes that gave up waiting for a lock and the days
//     recorded.
//
// With "refuse-locks" every process's file system refuses byte-range locks,
// as a network file system without a lock service does (ENOLCK, or
// ERROR_INVALID_FUNCTION), so the stores take lock files instead.
//
// Heartbeat files go where the app core puts them; progress and result
// files go to the current directory. Prints its figures as one line; exit
// code 0 when nothing was lost, unverifiable or failed.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#ifdef _WIN32
#include "base/win32.h"
#endif

#include "base/file_system.h"
#include "base/testing/child_process.h"
#include "base/testing/fault_injecting_file_system.h"
#include "firebase_app/log.h"
#include "firebase_app/logger.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat_generated.h"

namespace {

namespace fs = std::filesystem;
using firebase::heartbeat::HeartbeatFileStore;
using firebase::heartbeat::StoredHeartbeats;
using vellmaris::testing::ChildProcess;

// Day n (from 1) as a day string; any increasing n gives increasing text.
std::string DayText(long n) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04ld-%02ld-%02ld", 2000 + (n - 1) / 372,
                (n - 1) % 372 / 31 + 1, (n - 1) % 31 + 1);
  return text;
}

long DayNumber(const std::string& text) {
  long year = 0, month = 0, day = 0;
  if (std::sscanf(text.c_str(), "%ld-%ld-%ld", &year, &month, &day) != 3) {
    return 0;
  }
  return (year - 2000) * 372 + (month - 1) * 31 + day;
}

std::string Agent(int index) { return "stress-agent-" + std::to_string(index); }

constexpr char kRefuseLocks[] = "refuse-locks";

// Set once by main, from the command line.
bool refuse_locks = false;

// The file system every store of this process uses.
firebase::platform::FileSystem& StoreFiles() {
  using firebase::platform::testing::FaultInjectingFileSystem;
  if (!refuse_locks) {
    return firebase::platform::DefaultFileSystem();
  }
  static FaultInjectingFileSystem refusing;
  static const bool configured = [] {
#ifdef _WIN32
    const int unsupported = ERROR_INVALID_FUNCTION;
#else
    const int unsupported = ENOLCK;
#endif
    refusing.Fail(firebase::platform::testing::FileCall::kTryLock, 1,
                  unsupported, FaultInjectingFileSystem::Repeat::kFromThenOn);
    return true;
  }();
  static_cast<void>(configured);
  return refusing;
}

// The arguments of a child that records, with this process's option.
std::vector<std::string> WriterArguments(std::vector<std::string> arguments) {
  if (refuse_locks) {
    arguments.emplace_back(kRefuseLocks);
  }
  return arguments;
}

void Say(const std::string& line) {
  // One write per line: other processes share the output.
  std::cout << (line + "\n") << std::flush;
}

// The last day number of `agent`, and whether its days are 1 apart.
struct AgentDays {
  long last = 0;
  bool consecutive = true;
};

AgentDays DaysOf(const StoredHeartbeats& record, const std::string& agent) {
  AgentDays result;
  auto found = record.dates_by_user_agent.find(agent);
  if (found == record.dates_by_user_agent.end()) {
    return result;
  }
  long previous = 0;
  for (const std::string& day : found->second) {
    const long number = DayNumber(day);
    if (previous != 0 && number != previous + 1) {
      result.consecutive = false;
    }
    previous = number;
  }
  result.last = previous;
  return result;
}

// The file's bytes verify as a heartbeat record (a Load alone would read an
// unverifiable file as empty).
bool Verifies(const HeartbeatFileStore& store) {
  std::string bytes;
  if (!firebase::platform::ReadWholeFile(
           firebase::platform::DefaultFileSystem(), store.file_path(),
           firebase::heartbeat::kMaxHeartbeatFileSize, &bytes)
           .ok()) {
    return false;
  }
  flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 bytes.size(), 64, 1000000, true);
  return firebase::heartbeat::fbs::VerifyHeartbeatFileRecordBuffer(verifier);
}

std::set<fs::path> TemporaryFiles(const HeartbeatFileStore& store) {
  std::set<fs::path> names;
  for (const auto& entry :
       fs::directory_iterator(fs::path(store.file_path()).parent_path())) {
    if (entry.path().extension() == ".tmp") {
      names.insert(entry.path().filename());
    }
  }
  return names;
}

// Temporary files that were not there at the start (under Wine the folder
// holds every earlier run's).
size_t NewTemporaryFiles(const HeartbeatFileStore& store,
                         const std::set<fs::path>& earlier) {
  size_t count = 0;
  for (const fs::path& name : TemporaryFiles(store)) {
    count += earlier.count(name) == 0 ? 1 : 0;
  }
  return count;
}

// Records `passes` days for `agent`; appends "<day>" lines to `progress`
// after each save when it is not empty. Writes "saved skipped failed" to
// `result` when done.
int RunWriter(const std::string& key, const std::string& agent, long passes,
              const std::string& progress, const std::string& result) {
  firebase::Logger logger(&firebase::system_logger);
  HeartbeatFileStore store(key, logger, StoreFiles());
  long saved = 0, skipped = 0, failed = 0;
  std::FILE* progress_file =
      progress.empty() ? nullptr : std::fopen(progress.c_str(), "a");
  std::mt19937 random(std::random_device{}());
  for (long pass = 0; pass < passes; ++pass) {
    // Real passes come one per app creation, never back to back: a writer
    // that retook the lock the instant it let it go would starve the
    // others, whose waits poll.
    if (pass > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    const HeartbeatFileStore::Lock lock = store.LockFile();
    StoredHeartbeats record;
    if (!lock) {
      ++skipped;
      continue;
    }
    if (!store.Load(record)) {
      ++failed;
      continue;
    }
    const long day = DaysOf(record, agent).last + 1;
    firebase::heartbeat::AppendDay(record, agent, DayText(day));
    if (!store.Save(record)) {
      ++failed;
      continue;
    }
    ++saved;
    if (progress_file != nullptr) {
      std::fputs((std::to_string(day) + "\n").c_str(), progress_file);
      std::fflush(progress_file);
    }
  }
  if (progress_file != nullptr) {
    std::fclose(progress_file);
  }
  std::ofstream(result) << saved << " " << skipped << " " << failed << "\n";
  return failed == 0 && skipped == 0 ? 0 : 1;
}

int RunReader(const std::string& key) {
  firebase::Logger logger(&firebase::system_logger);
  HeartbeatFileStore store(key, logger, StoreFiles());
  for (;;) {  // until killed
    StoredHeartbeats record;
    store.Load(record);
  }
}

void RemoveHeartbeatFile(const std::string& key) {
  firebase::Logger logger(&firebase::system_logger);
  HeartbeatFileStore store(key, logger, StoreFiles());
  std::error_code ignored;
  fs::remove(fs::path(store.file_path()), ignored);
}

int RunWriters(int processes, long passes, int readers,
               const std::string& key) {
  RemoveHeartbeatFile(key);
  const auto started = std::chrono::steady_clock::now();
  std::vector<ChildProcess> reading;
  reading.reserve(readers);
  for (int i = 0; i < readers; ++i) {
    reading.emplace_back(std::vector<std::string>{"child-reader", key});
  }
  std::vector<ChildProcess> writing;
  for (int i = 0; i < processes; ++i) {
    fs::remove("stress-result-" + std::to_string(i) + ".txt");
    writing.emplace_back(
        WriterArguments({"child-writer", key, Agent(i), std::to_string(passes),
                         "-", "stress-result-" + std::to_string(i) + ".txt"}));
  }
  for (ChildProcess& child : writing) {
    child.Wait();
  }
  reading.clear();  // kills them
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();

  long expected = 0, skipped = 0, failed = 0, found = 0;
  bool consecutive = true;
  firebase::Logger logger(&firebase::system_logger);
  HeartbeatFileStore store(key, logger, StoreFiles());
  const bool verifies = Verifies(store);
  StoredHeartbeats record;
  store.Load(record);
  for (int i = 0; i < processes; ++i) {
    long saved = 0, skips = 0, failures = 0;
    std::ifstream("stress-result-" + std::to_string(i) + ".txt") >> saved >>
        skips >> failures;
    expected += saved;
    skipped += skips;
    failed += failures;
    const AgentDays days = DaysOf(record, Agent(i));
    found += days.last;
    consecutive = consecutive && days.consecutive;
  }
  const long lost = expected - found;
  std::ostringstream line;
  line << "writers: processes " << processes << " readers " << readers
       << " passes " << passes << " expected " << expected << " found " << found
       << " lost " << lost << " skipped " << skipped << " failed saves "
       << failed << " unverifiable " << (verifies ? 0 : 1) << " seconds "
       << seconds;
  Say(line.str());
  const bool good = lost == 0 && skipped == 0 && failed == 0 && verifies &&
                    consecutive && expected == processes * passes;
  return good ? 0 : 1;
}

int RunKills(int kills, const std::string& key) {
  RemoveHeartbeatFile(key);
  const std::string progress = "stress-progress.txt";
  fs::remove(progress);
  firebase::Logger logger(&firebase::system_logger);
  HeartbeatFileStore store(key, logger, StoreFiles());
  const std::set<fs::path> earlier = TemporaryFiles(store);
  // How long a start and a few saves take here: sanitizers and Wine are
  // slower by far.
  auto started = std::chrono::steady_clock::now();
  ChildProcess(WriterArguments({"child-writer", key, Agent(0), "3", progress,
                                "stress-result-killed.txt"}))
      .Wait();
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 random(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  size_t most_temporaries = 0;
  started = std::chrono::steady_clock::now();
  for (int kill = 0; kill < kills; ++kill) {
    ChildProcess child(
        WriterArguments({"child-writer", key, Agent(0), "1000000000", progress,
                         "stress-result-killed.txt"}));
    std::this_thread::sleep_for(
        std::chrono::microseconds(random() % (2 * span.count() + 1)));
    child.Kill();
    child.Wait();
    most_temporaries =
        std::max(most_temporaries, NewTemporaryFiles(store, earlier));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  // What every reported save promised: the file holds that day.
  long reported = 0, saves = 0;
  std::ifstream lines(progress);
  for (long day; lines >> day; ++saves) {
    reported = std::max(reported, day);
  }
  const bool verifies = Verifies(store);
  StoredHeartbeats record;
  store.Load(record);
  const AgentDays days = DaysOf(record, Agent(0));
  const long lost = days.last < reported ? reported - days.last : 0;
  // One more save sweeps what the last kill left.
  firebase::heartbeat::AppendDay(record, Agent(0), DayText(days.last + 1));
  const bool saved = store.Save(record);
  const size_t left = NewTemporaryFiles(store, earlier);

  std::ostringstream line;
  line << "kills: " << kills << " saves reported " << saves
       << " last day reported " << reported << " last day found " << days.last
       << " lost " << lost << " gaps " << (days.consecutive ? 0 : 1)
       << " unverifiable " << (verifies ? 0 : 1)
       << " most temporary files between kills " << most_temporaries
       << " temporary files after a save " << left << " seconds " << seconds
       << " (kill moments up to " << 2 * span.count() / 1000 << " ms)";
  Say(line.str());
  return lost == 0 && days.consecutive && verifies && saved && left == 0 &&
                 most_temporaries <= 1 && saves > 0
             ? 0
             : 1;
}

// Log lines that say a pass gave up waiting for a lock.
std::atomic<int> gave_up{0};

void CountGaveUp(firebase::LogLevel, const char* text, void*) {
  if (std::strstr(text, "Gave up waiting") != nullptr) {
    ++gave_up;
  }
}

int RunApps(int apps, const std::string& key) {
  firebase::SetLogSink(CountGaveUp, nullptr);
  firebase::Logger logger(&firebase::system_logger);
  firebase::heartbeat::DateProviderImpl dates;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<firebase::heartbeat::HeartbeatController>>
      controllers;
  controllers.reserve(static_cast<size_t>(apps));
  for (int i = 0; i < apps; ++i) {
    controllers.push_back(
        std::make_unique<firebase::heartbeat::HeartbeatController>(
            key + "-" + std::to_string(i), logger,
            [] { return std::string("heartbeat_stress/1"); }, dates,
            StoreFiles()));
    controllers.back()->RecordTodaysHeartbeat();
  }
  int recorded = 0;
  for (const auto& controller : controllers) {
    if (!controller->WaitUntilIdle(std::chrono::minutes(10))) {
      continue;
    }
    StoredHeartbeats record;
    recorded += controller->store() != nullptr &&
                        controller->store()->Load(record) &&
                        record.last_recorded_date == dates.CurrentUtcDate()
                    ? 1
                    : 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  for (const auto& controller : controllers) {
    std::error_code ignored;
    if (controller->store() != nullptr) {
      fs::remove(fs::path(controller->store()->file_path()), ignored);
    }
  }
  std::ostringstream line;
  line << "apps: " << apps << " gave up " << gave_up << " recorded today "
       << recorded << " seconds " << seconds;
  Say(line.str());
  return gave_up == 0 && recorded == apps ? 0 : 1;
}

int Usage() {
  std::cerr << "usage: heartbeat_stress writers <processes> <passes> "
               "<readers> <key> [refuse-locks]\n"
               "       heartbeat_stress kill <kills> <key> [refuse-locks]\n"
               "       heartbeat_stress apps <apps> <key>"
            << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.back() == kRefuseLocks) {
    refuse_locks = true;
    args.pop_back();
  }
  // Store messages would interleave with the figures; failures are counted.
  firebase::SetLogSink([](firebase::LogLevel, const char*, void*) {}, nullptr);
  if (args.size() == 6 && args[0] == "child-writer") {
    return RunWriter(args[1], args[2], std::atol(args[3].c_str()),
                     args[4] == "-" ? std::string() : args[4], args[5]);
  }
  if (args.size() == 2 && args[0] == "child-reader") {
    return RunReader(args[1]);
  }
  if (args.size() == 5 && args[0] == "writers") {
    return RunWriters(std::atoi(args[1].c_str()), std::atol(args[2].c_str()),
                      std::atoi(args[3].c_str()), args[4]);
  }
  if (args.size() == 3 && args[0] == "kill") {
    return RunKills(std::atoi(args[1].c_str()), args[2]);
  }
  if (args.size() == 3 && args[0] == "apps") {
    return RunApps(std::atoi(args[1].c_str()), args[2]);
  }
  return Usage();
}
