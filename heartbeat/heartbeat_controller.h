// Records at most one usage heartbeat per UTC day in one app's heartbeat
// file, filed under the user agent current at the time. The file work runs
// on the controller's own worker thread; callers never wait for the disk.
#pragma once

#include <chrono>
#include <string>

#include "firebase_app/logger.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/scheduler.h"

namespace firebase::heartbeat {

// Each user agent keeps at most this many recorded days.
inline constexpr size_t kMaxDaysPerUserAgent = 30;

class HeartbeatController {
 public:
  // `logger` and `date_provider` must outlive the controller. Creates the
  // heartbeat file if it is missing.
  HeartbeatController(const std::string& heartbeat_key,
                      const LoggerBase& logger, DateProvider& date_provider);
  // Stops the worker first, so no pass runs against a half-destroyed
  // controller.
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Queues a recording pass and returns at once.
  void RecordTodaysHeartbeat();

  // Waits until every pass queued so far has finished; false on timeout.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

  const HeartbeatFileStore& store() const { return store_; }

 private:
  void RecordingPass();

  HeartbeatFileStore store_;
  scheduler::RequestScheduler scheduler_;
  DateProvider& date_provider_;
  // The last day known to be recorded in the file; worker thread only.
  std::string recorded_date_cache_;
};

}  // namespace firebase::heartbeat
