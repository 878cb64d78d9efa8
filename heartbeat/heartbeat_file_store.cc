#include "heartbeat/heartbeat_file_store.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <flatbuffers/flatbuffers.h>

#include "base/app_data_dir.h"
#include "base/no_destructor.h"
#include "heartbeat_generated.h"

namespace firebase::heartbeat {
namespace {

namespace fs = std::filesystem;

constexpr char kFolderName[] = "firebase-heartbeat";
constexpr char kFilePrefix[] = "heartbeats-";
// No heartbeat file name holds a full stop (the key cleaning removes it), so
// neither this name nor a temporary name can be a heartbeat file's.
constexpr char kLockFileName[] = "heartbeats.lock";
constexpr char kTemporarySuffix[] = ".tmp";
// A replacement refused because another process has one of the files open
// (a scanner, a backup tool) is tried again for this long; then the save
// fails and the next pass tries again.
constexpr auto kReplaceRetryTime = std::chrono::milliseconds(2000);

using platform::LockFailure;
using platform::Status;

uint64_t ProcessId() {
#ifdef _WIN32
  return static_cast<uint64_t>(_getpid());
#else
  return static_cast<uint64_t>(getpid());
#endif
}

std::string ReadString(const flatbuffers::String* text) {
  return text != nullptr ? text->str() : std::string();
}

// Stores of one process exclude each other here before they take the lock
// file, whose lock may not exclude two holders in one process. A condition
// variable rather than a timed mutex: the sanitizers see through it.
class InProcessGate {
 public:
  bool Enter(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!left_.wait_until(lock, deadline, [this] { return !busy_; })) {
      return false;
    }
    busy_ = true;
    return true;
  }
  void Leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
    left_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool busy_ = false;
};

InProcessGate& Gate() {
  static vellmaris::NoDestructor<InProcessGate> gate;
  return *gate;
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof(text), "%" PRIx64, value);
  return text;
}

// Temporary names are "heartbeats-<hash of the file name>.<pid>.<count>.tmp":
// short whatever the file name's length, and never the same for two saves
// of running processes.
std::string TemporaryPrefix(const NativePath& file_name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (auto unit : file_name) {
    auto code = static_cast<uint64_t>(
        static_cast<std::make_unsigned_t<decltype(unit)>>(unit));
    // Windows names ignore case; two spellings of one file share a prefix.
    if (code >= 'A' && code <= 'Z') {
      code += 'a' - 'A';
    }
    hash = (hash ^ code) * 1099511628211ull;
  }
  return std::string(kFilePrefix) + Hex(hash) + ".";
}

bool StartsWith(const NativePath& text, const NativePath& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin());
}

bool EndsWith(const NativePath& text, const NativePath& suffix) {
  return text.size() >= suffix.size() &&
         std::equal(suffix.rbegin(), suffix.rend(), text.rbegin());
}

std::vector<uint8_t> BuildBuffer(const StoredHeartbeats& record) {
  flatbuffers::FlatBufferBuilder builder(1024);
  const auto last_recorded_date =
      builder.CreateString(record.last_recorded_date);
  std::vector<flatbuffers::Offset<fbs::UserAgentDates>> entries;
  for (const auto& [agent, dates] : record.dates_by_user_agent) {
    const auto agent_offset = builder.CreateString(agent);
    std::vector<flatbuffers::Offset<flatbuffers::String>> date_offsets;
    for (const std::string& date : dates) {
      date_offsets.push_back(builder.CreateString(date));
    }
    const auto dates_offset = builder.CreateVector(date_offsets);
    fbs::UserAgentDatesBuilder entry(builder);
    entry.add_dates(dates_offset);
    entry.add_agent(agent_offset);
    entries.push_back(entry.Finish());
  }
  const auto entries_offset = builder.CreateVector(entries);
  fbs::HeartbeatFileRecordBuilder root(builder);
  root.add_user_agent_entries(entries_offset);
  root.add_last_recorded_date(last_recorded_date);
  builder.Finish(root.Finish());
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

}  // namespace

std::string CleanHeartbeatKey(const std::string& key) {
  std::string cleaned;
  cleaned.reserve(key.size());
  for (char c : key) {
    if (std::char_traits<char>::find(kRemovedKeyCharacters,
                                     sizeof(kRemovedKeyCharacters) - 1,
                                     c) == nullptr) {
      cleaned.push_back(c);
    }
  }
  return cleaned;
}

