// The app core: a log line against its budget, logging from four threads at
// once, creating apps as the registry fills, and the registry's index of
// names under names that collide.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "base/win32.h"
#endif

#include "benchmarks/perf_harness.h"
#include "benchmarks/perf_rows.h"
#include "firebase_app/app.h"
#include "firebase_app/internal/app_index.h"
#include "firebase_app/log.h"
#include "firebase_app/testing/colliding_names.h"
#include "heartbeat/heartbeat_file_store.h"

namespace vellmaris::perf {
namespace {

// A distinct app name made only of "registry" and characters that heartbeat
// file names drop, so that every app of the row shares one heartbeat file
// and the row times the registry rather than the creation of files.
std::string SharedFileAppName(int number) {
  constexpr const char* kDropped = firebase::heartbeat::kRemovedKeyCharacters;
  constexpr int kBase = sizeof(firebase::heartbeat::kRemovedKeyCharacters) - 1;
  std::string name = "registry";
  do {
    name.push_back(kDropped[number % kBase]);
    number /= kBase;
  } while (number > 0);
  return name;
}

// Creating an app costs the same however many exist: the creations of the
// first and the last apps of 5,000 compared, in blocks of 100 (the first
// block against the last, the second against the one before, ...). Thread
// time natively: each creation starts a worker whose pass competes for the
// processors.
void RegistryRow(const Options& options) {
  const char* text = "create an app, 4,300-5,000 registered / 0-700 registered";
  if (!Selected(options, text)) {
    return;
  }
#ifdef _WIN32
  // Each app keeps a worker thread, and under Wine each thread holds pipes
  // to the server: thousands of them run out of file descriptors.
  PrintLine(Padded("  -    -           <= 1.75  ", 36) + text +
            " (native build only)");
  return;
#endif
  constexpr int kApps = 5000;
  constexpr int kBlock = 100;
  const int blocks = std::min(options.samples, kApps / kBlock / 2);
  firebase::AppOptions app_options;
  app_options.set_app_id("1:1:desktop:1");
  app_options.set_api_key("key");
  app_options.set_project_id("project");
  app_options.set_package_name("bench");
  std::vector<double> times;
  times.reserve(kApps);
  for (int i = 0; i < kApps; ++i) {
    const std::string name = SharedFileAppName(i);
    const double start = ThreadNanoseconds();
    firebase::App* app = firebase::App::Create(app_options, name.c_str());
    const double took = ThreadNanoseconds() - start;
    if (app == nullptr) {
      PrintLine(std::string("  -    -           <= 1.75  ") + text +
                " (an app could not be created)");
      return;
    }
    times.push_back(took);
  }
  std::vector<double> ratios;
  std::vector<double> many_times;
  std::vector<double> few_times;
  for (int block = 0; block < blocks; ++block) {
    const auto few_start = times.begin() + std::ptrdiff_t{block} * kBlock;
    const auto many_start = times.end() - std::ptrdiff_t{block + 1} * kBlock;
    const double few = Median({few_start, few_start + kBlock});
    const double many = Median({many_start, many_start + kBlock});
    ratios.push_back(many / few);
    many_times.push_back(many);
    few_times.push_back(few);
  }
  PrintRow(text, 1.75, ratios, Median(many_times), Median(few_times));
}

// Log lines at Error, the threshold at Info, standard output to a temporary
// file meanwhile, so that the table stays readable; all put back after.
class LoggingToTemporaryFile {
 public:
  LoggingToTemporaryFile()
      : path_(std::filesystem::temp_directory_path() /
              "vellmaris_perf_table_log.txt"),
        redirected_(stdout, path_.string()),
        level_(firebase::GetLogLevel()) {
    firebase::SetLogLevel(firebase::kLogLevelInfo);
  }
  ~LoggingToTemporaryFile() {
    firebase::SetLogLevel(level_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  LoggingToTemporaryFile(const LoggingToTemporaryFile&) = delete;
  LoggingToTemporaryFile& operator=(const LoggingToTemporaryFile&) = delete;

  bool active() const { return redirected_.active(); }

  // The line the app core logs for every initializeApp of an existing app.
  static void LogLine() {
    firebase::LogError("App %s already created, options will not be applied.",
                       "__FIRAPP_DEFAULT");
  }

 private:
  std::filesystem::path path_;
  RedirectedStream redirected_;
  firebase::LogLevel level_;
};

// App names built against the standard library's hash against ordinary
// names, as many of each: adding them all to a fresh index of the app
// registry, then finding each. The built names agree in the low 20 bits of
// their standard hash, enough for every table of up to 2^20 slots.
struct IndexedName {
  std::string text;
  const char* name() const { return text.c_str(); }
};

Operation IndexAndFindAll(std::shared_ptr<std::vector<IndexedName>> entries) {
  return [entries = std::move(entries)]() -> uint64_t {
    firebase::internal::NameIndex<IndexedName> index;
    for (IndexedName& entry : *entries) {
      index.Add(&entry);
    }
    uint64_t found = 0;
    for (const IndexedName& entry : *entries) {
      found += index.Find(entry.text) == &entry ? 1 : 0;
    }
    return found;
  };
}

std::shared_ptr<std::vector<IndexedName>> IndexedNames(
    const std::vector<std::string>& names) {
  auto entries = std::make_shared<std::vector<IndexedName>>();
  entries->reserve(names.size());
  for (const std::string& name : names) {
    entries->push_back({name});
  }
  return entries;
}

void CollidingNamesRow(size_t count, const char* workload,
                       const Options& options, uint64_t* sink) {
  const char* baseline = "as many ordinary names";
  if (!Selected(options, std::string(workload) + " / " + baseline)) {
    return;
  }
  const std::vector<std::string> colliding =
      firebase::testing::NamesCollidingUnderStdHash(count, 20);
  if (colliding.empty()) {
    PrintLine(Padded("  -    -           <= 2.00  ", 36) + workload +
              " (this standard library hashes strings differently)");
    return;
  }
  MeasureRow(
      {workload, baseline, 2.0, IndexAndFindAll(IndexedNames(colliding)),
       IndexAndFindAll(IndexedNames(firebase::testing::OrdinaryNames(count)))},
      options, sink);
}

// A log line that passes the threshold, through the platform sink to both
// its outputs, against a fixed budget.
void LogLineRow(const Options& options, uint64_t* sink) {
  const char* text =
      "log a line: standard output (a file) + debugger output / 50 us budget";
  if (!Selected(options, text)) {
    return;
  }
  constexpr double kBudgetNanoseconds = 50000;
  std::vector<double> times;
  {
    LoggingToTemporaryFile logging;
    if (!logging.active()) {
      PrintLine(std::string("  -    -           <= 1.00  ") + text +
                " (no temporary file)");
      return;
    }
    const Operation log_line = [] {
      LoggingToTemporaryFile::LogLine();
      return uint64_t{1};
    };
    times.reserve(static_cast<size_t>(options.samples));
    for (int sample = 0; sample < options.samples; ++sample) {
      times.push_back(TimeBatch(log_line, 200, sink).wall);
    }
  }
  std::vector<double> ratios;
  ratios.reserve(times.size());
  for (double time : times) {
    ratios.push_back(time / kBudgetNanoseconds);
  }
  PrintRow(text, 1.0, ratios, Median(times), kBudgetNanoseconds);
}

// The calling thread's processor time. Under Wine it ticks in steps of
// 10 ms, so the batches timed with it last hundreds of milliseconds.
double ThreadProcessorNanoseconds() {
#ifdef _WIN32
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) ==
      0) {
    return 0;
  }
  const auto ticks = [](const FILETIME& time) {
    return static_cast<double>((uint64_t{time.dwHighDateTime} << 32) |
                               time.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 100;
#else
  return ThreadNanoseconds();
#endif
}

// Per line, averaged over the threads of one batch.
struct LoggingBatch {
  double processor = 0;    // each thread's processor time
  double thread_wall = 0;  // each thread's wall time
  double wall = 0;         // the batch's wall time over all its lines
};

// `threads` threads, each started before the clock runs, log
// `lines_per_thread` lines each at once.
LoggingBatch LogAtOnce(int threads, int lines_per_thread) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  } gate;
  struct Figures {
    double processor = 0;
    double wall = 0;
    Clock::time_point end;
  };
  std::vector<Figures> figures(static_cast<size_t>(threads));
  std::vector<std::thread> loggers;
  loggers.reserve(figures.size());
  for (Figures& own : figures) {
    loggers.emplace_back([&gate, &own, lines_per_thread] {
      {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.opened.wait(lock, [&gate] { return gate.open; });
      }
      const double processor_start = ThreadProcessorNanoseconds();
      const Clock::time_point start = Clock::now();
      for (int line = 0; line < lines_per_thread; ++line) {
        LoggingToTemporaryFile::LogLine();
      }
      own.end = Clock::now();
      own.processor = ThreadProcessorNanoseconds() - processor_start;
      own.wall =
          std::chrono::duration<double, std::nano>(own.end - start).count();
    });
  }
  const Clock::time_point start = Clock::now();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (std::thread& logger : loggers) {
    logger.join();
  }
  LoggingBatch batch;
  Clock::time_point end = start;
  for (const Figures& own : figures) {
    batch.processor += own.processor / threads / lines_per_thread;
    batch.thread_wall += own.wall / threads / lines_per_thread;
    end = std::max(end, own.end);
  }
  batch.wall = std::chrono::duration<double, std::nano>(end - start).count() /
               (threads * lines_per_thread);
  return batch;
}

// Four threads logging at once against one thread alone, batch for batch
// in turns: what each line costs its thread, and how many lines get out
// in all.
void ContendedLogRows(const Options& options) {
  const std::string cost_text =
      "log a line, 4 threads at once: processor time of each line / one "
      "thread's";
  const std::string throughput_text =
      "log lines, 4 threads at once: wall time per line of all / one thread's";
  if (!Selected(options, cost_text) && !Selected(options, throughput_text)) {
    return;
  }
  constexpr int kThreads = 4;
  std::vector<double> cost_ratios;
  std::vector<double> thread_wall_ratios;
  std::vector<double> throughput_ratios;
  std::vector<double> contended_processor;
  std::vector<double> alone_processor;
  std::vector<double> contended_wall;
  std::vector<double> alone_wall;
  {
    LoggingToTemporaryFile logging;
    if (!logging.active()) {
      PrintLine("  -    -           <= 2.00  " + cost_text +
                " (no temporary file)");
      return;
    }
    // One thread's batch lasts ten of the table's batches.
    constexpr int kProbeLines = 200;
    const double probe_wall = LogAtOnce(1, kProbeLines).wall;
    const int lines_per_thread =
        std::max(kProbeLines,
                 static_cast<int>(10 * options.batch_ms * 1e6 / probe_wall));
    for (int sample = 0; sample < options.samples; ++sample) {
      LoggingBatch alone;
      LoggingBatch contended;
      if (sample % 2 == 0) {
        alone = LogAtOnce(1, lines_per_thread);
        contended = LogAtOnce(kThreads, lines_per_thread);
      } else {
        contended = LogAtOnce(kThreads, lines_per_thread);
        alone = LogAtOnce(1, lines_per_thread);
      }
      cost_ratios.push_back(contended.processor / alone.processor);
      thread_wall_ratios.push_back(contended.thread_wall / alone.thread_wall);
      throughput_ratios.push_back(contended.wall / alone.wall);
      contended_processor.push_back(contended.processor);
      alone_processor.push_back(alone.processor);
      contended_wall.push_back(contended.wall);
      alone_wall.push_back(alone.wall);
    }
  }
  if (Selected(options, cost_text)) {
    // The wall column: how long each thread waited per line.
    PrintRow(cost_text, 2.0, cost_ratios, Median(contended_processor),
             Median(alone_processor), Median(thread_wall_ratios));
  }
  if (Selected(options, throughput_text)) {
    PrintRow(throughput_text, 1.0, throughput_ratios, Median(contended_wall),
             Median(alone_wall));
  }
}

}  // namespace

void AddAppCoreRows(const Options& options, uint64_t* sink, RowRunners* rows) {
  rows->push_back([&options, sink] { LogLineRow(options, sink); });
  rows->push_back([&options] { ContendedLogRows(options); });
  rows->push_back([&options] { RegistryRow(options); });
  for (const auto& [count, workload] :
       {std::pair<size_t, const char*>{
            1000, "index + find 1,000 app names built against std::hash"},
        {10000, "index + find 10,000 app names built against std::hash"},
        {100000, "index + find 100,000 app names built against std::hash"}}) {
    rows->push_back([count = count, workload = workload, &options, sink] {
      CollidingNamesRow(count, workload, options, sink);
    });
  }
}

}  // namespace vellmaris::perf
