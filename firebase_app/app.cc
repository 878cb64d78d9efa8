#include "firebase_app/app.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "base/clock.h"
#include "base/no_destructor.h"
#include "base/semaphore.h"
#include "firebase_app/internal/app_index.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log.h"
#include "firebase_app/logger.h"
#include "firebase_app/registry_mutex.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/scheduler.h"

namespace firebase {
namespace {

struct AppRegistryEntry {
  // Only the process-wide threshold filters its messages. Declared first:
  // the app's heartbeat controller uses it, and goes before it.
  Logger logger{&system_logger, kLogLevelVerbose};
  std::unique_ptr<App> app;
};

// Guarded by registry_mutex(), but for lookups in `index`, which take no
// lock. Never destroyed: apps outlive everything.
struct AppRegistry {
  std::unique_ptr<std::map<std::string, std::unique_ptr<AppRegistryEntry>>>
      entries;
  App* default_app = nullptr;
  internal::AppIndex index;
};

AppRegistry& Registry() {
  static vellmaris::NoDestructor<AppRegistry> registry;
  return *registry;
}

// Takes ownership of the entry and makes its app findable; null (after the
// assertion) when the name is taken, which only two threads racing to create
// one name can cause. When memory runs out it throws having registered
// nothing: the map and the index, which cannot give an entry back, always
// hold the same apps.
App* RegisterApp(std::unique_ptr<AppRegistryEntry> entry) {
  // Checked under the same hold of the mutex as the insertion: two threads
  // creating one name cannot both get past it and replace each other's app.
  MutexLock lock(registry_mutex());
  App* registered = entry->app.get();
  if (App::Find(registered->name()) != nullptr) {
    LogAssert("!existing_app");
    return nullptr;
  }
  AppRegistry& registry = Registry();
  if (!registry.entries) {
    registry.entries = std::make_unique<
        std::map<std::string, std::unique_ptr<AppRegistryEntry>>>();
  }
  const auto inserted =
      registry.entries->emplace(registered->name(), std::move(entry)).first;
  try {
    registry.index.Add(registered);
  } catch (...) {
    registry.entries->erase(inserted);
    throw;
  }
  if (std::strcmp(registered->name(), kDefaultAppName) == 0) {
    registry.default_app = registered;
  }
  const AppOptions& options = registered->options();
  // Never the API key.
  LogDebug(
      "Added app name=%s: options, app_id=%s, database_url=%s, "
      "messaging_sender_id=%s, storage_bucket=%s, project_id=%s (0x%08x)",
      registered->name(), options.app_id(), options.database_url(),
      options.messaging_sender_id(), options.storage_bucket(),
      options.project_id(),
      static_cast<unsigned>(
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(registered))));
  return registered;
}

}  // namespace

App::App(ConstructionKey) {}
App::~App() = default;

App* App::Create(const AppOptions& options, const char* name,
                 AppOptions* checked_options) {
  if (App* existing = Find(name)) {
    LogError("App %s already created, options will not be applied.", name);
    return existing;
  }
  LogDebug("Creating Firebase App %s for %s", name, kSdkVersionText);
  // The core's fixed probe of the platform's semaphore, with its fixed log
  // line: it comes before anything is registered.
  LogDebug("Validating semaphore creation.");
  { Semaphore probe(0); }

  AppOptions validated = options;
  const bool usable = ValidateAndFillOptions(validated);
  if (checked_options != nullptr) {
    *checked_options = validated;
  }
  if (!usable) {
    return nullptr;
  }
  RegisterDefaultLibraries();

  auto app = std::make_unique<App>(ConstructionKey());
  app->date_provider_ = std::make_unique<heartbeat::DateProviderImpl>();
  app->name_ = name;
  app->options_ = validated;
  // Everything the app needs is made before it is registered, so that a
  // failure leaves nothing half-made behind.
  auto entry = std::make_unique<AppRegistryEntry>();
  app->heartbeat_controller_ = std::make_shared<heartbeat::HeartbeatController>(
      std::string(app->options_.package_name()) + "." + app->name_,
      entry->logger, &GetUserAgent, *app->date_provider_);
  entry->app = std::move(app);

  App* registered = RegisterApp(std::move(entry));
  if (registered == nullptr) {
    return nullptr;
  }
  // Queued on the controller's worker; not waited for.
  registered->heartbeat_controller_->RecordTodaysHeartbeat();
  return registered;
}

App* App::Find(const char* name) { return Registry().index.Find(name); }

std::vector<App*> App::ListApps() {
  MutexLock lock(registry_mutex());
  const AppRegistry& registry = Registry();
  std::vector<App*> apps;
  if (registry.entries) {
    for (const auto& [name, entry] : *registry.entries) {
      if (entry->app.get() != registry.default_app) {
        apps.push_back(entry->app.get());
      }
    }
  }
  if (registry.default_app != nullptr) {
    apps.push_back(registry.default_app);
  }
  return apps;
}

bool StopHeartbeatWorkers(std::chrono::milliseconds budget) {
  return scheduler::StopAllWorkers(MonotonicMilliseconds() +
                                   static_cast<uint64_t>(budget.count()));
}

}  // namespace firebase