HeartbeatFileStore::HeartbeatFileStore(const std::string& heartbeat_key,
                                       const LoggerBase& logger,
                                       platform::FileSystem& files,
                                       std::chrono::milliseconds lock_timeout)
    : files_(files), logger_(logger), lock_timeout_(lock_timeout) {
  std::string error;
  const std::string folder = AppDataDir(kFolderName, &error);
  if (!error.empty()) {
    logger_.LogError("%s", error.c_str());
    return;
  }
  // An empty folder without an error would put the file at the root of the
  // drive; there is no file then.
  if (folder.empty()) {
    return;
  }
  folder_ = Utf8ToNative(folder);
  file_path_ = Utf8ToNative(folder + "/" + kFilePrefix +
                            CleanHeartbeatKey(heartbeat_key));
  const Status created = files_.CreateIfMissing(file_path_);
  if (!created.ok()) {
    Fail("Unable to open '%s'.", created);
  }
}

HeartbeatFileStore::~HeartbeatFileStore() = default;

bool HeartbeatFileStore::Fail(const char* format,
                              const platform::Status& cause) const {
  const std::string line = std::string(format) + " %s";
  logger_.LogError(line.c_str(), PathForLog().c_str(),
                   cause.ToString().c_str());
  return false;
}

struct HeartbeatFileStore::Lock::Held {
  explicit Held(const HeartbeatFileStore& owner) : store(owner) {}
  ~Held() {
    file_lock.reset();
    if (in_gate) {
      Gate().Leave();
    }
    if (store.held_lock_ == this) {
      store.held_lock_ = nullptr;
    }
  }
  const HeartbeatFileStore& store;
  bool in_gate = false;
  // Empty when there is no folder, or locking is not supported there.
  std::unique_ptr<platform::FileLock> file_lock;
};

HeartbeatFileStore::Lock::Lock() = default;
HeartbeatFileStore::Lock::Lock(Lock&& other) noexcept = default;
HeartbeatFileStore::Lock& HeartbeatFileStore::Lock::operator=(
    Lock&& other) noexcept = default;
HeartbeatFileStore::Lock::~Lock() = default;

HeartbeatFileStore::Lock HeartbeatFileStore::LockFile() const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + lock_timeout_;
  auto held = std::make_unique<Lock::Held>(*this);
  if (!file_path_.empty()) {
    const auto timed_out = [&](const Status& cause) {
      logger_.LogError("Gave up waiting %lld ms for the lock of '%s'. %s",
                       static_cast<long long>(lock_timeout_.count()),
                       PathForLog().c_str(), cause.ToString().c_str());
      return Lock();
    };
    held->in_gate = Gate().Enter(deadline);
    if (!held->in_gate) {
      return timed_out(
          Status::Refused("another store of this process holds it"));
    }
    const NativePath lock_path =
        folder_ + Utf8ToNative(std::string("/") + kLockFileName);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      const Status status = files_.TryLock(lock_path, &held->file_lock);
      if (status.ok()) {
        break;
      }
      const LockFailure failure = platform::ClassifyLockFailure(status);
      if (failure == LockFailure::kUnsupported) {
        // Every save is still whole (temporary file, flush, replace); only
        // a concurrent pass of another process may overwrite this one's
        // day, as before the lock existed.
        if (!said_unlocked_) {
          said_unlocked_ = true;
          logger_.LogError("Unable to lock '%s'; saving without the lock. %s",
                           NativeToUtf8(lock_path).c_str(),
                           status.ToString().c_str());
        }
        break;
      }
      if (failure != LockFailure::kHeldElsewhere) {
        logger_.LogError("Unable to lock '%s'. %s",
                         NativeToUtf8(lock_path).c_str(),
                         status.ToString().c_str());
        return Lock();
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        return timed_out(status);
      }
      std::this_thread::sleep_for(
          std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(4));
    }
  }
  held_lock_ = held.get();
  Lock lock;
  lock.held_ = std::move(held);
  return lock;
}

