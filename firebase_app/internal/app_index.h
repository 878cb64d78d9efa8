// Name to app, for finding an app without registry_mutex: an open-addressing
// table whose slots only ever go from empty to an entry.
//
// Names are hashed with a key drawn at random once per process, so that
// names chosen without knowing the key (the key never leaves the process)
// spread over the table as random ones do, however they were chosen: adding
// and finding an entry take expected constant time, and the N-th costs about
// what the first did. Names built against some fixed hash, as an unkeyed
// standard hash allows, gain nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace firebase {

class App;

namespace internal {

// SipHash with `compression_rounds` rounds per 8-byte block and
// `finalization_rounds` at the end, under the 128-bit key (k0, k1).
uint64_t SipHash(uint64_t k0, uint64_t k1, std::string_view bytes,
                 int compression_rounds, int finalization_rounds);

// `name` hashed (SipHash-1-3) under this process's random key.
uint64_t NameHash(std::string_view name);

// T::name() gives an entry's name (anything a std::string_view can be made
// from); every entry outlives the index.
template <typename T>
class NameIndex {
 public:
  NameIndex() = default;
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // The entry named `name`, or null. Takes no lock: safe beside Add from
  // another thread. A lookup that starts after an Add returned finds that
  // entry.
  T* Find(std::string_view name) const {
    // Acquire, here and for each slot: a lookup that sees a table or an
    // entry sees everything written to it before it was published.
    const Table* table = current_.load(std::memory_order_acquire);
    if (table == nullptr) {
      return nullptr;
    }
    // The table is never full (Add keeps it at most half used), so the
    // probe ends at an empty slot.
    for (size_t i = NameHash(name) & table->mask;; i = (i + 1) & table->mask) {
      T* entry = table->slots[i].load(std::memory_order_acquire);
      if (entry == nullptr || name == std::string_view(entry->name())) {
        return entry;
      }
    }
  }

  // Adds `entry`, or throws (when memory runs out) having changed nothing.
  // REQUIRES: the caller serialises every Add; no entry of this name is
  // indexed yet.
  void Add(T* entry) {
    const Table* table = current_.load(std::memory_order_relaxed);
    const size_t capacity = table != nullptr ? table->mask + 1 : 0;
    if ((count_ + 1) * 2 > capacity) {
      // Everything that can throw comes before the new table is published.
      tables_.reserve(tables_.size() + 1);
      auto grown = std::make_unique<Table>(capacity == 0 ? kFirstCapacity
                                                         : capacity * 2);
      for (size_t i = 0; i < capacity; ++i) {
        if (T* moved = table->slots[i].load(std::memory_order_relaxed)) {
          Place(*grown, moved);
        }
      }
      table = grown.get();
      tables_.push_back(std::move(grown));
      current_.store(table, std::memory_order_release);
    }
    Place(*table, entry);
    ++count_;
  }

 private:
  static constexpr size_t kFirstCapacity = 16;

  struct Table {
    explicit Table(size_t capacity)
        : mask(capacity - 1), slots(new std::atomic<T*>[capacity]) {
      for (size_t i = 0; i < capacity; ++i) {
        slots[i].store(nullptr, std::memory_order_relaxed);
      }
    }
    // A power of two minus one.
    size_t mask;
    std::unique_ptr<std::atomic<T*>[]> slots;
  };

  static void Place(const Table& table, T* entry) {
    size_t i = NameHash(entry->name()) & table.mask;
    while (table.slots[i].load(std::memory_order_relaxed) != nullptr) {
      i = (i + 1) & table.mask;
    }
    // Release: a lookup that sees the pointer sees the entry's name too.
    table.slots[i].store(entry, std::memory_order_release);
  }

  std::atomic<const Table*> current_{nullptr};
  // Every table ever published: a lookup may still be probing an older one.
  // Outgrown tables add at most the size of the current one.
  std::vector<std::unique_ptr<Table>> tables_;
  size_t count_ = 0;
};

using AppIndex = NameIndex<App>;

}  // namespace internal
}  // namespace firebase
