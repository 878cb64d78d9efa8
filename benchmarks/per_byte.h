// Time per byte of the message a benchmark works on, kept from the runs so
// that a benchmark can compare its workloads after its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vellmaris::benchmarks {

// Each iteration works on `bytes` bytes: sets the throughput and the
// "ns_per_byte" counter (CPU time, steadier than wall time on a shared
// machine) that PerByteReporter keeps.
inline void CountBytesPerIteration(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

// The console table, and each benchmark's nanoseconds per byte by its
// function name.
class PerByteReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("ns_per_byte");
      if (found != run.counters.end()) {
        ns_per_byte_[run.run_name.function_name] = found->second.value * 1e9;
      }
    }
  }

  // 0 for a benchmark that did not run.
  double NsPerByte(const std::string& name) const {
    const auto found = ns_per_byte_.find(name);
    return found == ns_per_byte_.end() ? 0 : found->second;
  }
  const std::map<std::string, double>& all() const { return ns_per_byte_; }

 private:
  std::map<std::string, double> ns_per_byte_;
};

}  // namespace vellmaris::benchmarks
