#include "heartbeat/heartbeat_controller.h"

#include <future>
#include <memory>

#include "firebase_app/library_registry.h"

namespace firebase::heartbeat {

HeartbeatController::HeartbeatController(const std::string& heartbeat_key,
                                         const LoggerBase& logger,
                                         DateProvider& date_provider)
    : store_(heartbeat_key, logger), date_provider_(date_provider) {}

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
  const std::string user_agent = GetUserAgent();
  const std::string today = date_provider_.CurrentUtcDate();
  if (!recorded_date_cache_.empty() && recorded_date_cache_ >= today) {
    return;
  }
  StoredHeartbeats record;
  if (!store_.Load(record)) {
    return;
  }
  // Recorded already, by another run or another controller for this file;
  // a date after today (a clock set back) also stops the pass.
  if (!record.last_recorded_date.empty() &&
      record.last_recorded_date >= today) {
    recorded_date_cache_ = record.last_recorded_date;
    return;
  }
  record.last_recorded_date = today;
  std::vector<std::string>& days = record.dates_by_user_agent[user_agent];
  days.push_back(today);
  if (days.size() > kMaxDaysPerUserAgent) {
    days.erase(days.begin());
  }
  if (store_.Save(record)) {
    recorded_date_cache_ = today;
  }
}

}  // namespace firebase::heartbeat
