#include "firebase_app/app.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "base/clock.h"
#include "base/no_destructor.h"
#include "base/semaphore.h"
#include "firebase_app/internal/app_index.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log.h"
#include "firebase_app/logger.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/scheduler.h"

namespace firebase {
namespace {

struct AppRegistryEntry {
  std::unique_ptr<App> app;
  // Only the process-wide threshold filters its messages.
  Logger logger{&system_logger, kLogLevelVerbose};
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

// Takes ownership of `app`; null (after the assertion) when the name is
// taken, which only two threads racing to create one name can cause.
App* RegisterApp(std::unique_ptr<App> app) {
  // Checked under the same hold of the mutex as the insertion: two threads
  // creating one name cannot both get past it and replace each other's app.
  MutexLock lock(registry_mutex());
  if (App::Find(app->name()) != nullptr) {
    LogAssert("!existing_app");
    return nullptr;
  }
  AppRegistry& registry = Registry();
  App* registered = app.get();
  if (std::string(registered->name()) == kDefaultAppName) {
    registry.default_app = registered;
  }
  auto entry = std::make_unique<AppRegistryEntry>();
  entry->app = std::move(app);
  if (!registry.entries) {
    registry.entries = std::make_unique<
        std::map<std::string, std::unique_ptr<AppRegistryEntry>>>();
  }
  (*registry.entries)[registered->name()] = std::move(entry);
  registry.index.Add(registered);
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

const Logger* AppLogger(const std::string& name) {
  MutexLock lock(registry_mutex());
  const AppRegistry& registry = Registry();
  if (!registry.entries) {
    return nullptr;
  }
  auto found = registry.entries->find(name);
  return found != registry.entries->end() ? &found->second->logger : nullptr;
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
  const std::string heartbeat_key =
      std::string(app->options_.package_name()) + "." + app->name_;

  App* registered = RegisterApp(std::move(app));
  if (registered == nullptr) {
    return nullptr;
  }
  const Logger* logger = AppLogger(registered->name_);
  registered->heartbeat_controller_ =
      std::make_shared<heartbeat::HeartbeatController>(
          heartbeat_key, *logger, &GetUserAgent, *registered->date_provider_);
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
