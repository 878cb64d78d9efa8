#include "heartbeat/heartbeat_file_store.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <flatbuffers/flatbuffers.h>

#include "common/no_destructor.h"
#include "common/regular_file.h"
#include "firebase_app/app_data_dir.h"
#include "heartbeat/internal/heartbeat_file.h"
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
// A replacement refused because another process has the file open is tried
// again for this long before the file is rewritten in place.
constexpr auto kReplaceRetryTime = std::chrono::milliseconds(50);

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
std::string TemporaryPrefix(const NativeString& file_name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (auto unit : file_name) {
    auto code = static_cast<uint64_t>(unit);
    // Windows names ignore case; two spellings of one file share a prefix.
    if (code >= 'A' && code <= 'Z') {
      code += 'a' - 'A';
    }
    hash = (hash ^ code) * 1099511628211ull;
  }
  return std::string(kFilePrefix) + Hex(hash) + ".";
}

bool StartsWith(const NativeString& text, const NativeString& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin());
}

bool EndsWith(const NativeString& text, const NativeString& suffix) {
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
  static constexpr char kRemoved[] = "/\\?%*:|\"<>.,;=";
  std::string cleaned;
  cleaned.reserve(key.size());
  for (char c : key) {
    if (std::char_traits<char>::find(kRemoved, sizeof(kRemoved) - 1, c) ==
        nullptr) {
      cleaned.push_back(c);
    }
  }
  return cleaned;
}

HeartbeatFileStore::HeartbeatFileStore(const std::string& heartbeat_key,
                                       const LoggerBase& logger)
    : logger_(logger) {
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
  if (!internal::OpenOrCreateRegularFile(file_path_)) {
    logger_.LogError("Unable to open '%s'.", PathForLog().c_str());
  }
}

HeartbeatFileStore::~HeartbeatFileStore() = default;

struct HeartbeatFileStore::Lock::Held {
  explicit Held(const HeartbeatFileStore& owner) : store(owner) {}
  ~Held() {
    if (file) {
      internal::ReleaseFileLock(file);
      file.Close();
    }
    if (in_gate) {
      Gate().Leave();
    }
    if (granted) {
      store.locked_ = false;
    }
  }
  const HeartbeatFileStore& store;
  bool granted = false;
  bool in_gate = false;
  internal::File file;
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
    const auto timed_out = [&] {
      logger_.LogError("Gave up waiting %lld ms for the lock of '%s'.",
                       static_cast<long long>(lock_timeout_.count()),
                       PathForLog().c_str());
      return Lock();
    };
    held->in_gate = Gate().Enter(deadline);
    if (!held->in_gate) {
      return timed_out();
    }
    const NativeString lock_path =
        folder_ + Utf8ToNative(std::string("/") + kLockFileName);
    held->file = internal::OpenOrCreateRegularFile(lock_path);
    if (!held->file) {
      logger_.LogError("Unable to open '%s' for locking.",
                       NativeToUtf8(lock_path).c_str());
      return Lock();
    }
    auto pause = std::chrono::milliseconds(1);
    while (!internal::TryLockFile(held->file)) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        held->file.Close();
        return timed_out();
      }
      std::this_thread::sleep_for(
          std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(4));
    }
  }
  locked_ = true;
  held->granted = true;
  Lock lock;
  lock.held_ = std::move(held);
  return lock;
}

bool HeartbeatFileStore::Load(StoredHeartbeats& record) const {
  std::string contents;
  switch (vellmaris::ReadRegularFile(file_path_, kMaxHeartbeatFileSize,
                                     &contents)) {
    case vellmaris::ReadFileResult::kUnopenable:
      logger_.LogError("Unable to open '%s' for reading.",
                       PathForLog().c_str());
      return false;
    case vellmaris::ReadFileResult::kSizeUnknown:
      logger_.LogError("Failed to determine size of '%s'.",
                       PathForLog().c_str());
      return false;
    case vellmaris::ReadFileResult::kTooLarge:
      logger_.LogError("'%s' is too large to read.", PathForLog().c_str());
      return false;
    case vellmaris::ReadFileResult::kRead:
    // A short read leaves an unverifiable buffer, which reads as empty.
    case vellmaris::ReadFileResult::kShortRead:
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
  const auto fail = [this](const char* format) {
    logger_.LogError(format, PathForLog().c_str());
    return false;
  };
  if (file_path_.empty()) {
    return fail("Unable to open '%s' for writing.");
  }
  Lock own_lock;
  if (!locked_) {
    own_lock = LockFile();
    if (!own_lock) {
      return false;
    }
  }
  const std::vector<uint8_t> bytes = BuildBuffer(record);
  SweepTemporaries();

  static std::atomic<uint64_t> saves{0};
  const NativeString temporary =
      folder_ +
      Utf8ToNative("/" + TemporaryPrefix(fs::path(file_path_).filename()) +
                   Hex(internal::CurrentProcessId()) + "." + Hex(++saves) +
                   kTemporarySuffix);
  internal::File file = internal::CreateNewFile(temporary);
  if (!file) {
    return fail("Unable to open '%s' for writing.");
  }
  const auto discard = [&](const char* format) {
    file.Close();
    std::error_code ignored;
    fs::remove(fs::path(temporary), ignored);
    return fail(format);
  };
  const HeartbeatFileStore::WriteFunction write = [&file](const uint8_t* data,
                                                          size_t size) {
    return internal::WriteAll(file, data, size);
  };
  if (!(intercept_ ? intercept_(bytes.data(), bytes.size(), write)
                   : write(bytes.data(), bytes.size()))) {
    return discard("Unable to write '%s'.");
  }
  // On the disk before it becomes the file, so a crash leaves the old record
  // or the new one.
  if (!internal::FlushToDisk(file)) {
    return discard("Unable to flush '%s' to the disk.");
  }
  file.Close();

  const auto retry_until = std::chrono::steady_clock::now() + kReplaceRetryTime;
  internal::ReplaceResult replaced;
  while ((replaced = internal::MoveFileOver(temporary, file_path_)) ==
             internal::ReplaceResult::kInUse &&
         std::chrono::steady_clock::now() < retry_until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (replaced == internal::ReplaceResult::kInUse) {
    // A reader elsewhere must not make the save fail: write over the file.
    file = internal::OpenForRewrite(file_path_);
    if (file && internal::WriteAll(file, bytes.data(), bytes.size()) &&
        internal::TruncateHere(file) && internal::FlushToDisk(file)) {
      replaced = internal::ReplaceResult::kReplaced;
    }
    file.Close();
  }
  if (replaced != internal::ReplaceResult::kReplaced) {
    return discard("Unable to replace '%s' with its new content.");
  }
  std::error_code ignored;
  fs::remove(fs::path(temporary), ignored);
  return true;
}

void HeartbeatFileStore::SweepTemporaries() const {
  const NativeString file_name = fs::path(file_path_).filename();
  const NativeString prefix = Utf8ToNative(TemporaryPrefix(file_name));
  // The form that earlier versions left: "<file name>.<pid>.tmp".
  const NativeString old_prefix = file_name + Utf8ToNative(".");
  const NativeString suffix = Utf8ToNative(kTemporarySuffix);
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator entry(fs::path(folder_), error), end;
       !error && entry != end; entry.increment(error)) {
    const NativeString name = entry->path().filename();
    if ((StartsWith(name, prefix) || StartsWith(name, old_prefix)) &&
        EndsWith(name, suffix)) {
      leftovers.push_back(entry->path());
    }
  }
  for (const fs::path& leftover : leftovers) {
    fs::remove(leftover, error);
  }
}

}  // namespace firebase::heartbeat
