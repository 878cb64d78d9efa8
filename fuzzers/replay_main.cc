// Runs a fuzz target without libFuzzer (gcc has none): every seed once, then
// a fixed number of seeded random mutations of them. Deterministic, so it can
// run as an ordinary test, under the sanitizers too.
//
//   <fuzzer> [--iterations=N] <seed file or folder>...
//
// A ".scenario" file contributes the payload of each of its "send" lines.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void AddSeeds(const fs::path& path, std::vector<Bytes>* seeds) {
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::directory_iterator(path)) {
      AddSeeds(entry.path(), seeds);
    }
    return;
  }
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  if (path.extension() != ".scenario") {
    seeds->emplace_back(content.begin(), content.end());
    return;
  }
  std::istringstream lines(content);
  std::string word, channel, payload;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    if (fields >> word >> channel >> payload && word == "send") {
      if (auto bytes = vellmaris::FromHex(payload)) {
        seeds->push_back(std::move(*bytes));
      }
    }
  }
}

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
        bytes.insert(bytes.begin() + at,
                     kInteresting[random() % sizeof(kInteresting)]);
        break;
      case 2:
        if (at < bytes.size()) {
          bytes.erase(bytes.begin() + at);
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
          bytes.insert(bytes.begin() + at, other.begin() + from,
                       other.begin() + from + count);
        }
      }
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 10000;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--iterations=", 0) == 0) {
      iterations = std::strtol(argument.c_str() + 13, nullptr, 10);
    } else {
      AddSeeds(argument, &seeds);
    }
  }
  if (seeds.empty()) {
    seeds.emplace_back();
  }
  for (const Bytes& seed : seeds) {
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
  }
  std::mt19937 random(20261216);
  for (long i = 0; i < iterations; ++i) {
    const Bytes input = Mutate(seeds, random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::cout << seeds.size() << " seeds and " << iterations
            << " mutations ran without a fault" << std::endl;
  return 0;
}
