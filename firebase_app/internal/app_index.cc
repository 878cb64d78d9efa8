#include "firebase_app/internal/app_index.h"

#include <functional>

#include "firebase_app/app.h"

namespace firebase::internal {
namespace {

constexpr size_t kFirstCapacity = 16;

size_t Hash(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

}  // namespace

AppIndex::Table::Table(size_t capacity)
    : mask(capacity - 1), slots(new std::atomic<App*>[capacity]) {
  for (size_t i = 0; i < capacity; ++i) {
    slots[i].store(nullptr, std::memory_order_relaxed);
  }
}

App* AppIndex::Find(std::string_view name) const {
  const Table* table = current_.load(std::memory_order_acquire);
  if (table == nullptr) {
    return nullptr;
  }
  // The table is never full (Add keeps it at most half used), so the probe
  // ends at an empty slot.
  for (size_t i = Hash(name) & table->mask;; i = (i + 1) & table->mask) {
    App* app = table->slots[i].load(std::memory_order_acquire);
    if (app == nullptr || name == app->name()) {
      return app;
    }
  }
}

void AppIndex::Place(const Table& table, App* app) {
  size_t i = Hash(app->name()) & table.mask;
  while (table.slots[i].load(std::memory_order_relaxed) != nullptr) {
    i = (i + 1) & table.mask;
  }
  // Release: a lookup that sees the pointer sees the app's name too.
  table.slots[i].store(app, std::memory_order_release);
}

void AppIndex::Add(App* app) {
  const Table* table = current_.load(std::memory_order_relaxed);
  const size_t capacity = table != nullptr ? table->mask + 1 : 0;
  if ((count_ + 1) * 2 > capacity) {
    auto grown =
        std::make_unique<Table>(capacity == 0 ? kFirstCapacity : capacity * 2);
    if (table != nullptr) {
      for (size_t i = 0; i < capacity; ++i) {
        if (App* moved = table->slots[i].load(std::memory_order_relaxed)) {
          Place(*grown, moved);
        }
      }
    }
    table = grown.get();
    tables_.push_back(std::move(grown));
    current_.store(table, std::memory_order_release);
  }
  Place(*table, app);
  ++count_;
}

}  // namespace firebase::internal
