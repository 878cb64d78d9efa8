// Records at most one usage heartbeat per UTC day in one app's heartbeat
// file, filed under the user agent current at the time. All file work, the
// store's creation included, runs on the controller's own worker thread;
// callers never wait for the disk.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/logger_base.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/scheduler.h"

namespace firebase::heartbeat {

// Each user agent keeps at most this many recorded days.
inline constexpr size_t kMaxDaysPerUserAgent = 30;

// Makes `day` the last recorded day and appends it to `user_agent`'s days,
// dropping that agent's oldest day beyond kMaxDaysPerUserAgent.
void AppendDay(StoredHeartbeats& record, const std::string& user_agent,
               const std::string& day);

// The user-agent text that a pass files its day under, read when the pass
// runs (the app core's GetUserAgent); called on the worker thread.
using UserAgentSource = std::function<std::string()>;

class HeartbeatController {
 public:
  // `logger`, `date_provider` and `files` must outlive the controller.
  // Touches no file: the heartbeat file appears with the first pass that
  // saves.
  HeartbeatController(
      const std::string& heartbeat_key, const LoggerBase& logger,
      UserAgentSource user_agent, DateProvider& date_provider,
      platform::FileSystem& files = platform::DefaultFileSystem());
  // Stops the worker first, so no pass runs against a half-destroyed
  // controller.
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Queues a recording pass and returns at once.
  void RecordTodaysHeartbeat();

  // Waits until every pass queued so far has finished; false on timeout.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

  // Null until the first pass has run; read it after WaitUntilIdle.
  const HeartbeatFileStore* store() const { return store_.get(); }

 private:
  void RecordingPass();

  const std::string heartbeat_key_;
  const LoggerBase& logger_;
  const UserAgentSource user_agent_;
  platform::FileSystem& files_;
  // Created by the first pass, on the worker thread.
  std::unique_ptr<HeartbeatFileStore> store_;
  scheduler::RequestScheduler scheduler_;
  DateProvider& date_provider_;
  // The last day known to be recorded in the file; worker thread only.
  std::string recorded_date_cache_;
};

}  // namespace firebase::heartbeat
