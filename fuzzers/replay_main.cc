// Runs a fuzz target without libFuzzer (gcc has none): every seed once, then
// a fixed number of seeded random mutations of them. Deterministic, so it can
// run as an ordinary test, under the sanitizers too. An input that runs
// longer than the limit is a fault, as it is for libFuzzer.
//
//   <fuzzer> [--iterations=N] [--seconds-per-input=N] <seed file or folder>...
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/file_system.h"
#include "base/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// An index as an iterator offset; the inputs are far smaller than its range.
std::ptrdiff_t Offset(size_t index) {
  return static_cast<std::ptrdiff_t>(index);
}

void AddSeeds(const fs::path& path, std::vector<Bytes>* seeds) {
  if (fs::is_directory(path)) {
    // In name order, so that every machine mutates the same inputs.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(path)) {
      entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      AddSeeds(entry, seeds);
    }
    return;
  }
  std::string bytes;
  const firebase::platform::WholeFileRead read =
      firebase::platform::ReadWholeFile(path.native(), &bytes);
  if (!read.ok()) {
    // A seed that cannot be read is not an empty input.
    std::cerr << "Cannot read seed " << path.string() << ": "
              << read.cause.ToString() << "\n";
    std::exit(1);
  }
  seeds->emplace_back(bytes.begin(), bytes.end());
}

// Ends the process when one input runs longer than the limit: a thread that
// hangs cannot be stopped, and waiting for the test's own timeout would hide
// which input it was.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : limit_(limit), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Start(long number, const Bytes& input) {
    std::lock_guard<std::mutex> lock(mutex_);
    number_ = number;
    input_ = &input;
    started_ = std::chrono::steady_clock::now();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      changed_.wait_for(lock, std::chrono::seconds(1));
      if (input_ != nullptr &&
          std::chrono::steady_clock::now() - started_ > limit_) {
        const Bytes prefix(
            input_->begin(),
            input_->begin() + Offset(std::min<size_t>(input_->size(), 64)));
        const std::string line =
            "timeout: input " + std::to_string(number_) + " (" +
            std::to_string(input_->size()) + " bytes, starting " +
            vellmaris::ToHex(prefix) + ") ran longer than " +
            std::to_string(limit_.count()) + " s\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  long number_ = 0;
  const Bytes* input_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  std::thread thread_;
};

// Bytes that mean something to the formats under test.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x03, 0x07, 0x0C, 0x0D,
                                    0x81, 0x82, 0xFE, 0xFF, '{',  '"'};

Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& random) {
  Bytes bytes = seeds[random() % seeds.size()];
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < edits; ++i) {
    const size_t at = bytes.empty() ? 0 : random() % (bytes.size() + 1);
    switch (random() % 6) {
      case 0:
        if (at < bytes.size()) {
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        break;
      case 1:
        bytes.insert(bytes.begin() + Offset(at),
                     kInteresting[random() % sizeof(kInteresting)]);
        break;
      case 2:
        if (at < bytes.size()) {
          bytes.erase(bytes.begin() + Offset(at));
        }
        break;
      case 3:
        if (at < bytes.size()) {
          bytes[at] = kInteresting[random() % sizeof(kInteresting)];
        }
        break;
      case 4:
        bytes.resize(at);  // truncate
        break;
      default: {
        // Splice in a piece of another seed.
        const Bytes& other = seeds[random() % seeds.size()];
        if (!other.empty()) {
          const size_t from = random() % other.size();
          const size_t count = 1 + random() % (other.size() - from);
          bytes.insert(bytes.begin() + Offset(at), other.begin() + Offset(from),
                       other.begin() + Offset(from + count));
        }
      }
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 10000;
  long seconds_per_input = 10;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--iterations=", 0) == 0) {
      iterations = std::strtol(argument.c_str() + 13, nullptr, 10);
    } else if (argument.rfind("--seconds-per-input=", 0) == 0) {
      seconds_per_input = std::strtol(argument.c_str() + 20, nullptr, 10);
    } else if (fs::exists(argument)) {
      AddSeeds(argument, &seeds);
    } else {
      std::cerr << "no seeds at " << argument << std::endl;
      return 2;
    }
  }
  if (seeds.empty()) {
    seeds.emplace_back();
  }
  Watchdog watchdog{std::chrono::seconds(seconds_per_input)};
  long number = 0;
  for (const Bytes& seed : seeds) {
    watchdog.Start(number++, seed);
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
  }
  std::mt19937 random(20261216);
  for (long i = 0; i < iterations; ++i) {
    const Bytes input = Mutate(seeds, random);
    watchdog.Start(number++, input);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::cout << std::to_string(seeds.size()) + " seeds and " +
                   std::to_string(iterations) +
                   " mutations ran without a fault\n"
            << std::flush;
  return 0;
}
