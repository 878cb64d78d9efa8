// The heartbeat store's locking: a gate per file within the process, and
// between processes a byte-range lock per file, or a lock file where the
// file system refuses those.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/atomic_file_writer.h"
#include "base/no_destructor.h"
#include "base/process_identity.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/heartbeat_file_store_internal.h"

namespace firebase::heartbeat {
namespace internal {

NativePath FoldCase(const NativePath& name) {
  NativePath folded = name;
  for (auto& unit : folded) {
    if (unit >= 'A' && unit <= 'Z') {
      unit = static_cast<NativePath::value_type>(unit - 'A' + 'a');
    }
  }
  return folded;
}

uint64_t FoldedNameHash(const NativePath& name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (auto unit : FoldCase(name)) {
    hash =
        (hash ^ static_cast<uint64_t>(
                    static_cast<std::make_unsigned_t<decltype(unit)>>(unit))) *
        1099511628211ull;
  }
  return hash;
}

NativePath LockFileName(uint64_t name_hash) {
  char text[40];
  std::snprintf(text, sizeof(text), "%s%016" PRIx64 ".lock", kFilePrefix,
                name_hash);
  return Utf8ToNative(text);
}

}  // namespace internal

namespace {

using Clock = std::chrono::steady_clock;
using platform::LockFailure;
using platform::Status;

// What the stores of this process share: one gate per file, so that stores
// of one file take turns (a byte-range lock need not exclude two holders in
// one process) while stores of different files never wait for each other;
// and the folders swept already. Condition variables rather than timed
// mutexes: the sanitizers see through them.
class ProcessWideState {
 public:
  bool Enter(const NativePath& key, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    Gate& gate = gates_[key];
    ++gate.users;
    if (!gate.left.wait_until(lock, deadline, [&gate] { return !gate.busy; })) {
      Drop(key, gate);
      return false;
    }
    gate.busy = true;
    return true;
  }

  void Leave(const NativePath& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    Gate& gate = gates_.at(key);
    gate.busy = false;
    gate.left.notify_one();
    Drop(key, gate);
  }

  // True the first time for `folder`.
  bool FirstSweep(const NativePath& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    return swept_.insert(folder).second;
  }

 private:
  struct Gate {
    std::condition_variable left;
    bool busy = false;
    // Holders and waiters; a gate nobody uses is forgotten, so fresh names
    // do not pile up.
    int users = 0;
  };

  void Drop(const NativePath& key, Gate& gate) {
    if (--gate.users == 0) {
      gates_.erase(key);
    }
  }

  std::mutex mutex_;
  std::unordered_map<NativePath, Gate> gates_;
  std::set<NativePath> swept_;
};

ProcessWideState& State() {
  static vellmaris::NoDestructor<ProcessWideState> state;
  return *state;
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof(text), "%" PRIx64, value);
  return text;
}

// "<holder's process identity>.<count>": each lock file this process
// creates reads differently.
std::string NewLockToken() {
  static std::atomic<uint64_t> count{0};
  return platform::FormatProcessIdentity(platform::CurrentProcess()) + "." +
         Hex(++count);
}

// The lock file's holder, or kUnknown for anything but a token.
platform::ProcessState HolderState(const std::string& token) {
  const size_t dot = token.rfind('.');
  platform::ProcessIdentity holder;
  if (dot == std::string::npos ||
      !platform::ParseProcessIdentity(token.substr(0, dot), &holder)) {
    return platform::ProcessState::kUnknown;
  }
  return platform::StateOf(holder);
}

// How long one content of a lock file has been seen without a change.
class Sighting {
 public:
  // Whether the file reading `content` is abandoned: its holder has ended,
  // or cannot be asked and the same content has stood for `stale_after`.
  bool Abandoned(const std::string& content, Clock::duration stale_after) {
    const Clock::time_point now = Clock::now();
    if (!seen_ || content != content_) {
      seen_ = true;
      content_ = content;
      since_ = now;
    }
    switch (HolderState(content)) {
      case platform::ProcessState::kEnded:
        return true;
      case platform::ProcessState::kRunning:
        return false;
      case platform::ProcessState::kUnknown:
        break;
    }
    return now - since_ >= stale_after;
  }

