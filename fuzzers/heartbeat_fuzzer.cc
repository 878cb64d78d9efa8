// Fuzz target: any bytes as an app's heartbeat file, then one recording
// pass. Reading never fails on content; afterwards the file verifies, holds
// today for the current user agent, and keeps every other agent's days
// (unless the file already records today or later, or is too large, when it
// must stay as it was).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <flatbuffers/flatbuffers.h>

#include "base/file_system.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log.h"
#include "firebase_app/logger.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat_generated.h"

namespace {

namespace fs = std::filesystem;
using firebase::heartbeat::StoredHeartbeats;

constexpr char kKey[] = ".fuzz";
constexpr char kToday[] = "2024-06-15";

class FixedDate final : public firebase::heartbeat::DateProvider {
 public:
  std::string CurrentUtcDate() override { return kToday; }
};

// Heartbeat files of this run go to a folder of its own; on tmpfs where
// there is one, since every pass flushes to the disk.
fs::path Setup() {
  firebase::SetLogSink([](firebase::LogLevel, const char*, void*) {}, nullptr);
  const fs::path base = fs::is_directory("/dev/shm")
                            ? fs::path("/dev/shm")
                            : fs::temp_directory_path();
  const fs::path folder =
      base / ("vellmaris-heartbeat-fuzz-" +
              std::to_string(
                  std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  firebase::RegisterLibrary("fuzz", "1");
  return folder / "firebase-heartbeat" / "heartbeats-fuzz";
}

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::string ReadAll(const fs::path& path) {
  std::string bytes;
  Check(firebase::platform::ReadWholeFile(path.native(), &bytes).ok());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path path = Setup();
  static firebase::Logger logger(&firebase::system_logger);
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input;

  StoredHeartbeats before;
  const bool readable =
      firebase::heartbeat::HeartbeatFileStore(kKey, logger).Load(before);
  Check(readable == (size <= firebase::heartbeat::kMaxHeartbeatFileSize));

  FixedDate date;
  {
    firebase::heartbeat::HeartbeatController controller(
        kKey, logger, &firebase::GetUserAgent, date);
    controller.RecordTodaysHeartbeat();
    Check(controller.WaitUntilIdle(std::chrono::seconds(30)));
  }

  const std::string bytes = ReadAll(path);
  if (!readable || (!before.last_recorded_date.empty() &&
                    before.last_recorded_date >= kToday)) {
    Check(bytes == input);
    return 0;
  }
  flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 bytes.size(), 64, 1000000, true);
  Check(firebase::heartbeat::fbs::VerifyHeartbeatFileRecordBuffer(verifier));
  StoredHeartbeats after;
  Check(firebase::heartbeat::HeartbeatFileStore(kKey, logger).Load(after));
  Check(after.last_recorded_date == kToday);
  StoredHeartbeats expected = before;
  firebase::heartbeat::AppendDay(expected, firebase::GetUserAgent(), kToday);
  Check(after.dates_by_user_agent == expected.dates_by_user_agent);
  return 0;
}
