// The bundle as a process against a bare Win32 window launched the same
// way: start-up to the first frame, and private memory at it.
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/perf_harness.h"
#include "benchmarks/perf_rows.h"
#include "benchmarks/startup.h"

namespace vellmaris::perf {
namespace {

// A row of the bundle against the bare window: `samples` pairs of
// `measure` (a figure of the launched program, 0 when it failed),
// alternating which of the two goes first. With `warm_up` each is measured
// once first and that figure dropped.
struct BundleRow {
  const char* text;
  double goal;
  bool warm_up;
  std::function<double(vellmaris_bench::StartupTarget)> measure;
  const char* failure;  // says why a figure is missing
  std::string (*figure_text)(double);
};

void MeasureBundleRow(const BundleRow& row, const Options& options) {
  if (!Selected(options, row.text)) {
    return;
  }
  const std::string goal_columns =
      Padded("  -    -           " + Format("<= %-5.2f ", row.goal), 28);
  if (!vellmaris_bench::StartupMeasurable()) {
    PrintLine(Padded(goal_columns, 36) + row.text + " (Windows build only)");
    return;
  }
  if (row.warm_up) {
    row.measure(vellmaris_bench::StartupTarget::kBundle);
    row.measure(vellmaris_bench::StartupTarget::kBareWindow);
  }
  std::vector<double> ratios;
  std::vector<double> bundle_figures;
  std::vector<double> bare_figures;
  for (int sample = 0; sample < options.samples; ++sample) {
    const bool bundle_first = sample % 2 == 0;
    double bundle = 0;
    double bare = 0;
    for (const bool bundle_turn : {bundle_first, !bundle_first}) {
      (bundle_turn ? bundle : bare) = row.measure(
          bundle_turn ? vellmaris_bench::StartupTarget::kBundle
                      : vellmaris_bench::StartupTarget::kBareWindow);
    }
    if (bundle <= 0 || bare <= 0) {
      PrintLine(goal_columns + row.text + " (" +
                (bundle <= 0 ? "the bundle " : "the bare window ") +
                row.failure + ")");
      return;
    }
    ratios.push_back(bundle / bare);
    bundle_figures.push_back(bundle);
    bare_figures.push_back(bare);
  }
  PrintLine(RatioColumns(row.text, row.goal, ratios) +
            row.figure_text(Median(bundle_figures)) + " " +
            row.figure_text(Median(bare_figures)));
}

// Warm: the first start of each pays for the disk cache and Wine's own
// set-up.
void StartupRow(const Options& options) {
  MeasureBundleRow(
      {"bundle: process creation -> first frame / bare Win32 window, same way",
       1.1, /*warm_up=*/true, vellmaris_bench::LaunchToFirstFrame,
       "did not show its window",
       [](double milliseconds) { return TimeText(milliseconds * 1e6); }},
      options);
}

// The private memory of each at its first frame (under Wine: resident
// anonymous memory), launched as the start-up row launches them but kept
// open until measured.
void MemoryRow(const Options& options) {
  MeasureBundleRow(
      {"bundle: private memory at first frame / bare Win32 window, same way",
       1.2, /*warm_up=*/false,
       [](vellmaris_bench::StartupTarget target) {
         return static_cast<double>(
             vellmaris_bench::PrivateBytesAtFirstFrame(target));
       },
       "could not be measured", SizeText},
      options);
}

}  // namespace

void AddProcessRows(const Options& options, RowRunners* rows) {
  rows->push_back([&options] { StartupRow(options); });
  rows->push_back([&options] { MemoryRow(options); });
}

}  // namespace vellmaris::perf