 private:
  bool seen_ = false;
  std::string content_;
  Clock::time_point since_;
};

// Sleeps before the next try of a lock, `pause` doubling up to `longest`;
// false, at once, when `deadline` has passed.
bool PauseBeforeNextTry(Clock::time_point deadline,
                        std::chrono::milliseconds longest,
                        std::chrono::milliseconds* pause) {
  const Clock::time_point now = Clock::now();
  if (now >= deadline) {
    return false;
  }
  std::this_thread::sleep_for(
      std::min<Clock::duration>(*pause, deadline - now));
  *pause = std::min(*pause * 2, longest);
  return true;
}

// Lock files hold a token of a few dozen characters.
constexpr size_t kMaxLockFileSize = 256;

// The content of the lock file at `path`; false when there is none now.
// Unreadable content reads as empty, which no holder's token is.
bool ReadLockFile(platform::FileSystem& files, const NativePath& path,
                  std::string* content) {
  const platform::WholeFileRead read =
      platform::ReadWholeFile(files, path, kMaxLockFileSize, content);
  if (read.ok()) {
    return true;
  }
  content->clear();
  return !(read.outcome == platform::WholeFileRead::Outcome::kUnopenable &&
           platform::IsFileMissing(read.cause));
}

// A lock file this process created; removed on release unless another
// process broke it meanwhile (and may have its own there now).
class CreatedLockFile final : public platform::FileLock {
 public:
  CreatedLockFile(platform::FileSystem& files, NativePath path,
                  std::string token, const LoggerBase& logger)
      : files_(files),
        path_(std::move(path)),
        token_(std::move(token)),
        logger_(logger) {}
  ~CreatedLockFile() override {
    std::string content;
    if (!ReadLockFile(files_, path_, &content) || content != token_) {
      return;
    }
    const Status removed = files_.Remove(path_);
    if (!removed.ok()) {
      logger_.LogError("Unable to remove '%s'. %s", NativeToUtf8(path_).c_str(),
                       removed.ToString().c_str());
    }
  }

