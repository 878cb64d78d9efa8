// Named cloud apps and the process-wide registry that holds them. Creating
// an app validates and completes its options, records the core's libraries
// and starts its daily heartbeat; apps live until the process ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/app_options.h"

namespace firebase {

namespace heartbeat {
class DateProviderImpl;
class HeartbeatController;
}  // namespace heartbeat

// The one name that makes an app the default app.
inline constexpr char kDefaultAppName[] = "__FIRAPP_DEFAULT";
inline constexpr char kSdkVersionText[] = "Firebase C++ 13.5.0";

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The new app, the app already registered under `name` (whose options
  // stay), or null when the options are unusable. `options` is not changed.
  // When the options are checked, `checked_options` (if given) receives them
  // as checked: filled from the configuration file where it could. When
  // memory runs out it throws std::bad_alloc, with the app either not
  // registered at all or registered whole (when only queueing its first
  // heartbeat failed).
  static App* Create(const AppOptions& options, const char* name,
                     AppOptions* checked_options = nullptr);
  // The registered app with exactly this name, or null.
  static App* Find(const char* name);
  // Every app except the default one in name order, then the default app.
  static std::vector<App*> ListApps();

  const char* name() const { return name_.c_str(); }
  const AppOptions& options() const { return options_; }
  heartbeat::HeartbeatController* heartbeat_controller() const {
    return heartbeat_controller_.get();
  }

 private:
  // Only Create makes apps; the key keeps the constructor to itself.
  struct ConstructionKey {
    explicit ConstructionKey() = default;
  };

 public:
  explicit App(ConstructionKey);

 private:
  std::string name_;
  AppOptions options_;
  // Declared before the controller, which uses it on its worker thread: the
  // controller (and its worker) goes first.
  std::unique_ptr<heartbeat::DateProviderImpl> date_provider_;
  std::shared_ptr<heartbeat::HeartbeatController> heartbeat_controller_;
};

// How long the end of the process waits for heartbeat passes in flight.
inline constexpr std::chrono::milliseconds kHeartbeatStopBudget{2000};

// The end of the process: every app's heartbeat worker is told to stop and
// none starts again; waits at most `budget` for passes in flight to finish
// (a save cut short leaves the old file as it was). True when every worker
// has ended. False when one is still inside its pass, where it may hold any
// lock, the C runtime's and the heap's included: the caller must then end
// the process with vellmaris::EndProcessNow (base/process_exit.h) rather
// than return through the runtime's teardown, which would wait for them.
// Apps and their controllers stay; a pass asked for later never runs.
bool StopHeartbeatWorkers(std::chrono::milliseconds budget);

}  // namespace firebase
