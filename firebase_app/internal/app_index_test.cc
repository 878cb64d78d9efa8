#include "firebase_app/internal/app_index.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "firebase_app/testing/colliding_names.h"

namespace firebase::internal {
namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0F, message 00 01 ..
// of the given length.
TEST(SipHashTest, ReferenceVectors) {
  const uint64_t k0 = 0x0706050403020100u;
  const uint64_t k1 = 0x0F0E0D0C0B0A0908u;
  const struct {
    size_t length;
    uint64_t hash;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31u},  {7, 0xab0200f58b01d137u},
      {8, 0x93f5f5799a932462u},  {15, 0xa129ca6149be45e5u},
      {63, 0x958a324ceb064572u},
  };
  for (const auto& c : cases) {
    std::string message(c.length, '\0');
    for (size_t i = 0; i < c.length; ++i) {
      message[i] = static_cast<char>(i);
    }
    EXPECT_EQ(SipHash(k0, k1, message, 2, 4), c.hash) << c.length;
  }
}

// Names that the standard hash puts in one place of any table up to 2^20
// slots land all over a table under the keyed hash, as random names would.
TEST(NameHashTest, NamesBuiltAgainstTheStandardHashSpreadOut) {
  constexpr size_t kNames = 2000;
  constexpr uint64_t kSlots = 1 << 16;
  const std::vector<std::string> names =
      testing::NamesCollidingUnderStdHash(kNames, 20);
  if (names.empty()) {
    GTEST_SKIP() << "this standard library hashes strings differently";
  }
  std::vector<int> per_slot(kSlots);
  for (const std::string& name : names) {
    ++per_slot[NameHash(name) & (kSlots - 1)];
  }
  // Random names: about 0.03 a slot; more than 6 in one slot happens less
  // than once in 10^10 runs.
  EXPECT_LE(*std::max_element(per_slot.begin(), per_slot.end()), 6);
}

struct Named {
  std::string text;
  const char* name() const { return text.c_str(); }
};

TEST(NameIndexTest, FindsWhatWasAddedAndNothingElse) {
  std::deque<Named> entries;
  NameIndex<Named> index;
  EXPECT_EQ(index.Find("a"), nullptr);
  for (const std::string& name : testing::OrdinaryNames(1000)) {
    entries.push_back({name});
    index.Add(&entries.back());
  }
  for (const Named& entry : entries) {
    EXPECT_EQ(index.Find(entry.text), &entry);
  }
  EXPECT_EQ(index.Find("app"), nullptr);
  EXPECT_EQ(index.Find("app000000"), nullptr);
  EXPECT_EQ(index.Find(""), nullptr);
}

// Lookups take no lock. While one thread makes entries and adds them,
// through every growth of the table, others look them up: a lookup must see
// an entry whole or not at all. The threads share nothing else that orders
// them, so under ThreadSanitizer an entry or a table published without
// release, or read without acquire, is a reported race (with the entry's
// allocation, as an app's).
TEST(NameIndexTest, LookupsRacingAddsSeeWholeEntries) {
  constexpr size_t kEntries = 5000;
  constexpr int kReaders = 3;
  const std::vector<std::string> names = testing::OrdinaryNames(kEntries);
  std::vector<std::unique_ptr<Named>> entries;
  entries.reserve(kEntries);
  NameIndex<Named> index;
  // Relaxed: flags that order nothing.
  std::atomic<bool> adding{true};
  std::atomic<int> reading{0};
  std::vector<std::thread> readers;
  readers.reserve(kReaders);
  std::vector<size_t> wrong(kReaders);
  for (int reader = 0; reader < kReaders; ++reader) {
    readers.emplace_back([&, reader] {
      reading.fetch_add(1, std::memory_order_relaxed);
      do {
        for (size_t i = 0; i < kEntries; i += 7) {
          const Named* found = index.Find(names[i]);
          if (found != nullptr && found->text != names[i]) {
            ++wrong[reader];
          }
        }
      } while (adding.load(std::memory_order_relaxed));
    });
  }
  while (reading.load(std::memory_order_relaxed) < kReaders) {
    std::this_thread::yield();
  }
  for (const std::string& name : names) {
    entries.push_back(std::make_unique<Named>(Named{name}));
    index.Add(entries.back().get());
  }
  adding.store(false, std::memory_order_relaxed);
  for (std::thread& reader : readers) {
    reader.join();
  }
  for (int reader = 0; reader < kReaders; ++reader) {
    EXPECT_EQ(wrong[reader], 0u) << reader;
  }
  for (const auto& entry : entries) {
    EXPECT_EQ(index.Find(entry->text), entry.get());
  }
}

}  // namespace
}  // namespace firebase::internal