 private:
  platform::FileSystem& files_;
  const NativePath path_;
  const std::string token_;
  const LoggerBase& logger_;
};

// Breakers take turns through a second lock file, so that two of them that
// judged one abandoned lock file cannot remove it and then, the slower one,
// the new lock file the faster one created in its place. The breaker's own
// lock file is held for microseconds; one left by a breaker that was stopped
// is broken as a lock file is (`breaker_sighting`). Removes the lock file at
// `lock_path` when it still reads `judged`; false when another process is
// breaking it.
bool BreakLockFile(platform::FileSystem& files, const NativePath& lock_path,
                   const std::string& judged, Sighting& breaker_sighting,
                   const LoggerBase& logger) {
  const NativePath break_path = lock_path + Utf8ToNative(".break");
  const std::string token = NewLockToken();
  std::unique_ptr<platform::WritableFile> file;
  const Status created = files.CreateNew(break_path, &file);
  if (!created.ok()) {
    std::string breaker;
    if (platform::IsAlreadyThere(created) &&
        ReadLockFile(files, break_path, &breaker) &&
        breaker_sighting.Abandoned(
            breaker, HeartbeatFileStore::kUnknownHolderStaleAfter)) {
      static_cast<void>(files.Remove(break_path));
    }
    return false;
  }
  const bool written = file->Write(token.data(), token.size()).ok();
  static_cast<void>(file->Close());
  const CreatedLockFile turn(files, break_path, written ? token : "", logger);
  std::string content;
  if (ReadLockFile(files, lock_path, &content) && content == judged) {
    const Status removed = files.Remove(lock_path);
    if (!removed.ok() && !platform::IsFileMissing(removed)) {
      logger.LogError("Unable to remove '%s'. %s",
                      NativeToUtf8(lock_path).c_str(),
                      removed.ToString().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

struct HeartbeatFileStore::Lock::Held {
  explicit Held(const HeartbeatFileStore& owner) : store(owner) {}
  ~Held() {
    file_lock.reset();
    if (in_gate) {
      State().Leave(store.gate_key_);
    }
    if (store.held_lock_ == this) {
      store.held_lock_ = nullptr;
    }
  }
  const HeartbeatFileStore& store;
  bool in_gate = false;
  // Empty when there is no folder.
  std::unique_ptr<platform::FileLock> file_lock;
};

HeartbeatFileStore::Lock::Lock() = default;
HeartbeatFileStore::Lock::Lock(Lock&& other) noexcept = default;
HeartbeatFileStore::Lock& HeartbeatFileStore::Lock::operator=(
    Lock&& other) noexcept = default;
HeartbeatFileStore::Lock::~Lock() = default;

void HeartbeatFileStore::LogGaveUp(const Status& cause) const {
  logger_.LogError("Gave up waiting %lld ms for the lock of '%s'. %s",
                   static_cast<long long>(lock_timeout_.count()),
                   PathForLog().c_str(), cause.ToString().c_str());
}

HeartbeatFileStore::Lock HeartbeatFileStore::LockFile() const {
  const Clock::time_point deadline = Clock::now() + lock_timeout_;
  auto held = std::make_unique<Lock::Held>(*this);
  if (!file_path_.empty()) {
    SweepFolderOnce();
    held->in_gate = State().Enter(gate_key_, deadline);
    if (!held->in_gate) {
      LogGaveUp(Status::Refused("another store of this process holds it"));
      return Lock();
    }
    if (!LockBetweenProcesses(deadline, *held)) {
      return Lock();
    }
  }
  held_lock_ = held.get();
  Lock lock;
  lock.held_ = std::move(held);
  return lock;
}

bool HeartbeatFileStore::LockBetweenProcesses(Clock::time_point deadline,
                                              Lock::Held& held) const {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const Status status =
        files_.TryLock(lock_path_, lock_byte_, &held.file_lock);
    if (status.ok()) {
      return true;
    }
    const LockFailure failure = platform::ClassifyLockFailure(status);
    if (failure == LockFailure::kUnsupported) {
      if (!said_unlocked_) {
        said_unlocked_ = true;
        logger_.LogError(
            "Unable to lock '%s'; taking a lock file beside it instead. %s",
            NativeToUtf8(lock_path_).c_str(), status.ToString().c_str());
      }
      return TakeLockFile(deadline, held);
    }
    if (failure != LockFailure::kHeldElsewhere) {
      logger_.LogError("Unable to lock '%s'. %s",
                       NativeToUtf8(lock_path_).c_str(),
                       status.ToString().c_str());
      return false;
    }
    if (!PauseBeforeNextTry(deadline, std::chrono::milliseconds(4), &pause)) {
      LogGaveUp(status);
      return false;
    }
  }
}

bool HeartbeatFileStore::TakeLockFile(Clock::time_point deadline,
                                      Lock::Held& held) const {
  const std::string token = NewLockToken();
  Sighting sighting;
  Sighting breaker_sighting;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    std::unique_ptr<platform::WritableFile> file;
    const Status created = files_.CreateNew(lock_file_path_, &file);
    if (created.ok()) {
      Status written = file->Write(token.data(), token.size());
      const Status closed = file->Close();
      if (written.ok()) {
        written = closed;
      }
      if (!written.ok()) {
        // A lock file without its token would stand until it is broken.
        static_cast<void>(files_.Remove(lock_file_path_));
        logger_.LogError("Unable to write '%s'. %s",
                         NativeToUtf8(lock_file_path_).c_str(),
                         written.ToString().c_str());
        return false;
      }
      held.file_lock = std::make_unique<CreatedLockFile>(
          files_, lock_file_path_, token, logger_);
      return true;
    }
    // Under Windows a lock file being removed while someone reads it stays
    // in the way until the reader lets go, refusing its creation as a
    // sharing refusal does.
    const bool being_removed = platform::IsSharingRefusal(created);
    if (!platform::IsAlreadyThere(created) && !being_removed) {
      logger_.LogError("Unable to create '%s'. %s",
                       NativeToUtf8(lock_file_path_).c_str(),
                       created.ToString().c_str());
      return false;
    }
    std::string content;
    if (!being_removed) {
      if (!ReadLockFile(files_, lock_file_path_, &content)) {
        continue;  // released meanwhile
      }
      if (sighting.Abandoned(content, kUnknownHolderStaleAfter) &&
          BreakLockFile(files_, lock_file_path_, content, breaker_sighting,
                        logger_)) {
        continue;
      }
    }
    if (!PauseBeforeNextTry(deadline, std::chrono::milliseconds(8), &pause)) {
      LogGaveUp(created);
      return false;
    }
  }
}

void HeartbeatFileStore::SweepFolderOnce() const {
  if (!State().FirstSweep(folder_)) {
    return;
  }
  const platform::TemporarySweep sweep =
      platform::SweepAbandonedTemporaries(files_, folder_);
  if (!sweep.listed.ok()) {
    logger_.LogError("Unable to list '%s' for leftover temporary files. %s",
                     NativeToUtf8(folder_).c_str(),
                     sweep.listed.ToString().c_str());
    return;
  }
  for (const auto& [path, cause] : sweep.unremoved) {
    logger_.LogError("Unable to remove '%s'. %s", NativeToUtf8(path).c_str(),
                     cause.ToString().c_str());
  }
}

}  // namespace firebase::heartbeat
