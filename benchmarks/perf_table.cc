// perf_table [--samples=N] [--batch-ms=M] [--only=TEXT]
//
// Prints the performance table: each workload against its floor (memcpy,
// allocation + memcpy) or against msgpack-c, the two timed side by side in
// this one process (perf_harness.h). A row shows the median ratio (ours /
// baseline) of its samples first, then their range, the goal and the median
// times. Only the ratios mean anything on a shared machine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "benchmarks/perf_harness.h"
#include "benchmarks/perf_rows.h"

namespace {

using vellmaris::perf::Options;

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--samples=", 0) == 0) {
      options->samples = std::atoi(argument.c_str() + 10);
    } else if (argument.rfind("--batch-ms=", 0) == 0) {
      options->batch_ms = std::atof(argument.c_str() + 11);
    } else if (argument.rfind("--only=", 0) == 0) {
      options->only = argument.substr(7);
    } else if (argument.rfind("--row=", 0) == 0) {
      options->row = std::atoi(argument.c_str() + 6);
    } else if (argument == "--header") {
      options->header_only = true;
    } else if (argument == "--rows") {
      options->count_only = true;
    } else {
      return false;
    }
  }
  return options->samples > 0 && options->batch_ms > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using vellmaris::perf::PrintHeader;
  using vellmaris::perf::PrintLine;
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(
        "usage: perf_table [--samples=N] [--batch-ms=M] [--only=TEXT]\n"
        "                  [--row=N | --rows | --header]\n",
        stderr);
    return 2;
  }
  if (options.header_only) {
    PrintHeader();
    return 0;
  }
  uint64_t sink = 0;
  // In this order: scripts/bench runs the rows by number.
  vellmaris::perf::RowRunners rows;
  vellmaris::perf::AddCodecRows(options, &sink, &rows);
  vellmaris::perf::AddBridgeRows(options, &sink, &rows);
  vellmaris::perf::AddHostileRows(options, &sink, &rows);
  vellmaris::perf::AddAppCoreRows(options, &sink, &rows);
  vellmaris::perf::AddProcessRows(options, &rows);
  if (options.count_only) {
    PrintLine(std::to_string(rows.size()));
    return 0;
  }
  if (options.row >= 0) {
    if (static_cast<size_t>(options.row) >= rows.size()) {
      std::fputs("perf_table: no such row\n", stderr);
      return 2;
    }
    rows[static_cast<size_t>(options.row)]();
    // On standard error, so that the sink is used and the rows of several
    // processes still make one table.
    std::fprintf(stderr, "(check %d)\n", static_cast<int>(sink % 1000));
    return 0;
  }
  PrintHeader();
  for (const std::function<void()>& row : rows) {
    row();
  }
  // Printed so that the sink is used.
  PrintLine("(" + std::to_string(options.samples) + " samples a row; check " +
            std::to_string(sink % 1000) + ")");
  return 0;
}
