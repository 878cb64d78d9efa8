// One app's heartbeat record in a small FlatBuffers file under the per-user
// application-data folder ("firebase-heartbeat/heartbeats-<cleaned key>").
//
// What is guaranteed: Save either replaces the whole file with the new
// record or leaves the old file as it was (the bytes go to a temporary file
// beside it, which then replaces the file in one step). What is not: there
// is no lock between threads or processes; two processes saving at once
// each write a whole record and the later replacement wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "firebase_app/logger.h"
#include "firebase_app/platform_text.h"

namespace firebase::heartbeat {

struct StoredHeartbeats {
  // The day of the most recent heartbeat in this file, or empty.
  std::string last_recorded_date;
  // User agent to its days, oldest first.
  std::map<std::string, std::vector<std::string>> dates_by_user_agent;
};

// Files larger than this are not read.
inline constexpr size_t kMaxHeartbeatFileSize = 512000;

// The heartbeat key without the 14 characters that cannot stand in a file
// name: / \ ? % * : | " < > . , ; =
std::string CleanHeartbeatKey(const std::string& key);

class HeartbeatFileStore {
 public:
  // For tests: every write of a save goes through `intercept`, which may
  // write part of it with `write` and report failure.
  using WriteFunction = std::function<bool(const uint8_t* data, size_t size)>;
  using WriteInterceptor = std::function<bool(const uint8_t* data, size_t size,
                                              const WriteFunction& write)>;

  // Creates the file (empty) when it is missing. `logger` must outlive the
  // store; every message goes through its LogError.
  HeartbeatFileStore(const std::string& heartbeat_key,
                     const LoggerBase& logger);

  // Replaces `record` with the file's content. False only when the file
  // cannot be opened, is too large, or its size cannot be found; an empty or
  // malformed file reads as an empty record.
  bool Load(StoredHeartbeats& record) const;

  // Replaces the file's content with `record`; false (file untouched) on any
  // failure.
  bool Save(const StoredHeartbeats& record) const;

  // Empty when the folder could not be determined.
  const NativeString& file_path() const { return file_path_; }

  void SetWriteInterceptorForTesting(WriteInterceptor intercept) {
    intercept_ = std::move(intercept);
  }

 private:
  std::string PathForLog() const { return NativeToUtf8(file_path_); }

  NativeString file_path_;
  const LoggerBase& logger_;
  WriteInterceptor intercept_;
};

}  // namespace firebase::heartbeat
