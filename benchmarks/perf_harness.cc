/*
 * Times two operations in alternating, calibrated batches and prints them as table rows.
 * MeasureRow calibrates one iteration count from wall time, then takes options.samples pairs of
 * TimeBatch results, swapping which contender goes first, and prints the median thread-time ratio
 * with its range, the goal and the median times. PrintHeader and RatioColumns share column widths,
 * so they must change together.
 */
#include "benchmarks/perf_harness.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#define DUP _dup
#define DUP2 _dup2
#define CLOSE _close
#define FILENO _fileno
#else
#include <unistd.h>
#define DUP dup
#define DUP2 dup2
#define CLOSE close
#define FILENO fileno
#endif

#include "base/testing/allocation_count.h"
#include "base/whole_line.h"

namespace vellmaris::perf {
namespace {

// Enough iterations that one batch of the slower contender lasts about
// `batch_ms`.
int Calibrate(const Row& row, double batch_ms, uint64_t* sink) {
  double per_operation = 0;
  // Multiplies the count by 4 until one batch of the slower contender reaches an eighth of
  // batch_ms, then scales up: with batch_ms 20 and 1000 ns an operation, 4096 iterations pass 2.5
  // ms and the result is 20e6 / 1000 = 20000.
  for (int iterations = 1;; iterations *= 4) {
    const double ours = TimeBatch(row.ours, iterations, sink).wall;
    const double theirs = TimeBatch(row.theirs, iterations, sink).wall;
    per_operation = std::max(ours, theirs);
    if (per_operation * iterations >= batch_ms * 1e6 / 8) {
      break;
    }
  }
  // At least one iteration, for operations slower than a whole batch.
  return std::max(1, static_cast<int>(batch_ms * 1e6 / per_operation));
}

// Calls of operator new one call of `operation` makes, after a first call
// that may fill caches.
uint64_t AllocationsOfOneCall(const Operation& operation) {
  operation();
  const uint64_t before = vellmaris::testing::AllocationsOnThisThread();
  operation();
  return vellmaris::testing::AllocationsOnThisThread() - before;
}

}  // namespace

bool Selected(const Options& options, const std::string& text) {
  // An empty only matches every text, since finding an empty string returns 0.
  return text.find(options.only) != std::string::npos;
}

void PrintLine(const std::string& line) {
  vellmaris::WriteWholeLine(stdout, line);
}

std::string Format(const char* format, ...) {
  // Output is cut to 63 characters; callers format only short numeric fields here.
  char buffer[64];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  return buffer;
}

// With an even count it averages the two middle values: {1, 2, 3, 4} gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

double ThreadNanoseconds() {
#ifdef _WIN32
  // Wall time here; only differences of two calls are used, so the epoch does not matter.
  const std::chrono::duration<double, std::nano> now =
      Clock::now().time_since_epoch();
  return now.count();
#else
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 +
         static_cast<double>(now.tv_nsec);
#endif
}

Elapsed TimeBatch(const Operation& operation, int iterations, uint64_t* sink) {
  // Both clocks are read around the same loop, and each figure is divided by iterations to give
  // time per operation.
  const double thread_start = ThreadNanoseconds();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < iterations; ++i) {
    *sink += operation();
  }
  const std::chrono::duration<double, std::nano> wall = Clock::now() - start;
  return {(ThreadNanoseconds() - thread_start) / iterations,
          wall.count() / iterations};
}

std::string TimeText(double nanoseconds) {
  // Picks the largest unit the value reaches: 1.5e6 ns prints as 1.50 ms, 2500 ns as 2.50 us.
  if (nanoseconds >= 1e6) {
    return Format("%8.2f ms", nanoseconds / 1e6);
  }
  if (nanoseconds >= 1e3) {
    return Format("%8.2f us", nanoseconds / 1e3);
  }
  return Format("%8.0f ns", nanoseconds);
}

std::string SizeText(double bytes) {
  return Format("%7.2f MiB", bytes / (1 << 20));
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

void PrintHeader() {
  // Widths 7, 13 and 9 match the three Format fields RatioColumns writes for values under 100.
  PrintLine(Padded("ratio", 7) + Padded("range", 13) + Padded("goal", 9) +
            Padded("workload / baseline", 92) +
            "    ours     baseline  wall ratio");
}

std::string RatioColumns(const std::string& workload_and_baseline, double goal,
                         const std::vector<double>& ratios) {
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  return Format("%5.2f  ", Median(ratios)) +
         Format("%5.2f-%-5.2f  ", *low, *high) + Format("<= %-5.2f ", goal) +
         Padded(workload_and_baseline, 92);
}

void PrintRow(const std::string& workload_and_baseline, double goal,
              const std::vector<double>& ratios, double ours, double theirs,
              std::optional<double> wall_ratio) {
  // The wall ratio column is appended only when one is given.
  PrintLine(RatioColumns(workload_and_baseline, goal, ratios) + TimeText(ours) +
            " " + TimeText(theirs) +
            (wall_ratio ? Format("  %5.2f", *wall_ratio) : std::string()));
}

void MeasureRow(const Row& row, const Options& options, uint64_t* sink) {
  if (!Selected(options, row.workload + " / " + row.baseline)) {
    return;
  }
  // Calibrated once, so every sample of both contenders runs the same number of iterations.
  const int iterations = Calibrate(row, options.batch_ms, sink);
  std::vector<double> ratios;
  std::vector<double> wall_ratios;
  std::vector<double> ours_times;
  std::vector<double> theirs_times;
  for (int sample = 0; sample < options.samples; ++sample) {
    Elapsed ours;
    Elapsed theirs;
    // Alternating which goes first cancels a drift within a sample.
    if (sample % 2 == 0) {
      ours = TimeBatch(row.ours, iterations, sink);
      theirs = TimeBatch(row.theirs, iterations, sink);
    } else {
      theirs = TimeBatch(row.theirs, iterations, sink);
      ours = TimeBatch(row.ours, iterations, sink);
    }
    ratios.push_back(ours.thread / theirs.thread);
    wall_ratios.push_back(ours.wall / theirs.wall);
    ours_times.push_back(ours.thread);
    theirs_times.push_back(theirs.thread);
  }
  PrintRow(row.workload + " / " + row.baseline, row.goal, ratios,
           Median(ours_times), Median(theirs_times), Median(wall_ratios));
}

void MeasureRowWithAllocations(const Row& row, const Options& options,
                               uint64_t* sink) {
  // Checked here too, so the allocation line is not printed for a row MeasureRow skipped.
  if (!Selected(options, row.workload + " / " + row.baseline)) {
    return;
  }
  MeasureRow(row, options, sink);
  PrintLine(Padded("", 36) + "allocations a call: " +
            std::to_string(AllocationsOfOneCall(row.ours)) + " against " +
            std::to_string(AllocationsOfOneCall(row.theirs)));
}

RedirectedStream::RedirectedStream(std::FILE* stream, const std::string& path)
    : stream_(stream), file_(std::fopen(path.c_str(), "wb")) {
  if (file_ == nullptr) {
    return;
  }
  // Flushed first so output buffered for the old target is written there, not to the file.
  std::fflush(stream_);
  // Keeps a duplicate of the stream's descriptor so the destructor can restore it.
  saved_ = DUP(FILENO(stream_));
  DUP2(FILENO(file_), FILENO(stream_));
}

RedirectedStream::~RedirectedStream() {
  if (file_ == nullptr) {
    return;
  }
  std::fflush(stream_);
  DUP2(saved_, FILENO(stream_));
  CLOSE(saved_);
  std::fclose(file_);
}

}  // namespace vellmaris::perf
