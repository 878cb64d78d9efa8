// One app's heartbeat record in a small FlatBuffers file under the per-user
// application-data folder ("firebase-heartbeat/heartbeats-<cleaned key>").
//
// What is guaranteed: Save either replaces the whole file with the new
// record or leaves the old file as it was (WriteFileAtomically: a temporary
// file beside it, flushed to the disk, then moved over the file in one
// step). The file exists only once a save has completed; a missing file
// reads as an empty record. Load fails, rather than reading an empty record,
// when the file cannot be read to its end. Every failure is logged, a failed
// system call with the system's cause.
//
// Stores of this and other processes that share a file exclude each other
// across Load, change and Save (LockFile), so none loses another's change;
// stores of different files do not wait for each other. Between processes
// the lock is one byte, chosen by the file's name, of the folder's
// "heartbeats.lock"; where the file system refuses byte-range locks (logged
// once), a lock file created beside the data takes its place: a lock file
// whose holder has ended is broken at once, and one whose holder cannot be
// asked (another machine's, or unreadable) once it has stood unchanged for
// kUnknownHolderStaleAfter. A process whose locks work and one whose locks
// are refused, sharing one folder, do not exclude each other; their saves
// are still whole.
//
// The first lock a process takes in a folder sweeps the temporaries that
// ended processes left there (SweepAbandonedTemporaries): no process
// removes another's temporary while that one may still be saving.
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
  // A lock file whose holder cannot be asked is taken for abandoned once it
  // has stood unchanged this long: a live holder keeps one for a load and a
  // save, milliseconds, and every new lock file reads differently.
  static constexpr std::chrono::milliseconds kUnknownHolderStaleAfter{5000};

  // Touches no file. `logger` and `files` must outlive the store; every
  // message goes through the logger's LogError.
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
  // is too large or it cannot be read to its end; a missing, empty or
  // malformed file reads as an empty record.
  bool Load(StoredHeartbeats& record) const;

  // Replaces the file's content with `record`; false (logged, file
  // untouched) on any failure. Takes the lock for its own duration unless
  // this store holds it already.
  bool Save(const StoredHeartbeats& record) const;

  // Empty when the folder could not be determined.
  const NativePath& file_path() const { return file_path_; }

 private:
  std::string PathForLog() const { return NativeToUtf8(file_path_); }
  // Logs "<before_path>'<path>'<after_path> <cause>"; false.
  bool Fail(const char* before_path, const char* after_path,
            const platform::Status& cause) const;
  // The first call for a folder in this process sweeps it.
  void SweepFolderOnce() const;
  // Takes the lock between processes into `held`; false (logged) when it
  // could not be had by `deadline`.
  bool LockBetweenProcesses(std::chrono::steady_clock::time_point deadline,
                            Lock::Held& held) const;
  // The lock file in place of a byte-range lock.
  bool TakeLockFile(std::chrono::steady_clock::time_point deadline,
                    Lock::Held& held) const;
  void LogGaveUp(const platform::Status& cause) const;

  platform::FileSystem& files_;
  NativePath folder_;
  NativePath file_path_;
  // The file's lock within this process (its path, case folded).
  NativePath gate_key_;
  // The folder's byte-range lock file, and the byte of it for this file.
  NativePath lock_path_;
  uint64_t lock_byte_ = 0;
  // The lock file that stands in where byte-range locks are refused.
  NativePath lock_file_path_;
  const LoggerBase& logger_;
  const std::chrono::milliseconds lock_timeout_;
  // The Lock of this store that is alive, if any.
  mutable const Lock::Held* held_lock_ = nullptr;
  // Whether the refused byte-range lock was logged already.
  mutable bool said_unlocked_ = false;
};

}  // namespace firebase::heartbeat
