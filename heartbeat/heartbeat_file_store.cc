#include "heartbeat/heartbeat_file_store.h"

#include <flatbuffers/flatbuffers.h>

#include "firebase_app/app_data_dir.h"
#include "heartbeat/internal/heartbeat_file.h"
#include "heartbeat_generated.h"

namespace firebase::heartbeat {
namespace {

constexpr char kFolderName[] = "firebase-heartbeat";
constexpr char kFilePrefix[] = "heartbeats-";

std::string ReadString(const flatbuffers::String* text) {
  return text != nullptr ? text->str() : std::string();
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
  file_path_ = Utf8ToNative(folder + "/" + kFilePrefix +
                            CleanHeartbeatKey(heartbeat_key));
  if (!internal::TouchFile(file_path_)) {
    logger_.LogError("Unable to open '%s'.", PathForLog().c_str());
  }
}

bool HeartbeatFileStore::Load(StoredHeartbeats& record) const {
  std::string contents;
  switch (
      internal::ReadFileUpTo(file_path_, kMaxHeartbeatFileSize, &contents)) {
    case internal::ReadStatus::kRead:
      break;
    case internal::ReadStatus::kCannotOpen:
      logger_.LogError("Unable to open '%s' for reading.",
                       PathForLog().c_str());
      return false;
    case internal::ReadStatus::kTooLarge:
      logger_.LogError("'%s' is too large to read.", PathForLog().c_str());
      return false;
    case internal::ReadStatus::kUnknownSize:
      logger_.LogError("Failed to determine size of '%s'.",
                       PathForLog().c_str());
      return false;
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

  switch (internal::ReplaceFileContents(file_path_, builder.GetBufferPointer(),
                                        builder.GetSize(), intercept_)) {
    case internal::ReplaceStatus::kReplaced:
      return true;
    case internal::ReplaceStatus::kCannotOpen:
      logger_.LogError("Unable to open '%s' for writing.",
                       PathForLog().c_str());
      return false;
    case internal::ReplaceStatus::kFailed:
      return false;
  }
  return false;
}

}  // namespace firebase::heartbeat
