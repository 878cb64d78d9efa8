// Name to app, for finding an app without registry_mutex: an open-addressing
// table whose slots only ever go from empty to an app. Adding is amortised
// constant time, so creating the N-th app costs the same as the first.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace firebase {

class App;

namespace internal {

class AppIndex {
 public:
  AppIndex() = default;
  AppIndex(const AppIndex&) = delete;
  AppIndex& operator=(const AppIndex&) = delete;

  // The app named `name`, or null. Takes no lock: safe beside Add from
  // another thread. A lookup that starts after an Add returned finds that
  // app.
  App* Find(std::string_view name) const;

  // REQUIRES: the caller serialises every Add (registry_mutex); no app of
  // this name is indexed yet; `app` outlives the index.
  void Add(App* app);

 private:
  struct Table {
    explicit Table(size_t capacity);
    // A power of two minus one.
    size_t mask;
    std::unique_ptr<std::atomic<App*>[]> slots;
  };

  static void Place(const Table& table, App* app);

  std::atomic<const Table*> current_{nullptr};
  // Every table ever published: a lookup may still be probing an older one.
  // Outgrown tables add at most the size of the current one.
  std::vector<std::unique_ptr<Table>> tables_;
  size_t count_ = 0;
};

}  // namespace internal
}  // namespace firebase
