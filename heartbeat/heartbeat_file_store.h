// One app's heartbeat record in a small FlatBuffers file under the per-user
// application-data folder ("firebase-heartbeat/heartbeats-<cleaned key>").
//
// What is guaranteed: Save either replaces the whole file with the new
// record or leaves the old file as it was. The bytes go to a temporary file
// beside it, which is flushed to the disk and then moved over the file in
// one step; when a step fails the temporary file is removed, or, if even
// that fails, by a later save. On Windows a replace refused because
// another program has the file open is tried again for a moment before the
// save fails. Load fails, rather than reading an empty record, when the
// file cannot be read to its end. Every failure is logged, a failed system
// call with the system's cause.
// Stores of this and other processes that share the file take its lock
// (LockFile) across Load, change and Save, so none loses another's change;
// the lock is the folder's, so every heartbeat file in it shares one. On a
// file system that cannot lock files (logged) stores go on without the lock
// between processes: a save is still whole, but two processes recording at
// the same moment may keep only one of their days.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/logger_base.h"
#include "base/text.h"

namespace firebase::heartbeat {

struct StoredHeartbeats {
  // The day of the most recent heartbeat in this file, or empty.
  std::string last_recorded_date;
  // User agent to its days, oldest first.
  std::map<std::string, std::vector<std::string>> dates_by_user_agent;
};

// Files larger than this are not read.
inline constexpr size_t kMaxHeartbeatFileSize = 512000;

// The 14 characters that cannot stand in a heartbeat file's name.
inline constexpr char kRemovedKeyCharacters[] = "/\\?%*:|\"<>.,;=";

// The heartbeat key without kRemovedKeyCharacters.
std::string CleanHeartbeatKey(const std::string& key);

class HeartbeatFileStore {
 public:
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
  // `logger` and `files` must outlive the store; every message goes through
  // the logger's LogError.
  HeartbeatFileStore(
      const std::string& heartbeat_key, const LoggerBase& logger,
      platform::FileSystem& files = platform::DefaultFileSystem(),
      std::chrono::milliseconds lock_timeout = kDefaultLockTimeout);
  ~HeartbeatFileStore();
  HeartbeatFileStore(const HeartbeatFileStore&) = delete;
  HeartbeatFileStore& operator=(const HeartbeatFileStore&) = delete;

  // Waits up to the lock timeout while another holder has the lock; any
  // other failure to lock ends the wait at once (logged). Without a folder
  // there is nothing to exclude and the lock is granted at once.
  [[nodiscard]] Lock LockFile() const;

  // Replaces `record` with the file's content. False (logged, `record`
  // untouched) when the file cannot be opened, its size cannot be found, it
  // is too large or it cannot be read to its end; an empty or malformed file
  // reads as an empty record.
  bool Load(StoredHeartbeats& record) const;

  // Replaces the file's content with `record`; false (logged, file
  // untouched) on any failure. Takes the lock for its own duration unless
  // this store holds it already.
  bool Save(const StoredHeartbeats& record) const;

  // Empty when the folder could not be determined.
  const NativePath& file_path() const { return file_path_; }

 private:
  std::string PathForLog() const { return NativeToUtf8(file_path_); }
  // Logs `format` (with the file's path for its %s) and the cause.
  bool Fail(const char* format, const platform::Status& cause) const;
  // Removes temporary files that earlier saves of this file left behind.
  // REQUIRES: the lock is held between processes, so no save of them is
  // still running.
  void SweepTemporaries() const;

  platform::FileSystem& files_;
  NativePath folder_;
  NativePath file_path_;
  const LoggerBase& logger_;
  const std::chrono::milliseconds lock_timeout_;
  // The Lock of this store that is alive, if any.
  mutable const Lock::Held* held_lock_ = nullptr;
  // Whether the missing lock support was logged already.
  mutable bool said_unlocked_ = false;
};

}  // namespace firebase::heartbeat
