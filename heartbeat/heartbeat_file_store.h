// One app's heartbeat record in a small FlatBuffers file under the per-user
// application-data folder ("firebase-heartbeat/heartbeats-<cleaned key>").
//
// What is guaranteed: Save either replaces the whole file with the new
// record or leaves the old file as it was: the bytes go to a temporary file
// beside it, which is flushed and then moved over the file in one step. The
// one exception is on Windows, when another process holds the file open in a
// way that forbids replacing it: the file is then rewritten in place, which
// a crash in the middle can leave unreadable (it then reads as empty).
// Stores of this and other processes that share the file take its lock
// (LockFile) across Load, change and Save, so none loses another's change;
// the lock is the folder's, so every heartbeat file in it shares one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

  // Excludes every other store, in this process and in others, that saves a
  // file of the same folder. Empty when it could not be had (logged). Must
  // not outlive its store.
  class Lock {
   public:
    Lock();
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&& other) noexcept;
    ~Lock();
    explicit operator bool() const { return held_ != nullptr; }

   private:
    friend class HeartbeatFileStore;
    struct Held;
    std::unique_ptr<Held> held_;
  };

  // How long LockFile waits before it gives up.
  static constexpr std::chrono::milliseconds kDefaultLockTimeout{10000};

  // Creates the file (empty) when it is missing: this touches the disk.
  // `logger` must outlive the store; every message goes through its
  // LogError.
  HeartbeatFileStore(const std::string& heartbeat_key,
                     const LoggerBase& logger);
  ~HeartbeatFileStore();
  HeartbeatFileStore(const HeartbeatFileStore&) = delete;
  HeartbeatFileStore& operator=(const HeartbeatFileStore&) = delete;

  // Waits up to the lock timeout. Without a folder there is nothing to
  // exclude and the lock is granted at once.
  [[nodiscard]] Lock LockFile() const;

  // Replaces `record` with the file's content. False only when the file
  // cannot be opened, is too large, or its size cannot be found; an empty or
  // malformed file reads as an empty record.
  bool Load(StoredHeartbeats& record) const;

  // Replaces the file's content with `record`; false (logged, file
  // untouched) on any failure. Takes the lock for its own duration unless
  // this store holds it already.
  bool Save(const StoredHeartbeats& record) const;

  // Empty when the folder could not be determined.
  const NativeString& file_path() const { return file_path_; }

  void SetWriteInterceptorForTesting(WriteInterceptor intercept) {
    intercept_ = std::move(intercept);
  }
  void SetLockTimeoutForTesting(std::chrono::milliseconds timeout) {
    lock_timeout_ = timeout;
  }

 private:
  std::string PathForLog() const { return NativeToUtf8(file_path_); }
  // Removes temporary files that earlier saves of this file left behind.
  // REQUIRES: the lock is held, so no save of them is still running.
  void SweepTemporaries() const;

  NativeString folder_;
  NativeString file_path_;
  const LoggerBase& logger_;
  WriteInterceptor intercept_;
  std::chrono::milliseconds lock_timeout_ = kDefaultLockTimeout;
  // True while a Lock of this store is alive.
  mutable bool locked_ = false;
};

}  // namespace firebase::heartbeat
