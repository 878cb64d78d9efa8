/*
 * Records today's UTC day per user agent in a heartbeat file, running each recording pass as a
 * scheduler request. WaitUntilIdle queues a request that fulfils a shared promise and waits for it
 * up to the timeout. A pass creates its file store lazily, then locks, loads and appends today
 * unless the cache or the file already holds today or later.
 */
#include "heartbeat/heartbeat_controller.h"

#include <future>
#include <memory>
#include <utility>

namespace firebase::heartbeat {

// Keeps at most kMaxDaysPerUserAgent days per agent by dropping the oldest; at the limit,
// appending one more erases the first entry.
void AppendDay(StoredHeartbeats& record, const std::string& user_agent,
               const std::string& day) {
  record.last_recorded_date = day;
  std::vector<std::string>& days = record.dates_by_user_agent[user_agent];
  days.push_back(day);
  if (days.size() > kMaxDaysPerUserAgent) {
    days.erase(days.begin());
  }
}

HeartbeatController::HeartbeatController(const std::string& heartbeat_key,
                                         const LoggerBase& logger,
                                         UserAgentSource user_agent,
                                         DateProvider& date_provider,
                                         platform::FileSystem& files)
    : heartbeat_key_(heartbeat_key),
      logger_(logger),
      user_agent_(std::move(user_agent)),
      files_(files),
      scheduler_(logger),
      date_provider_(date_provider) {}

// Stops the worker in the destructor body, before the members a queued pass uses are destroyed.
HeartbeatController::~HeartbeatController() { scheduler_.StopWorker(); }

void HeartbeatController::RecordTodaysHeartbeat() {
  scheduler_.AddRequest([this] { RecordingPass(); }, 0, 0);
}

bool HeartbeatController::WaitUntilIdle(std::chrono::milliseconds timeout) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  scheduler_.AddRequest([done] { done->set_value(); }, 0, 0);
  return finished.wait_for(timeout) == std::future_status::ready;
}

void HeartbeatController::RecordingPass() {
  if (!store_) {
    store_ =
        std::make_unique<HeartbeatFileStore>(heartbeat_key_, logger_, files_);
  }
  const std::string user_agent = user_agent_();
  const std::string today = date_provider_.CurrentUtcDate();
  // Skips the lock and read when this controller already knows today, or a later day, is recorded.
  if (!recorded_date_cache_.empty() && recorded_date_cache_ >= today) {
    return;
  }
  // Held until the save, so that no other store or process changes the
  // file between this pass's load and save.
  const HeartbeatFileStore::Lock lock = store_->LockFile();
  if (!lock) {
    return;
  }
  StoredHeartbeats record;
  if (!store_->Load(record)) {
    return;
  }
  // Recorded already, by another run or another controller for this file;
  // a date after today (a clock set back) also stops the pass.
  if (!record.last_recorded_date.empty() &&
      record.last_recorded_date >= today) {
    recorded_date_cache_ = record.last_recorded_date;
    return;
  }
  AppendDay(record, user_agent, today);
  if (store_->Save(record)) {
    // Cached only after a successful save, so a failed save lets a later pass try again.
    recorded_date_cache_ = today;
  }
}

}  // namespace firebase::heartbeat