bool HeartbeatFileStore::Load(StoredHeartbeats& record) const {
  using Outcome = platform::WholeFileRead::Outcome;
  std::string contents;
  const platform::WholeFileRead read = platform::ReadWholeFile(
      files_, file_path_, kMaxHeartbeatFileSize, &contents);
  switch (read.outcome) {
    case Outcome::kUnopenable:
      return Fail("Unable to open '%s' for reading.", read.cause);
    case Outcome::kSizeUnknown:
      return Fail("Failed to determine size of '%s'.", read.cause);
    case Outcome::kTooLarge:
      logger_.LogError("'%s' is too large to read.", PathForLog().c_str());
      return false;
    case Outcome::kReadFailed:
      // What was read is not the file: a pass that went on would replace
      // the whole history with today alone.
      return Fail("Unable to read '%s'.", read.cause);
    case Outcome::kRead:
      break;
  }

  record = StoredHeartbeats();
  const auto* bytes = reinterpret_cast<const uint8_t*>(contents.data());
  flatbuffers::Verifier verifier(bytes, contents.size(), /*max_depth=*/64,
                                 /*max_tables=*/1000000,
                                 /*check_alignment=*/true);
  // An empty, short or corrupt file reads as an empty record.
  if (!fbs::VerifyHeartbeatFileRecordBuffer(verifier)) {
    return true;
  }
  const fbs::HeartbeatFileRecord* root = fbs::GetHeartbeatFileRecord(bytes);
  record.last_recorded_date = ReadString(root->last_recorded_date());
  if (root->user_agent_entries() != nullptr) {
    for (const fbs::UserAgentDates* entry : *root->user_agent_entries()) {
      if (entry == nullptr || entry->dates() == nullptr) {
        continue;
      }
      const std::string agent = ReadString(entry->agent());
      for (const flatbuffers::String* date : *entry->dates()) {
        // Two entries of one agent merge, later dates after earlier ones.
        record.dates_by_user_agent[agent].push_back(ReadString(date));
      }
    }
  }
  return true;
}

bool HeartbeatFileStore::Save(const StoredHeartbeats& record) const {
  if (file_path_.empty()) {
    logger_.LogError("Unable to open '%s' for writing.", PathForLog().c_str());
    return false;
  }
  Lock own_lock;
  if (held_lock_ == nullptr) {
    own_lock = LockFile();
    if (!own_lock) {
      return false;
    }
  }
  const std::vector<uint8_t> bytes = BuildBuffer(record);
  // Without the lock between processes another one's save may be running.
  if (held_lock_->file_lock) {
    SweepTemporaries();
  }

  static std::atomic<uint64_t> saves{0};
  const NativePath temporary =
      folder_ +
      Utf8ToNative("/" + TemporaryPrefix(fs::path(file_path_).filename()) +
                   Hex(ProcessId()) + "." + Hex(++saves) + kTemporarySuffix);
  std::unique_ptr<platform::WritableFile> file;
  const Status created = files_.CreateNew(temporary, &file);
  if (!created.ok()) {
    return Fail("Unable to open '%s' for writing.", created);
  }
  const auto discard = [&](const char* format, const Status& cause) {
    file.reset();
    const Status removed = files_.Remove(temporary);
    if (!removed.ok()) {
      logger_.LogError("Unable to remove '%s'. %s",
                       NativeToUtf8(temporary).c_str(),
                       removed.ToString().c_str());
    }
    return Fail(format, cause);
  };
  Status status =
      file->Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!status.ok()) {
    return discard("Unable to write '%s'.", status);
  }
  // On the disk before it becomes the file, so a crash leaves the old record
  // or the new one.
  status = file->Sync();
  if (!status.ok()) {
    return discard("Unable to flush '%s' to the disk.", status);
  }
  status = file->Close();
  if (!status.ok()) {
    return discard("Unable to write '%s'.", status);
  }
  const auto retry_until = std::chrono::steady_clock::now() + kReplaceRetryTime;
  while (!(status = files_.Replace(temporary, file_path_)).ok() &&
         platform::IsSharingRefusal(status) &&
         std::chrono::steady_clock::now() < retry_until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!status.ok()) {
    return discard("Unable to replace '%s' with its new content.", status);
  }
  return true;
}

void HeartbeatFileStore::SweepTemporaries() const {
  const NativePath prefix =
      Utf8ToNative(TemporaryPrefix(fs::path(file_path_).filename()));
  const NativePath suffix = Utf8ToNative(kTemporarySuffix);
  std::vector<NativePath> names;
  const Status listed = files_.List(folder_, &names);
  if (!listed.ok()) {
    logger_.LogError("Unable to list '%s' for leftover temporary files. %s",
                     NativeToUtf8(folder_).c_str(), listed.ToString().c_str());
    return;
  }
  for (const NativePath& name : names) {
    if (StartsWith(name, prefix) && EndsWith(name, suffix)) {
      const NativePath leftover = folder_ + NativePath(1, '/') + name;
      const Status removed = files_.Remove(leftover);
      if (!removed.ok()) {
        logger_.LogError("Unable to remove '%s'. %s",
                         NativeToUtf8(leftover).c_str(),
                         removed.ToString().c_str());
      }
    }
  }
}

}  // namespace firebase::heartbeat
