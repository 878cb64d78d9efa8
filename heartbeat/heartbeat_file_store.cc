/*
 * Keeps the heartbeat record as a FlatBuffers buffer in one file per cleaned key inside the app
 * data folder. The constructor works out the folder, file and lock paths. A folder error leaves
 * them empty, and Load and Save then log and fail. Load reads the whole file up to a size limit,
 * treats a missing file or a buffer that fails verification as an empty record, and returns false
 * on read failures. Save takes the file lock unless one is already held, then writes through
 * WriteFileAtomically and logs the step that failed.
 */
#include "heartbeat/heartbeat_file_store.h"

#include <flatbuffers/flatbuffers.h>

#include "base/app_data_dir.h"
#include "base/atomic_file_writer.h"
#include "heartbeat/heartbeat_file_store_internal.h"
#include "heartbeat_generated.h"

namespace firebase::heartbeat {
namespace {

// A field absent from the buffer reads as an empty string.
std::string ReadString(const flatbuffers::String* text) {
  return text != nullptr ? text->str() : std::string();
}

std::vector<uint8_t> BuildBuffer(const StoredHeartbeats& record) {
  flatbuffers::FlatBufferBuilder builder(1024);
  // FlatBuffers needs strings and vectors built before a table builder starts, so every child is
  // created first.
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
  // Copied out, because the builder owns its buffer.
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

}  // namespace

// Drops every character listed in kRemovedKeyCharacters, so keys that differ only in those
// characters share one file.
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
  const std::string folder = AppDataDir(internal::kFolderName, &error);
  // Returns with file_path_ empty, so each Load and Save fails with a logged message.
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
  const NativePath name = Utf8ToNative(std::string(internal::kFilePrefix) +
                                       CleanHeartbeatKey(heartbeat_key));
  const NativePath slash(1, '/');
  file_path_ = folder_ + slash + name;
  // The hash comes from the case-folded name, so names that differ only in case share a lock byte
  // and a lock-file name.
  const uint64_t name_hash = internal::FoldedNameHash(name);
  gate_key_ = internal::FoldCase(file_path_);
  lock_path_ = folder_ + slash + Utf8ToNative(internal::kLockFileName);
  // Byte 0 is left to whole-folder locking, should it ever be needed.
  lock_byte_ = 1 + (name_hash >> 2);
  lock_file_path_ = folder_ + slash + internal::LockFileName(name_hash);
}

HeartbeatFileStore::~HeartbeatFileStore() = default;

bool HeartbeatFileStore::Fail(const char* format,
                              const platform::Status& cause) const {
  const std::string line = std::string(format) + " %s";
  logger_.LogError(line.c_str(), PathForLog().c_str(),
                   cause.ToString().c_str());
  return false;
}

// The caller's record is changed only on paths that return true.
bool HeartbeatFileStore::Load(StoredHeartbeats& record) const {
  using Outcome = platform::WholeFileRead::Outcome;
  std::string contents;
  const platform::WholeFileRead read = platform::ReadWholeFile(
      files_, file_path_, kMaxHeartbeatFileSize, &contents);
  switch (read.outcome) {
    case Outcome::kUnopenable:
      // No save has completed yet: nothing is recorded.
      if (!file_path_.empty() && platform::IsFileMissing(read.cause)) {
        record = StoredHeartbeats();
        return true;
      }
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
  // Cleared before verifying, so a buffer that fails verification still leaves an empty record.
  record = StoredHeartbeats();
  const auto* bytes = reinterpret_cast<const uint8_t*>(contents.data());
  // Limits nesting to 64 and tables to 1,000,000, and checks alignment, before any field is read.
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
      // Entries that are null or have no dates vector add nothing.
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
  // With no path, Save fails before taking any lock.
  if (file_path_.empty()) {
    logger_.LogError("Unable to open '%s' for writing.", PathForLog().c_str());
    return false;
  }
  Lock own_lock;
  // When held_lock_ is set, the lock already held covers this save. Otherwise the save must take
  // its own lock or fail.
  if (held_lock_ == nullptr) {
    own_lock = LockFile();
    if (!own_lock) {
      return false;
    }
  }
  const std::vector<uint8_t> bytes = BuildBuffer(record);
  const platform::AtomicWrite written = platform::WriteFileAtomically(
      files_, file_path_, bytes.data(), bytes.size());
  if (written.ok()) {
    return true;
  }
  // A temporary file that could not be removed is logged first, then the step that failed.
  if (!written.leftover.empty()) {
    logger_.LogError("Unable to remove '%s'. %s",
                     NativeToUtf8(written.leftover).c_str(),
                     written.leftover_cause.ToString().c_str());
  }
  using Step = platform::AtomicWrite::Step;
  switch (written.failed) {
    case Step::kCreate:
      return Fail("Unable to open '%s' for writing.", written.cause);
    case Step::kSync:
      return Fail("Unable to flush '%s' to the disk.", written.cause);
    case Step::kReplace:
      return Fail("Unable to replace '%s' with its new content.",
                  written.cause);
    // Write and close failures, and a failure with no step named, share the generic message below.
    case Step::kWrite:
    case Step::kClose:
    case Step::kNone:
      break;
  }
  return Fail("Unable to write '%s'.", written.cause);
}

}  // namespace firebase::heartbeat
