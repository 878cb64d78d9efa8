// The performance table's harness: two contenders timed in alternating
// batches in one process, so that whatever noise the machine makes hits both
// alike, and their rows printed as ratios.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellmaris::perf {

using Clock = std::chrono::steady_clock;

// One timed operation; its result is folded into a sink so that the work
// cannot be optimised away.
using Operation = std::function<uint64_t()>;

struct Row {
  std::string workload;
  std::string baseline;
  double goal = 0;
  Operation ours;
  Operation theirs;
};

struct Options {
  int samples = 7;
  double batch_ms = 20;
  // Only the rows whose text contains this.
  std::string only;
  // Only the row of this number (from 0), without the header and the
  // closing line: one process a row, each starting on a fresh heap.
  int row = -1;
  // Print the header, or the number of rows, and nothing else.
  bool header_only = false;
  bool count_only = false;
};

// The table's rows in order, each measuring and printing itself when run:
// scripts/bench runs them by number.
using RowRunners = std::vector<std::function<void()>>;

constexpr size_t kKibibyte = 1024;
constexpr size_t kMebibyte = 1 << 20;

bool Selected(const Options& options, const std::string& text);

// Whole lines, one call each: other modules write to standard output too.
void PrintLine(const std::string& line);

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char* format, ...);

double Median(std::vector<double> values);

// The calling thread's processor time. Natively it leaves out time spent
// waiting for a processor, which on a busy machine swings the wall time of
// one contender and not the other; under Wine the thread times tick too
// coarsely, so there it is the wall time.
double ThreadNanoseconds();

struct Elapsed {
  double thread = 0;  // as ThreadNanoseconds counts
  double wall = 0;
};

// Nanoseconds per operation over `iterations` runs.
Elapsed TimeBatch(const Operation& operation, int iterations, uint64_t* sink);

std::string TimeText(double nanoseconds);
std::string SizeText(double bytes);
std::string Padded(std::string text, size_t width);

void PrintHeader();

// A row's columns up to its median figures: ratio, range, goal, workload.
std::string RatioColumns(const std::string& workload_and_baseline, double goal,
                         const std::vector<double>& ratios);

// `wall_ratio`: the median ratio of the wall times, for rows whose ratio
// counts thread time.
void PrintRow(const std::string& workload_and_baseline, double goal,
              const std::vector<double>& ratios, double ours, double theirs,
              std::optional<double> wall_ratio = std::nullopt);

// Times the two contenders of `row` in alternating batches and prints it,
// when selected.
void MeasureRow(const Row& row, const Options& options, uint64_t* sink);

// A row, then how many allocations one call of each contender makes.
void MeasureRowWithAllocations(const Row& row, const Options& options,
                               uint64_t* sink);

// Sends one of the process's standard streams to a file meanwhile.
class RedirectedStream {
 public:
  // Empty when the file cannot be opened: the stream is then left alone.
  RedirectedStream(std::FILE* stream, const std::string& path);
  ~RedirectedStream();
  RedirectedStream(const RedirectedStream&) = delete;
  RedirectedStream& operator=(const RedirectedStream&) = delete;

  bool active() const { return file_ != nullptr; }

 private:
  std::FILE* stream_;
  std::FILE* file_;
  int saved_ = -1;
};

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

}  // namespace vellmaris::perf
