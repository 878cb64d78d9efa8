#include "heartbeat/heartbeat_file_store.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/test_environment.h"
#include "firebase_app/app_data_dir.h"
#include "firebase_app/testing/isolated_data_home.h"
#include "firebase_app/testing/log_capture.h"

namespace firebase::heartbeat {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using vellmaris::testing::PathFromUtf8;
using vellmaris::testing::ReadFileBytes;
using vellmaris::testing::ScopedEnvironmentVariable;
using vellmaris::testing::ScopedTempDir;
using vellmaris::testing::WriteFileBytes;

TEST(CleanHeartbeatKeyTest, RemovesTheFourteenCharacters) {
  const struct {
    std::string key;
    std::string cleaned;
  } cases[] = {
      {".__FIRAPP_DEFAULT", "__FIRAPP_DEFAULT"},
      {"a.b.c.Main", "abcMain"},
      {"/\\?%*:|\"<>.,;=", ""},
      {"keep-_ ~\xC3\xBC", "keep-_ ~\xC3\xBC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanHeartbeatKey(c.key), c.cleaned) << c.key;
  }
}

// Natively the per-user folder is a fresh folder (with a non-ASCII name, as
// user folders often have) per test; under Wine it is the prefix's, and each
// test uses a key of its own.
class HeartbeatFileStoreTest : public ::testing::Test {
 protected:
  HeartbeatFileStoreTest() {
    key_ = std::string(".store-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = PathFromUtf8(AppDataDir("firebase-heartbeat") + "/heartbeats-" +
                         CleanHeartbeatKey(key_));
    fs::remove(path_);
  }
  ~HeartbeatFileStoreTest() override { fs::remove(path_); }

  testing::IsolatedDataHome data_home_{
      "vellmaris-heartbeat-\xC3\xBC\xE6\x97\xA5"};
  Logger logger_{&system_logger};
  std::string key_;
  fs::path path_;
};

StoredHeartbeats Sample() {
  StoredHeartbeats record;
  record.last_recorded_date = "2024-01-02";
  record.dates_by_user_agent["agent/1"] = {"2024-01-01", "2024-01-02"};
  return record;
}

TEST_F(HeartbeatFileStoreTest, ConstructionCreatesAnEmptyFile) {
  HeartbeatFileStore store(key_, logger_);
  EXPECT_EQ(fs::path(store.file_path()), path_);
  ASSERT_TRUE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
  StoredHeartbeats record = Sample();
  EXPECT_TRUE(store.Load(record));
  EXPECT_TRUE(record.last_recorded_date.empty());
  EXPECT_TRUE(record.dates_by_user_agent.empty());
}

TEST_F(HeartbeatFileStoreTest, ConstructionKeepsExistingContent) {
  WriteFileBytes(path_, "kept");
  HeartbeatFileStore store(key_, logger_);
  EXPECT_EQ(ReadFileBytes(path_), "kept");
}

TEST_F(HeartbeatFileStoreTest, SaveThenLoadRoundTrips) {
  HeartbeatFileStore store(key_, logger_);
  StoredHeartbeats record = Sample();
  record.dates_by_user_agent["agent/empty"] = {};
  ASSERT_TRUE(store.Save(record));
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.last_recorded_date, "2024-01-02");
  // An agent without days leaves no trace.
  EXPECT_EQ(loaded.dates_by_user_agent, Sample().dates_by_user_agent);
}

TEST_F(HeartbeatFileStoreTest, NonAsciiKeysMakeNonAsciiFileNames) {
  const std::string key = key_ + "-\xC3\xBC\xE6\x97\xA5";
  HeartbeatFileStore store(key, logger_);
  const fs::path path = fs::path(store.file_path());
  EXPECT_EQ(vellmaris::testing::PathToUtf8(path.filename()),
            "heartbeats-" + CleanHeartbeatKey(key));
  ASSERT_TRUE(store.Save(Sample()));
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.dates_by_user_agent, Sample().dates_by_user_agent);
  fs::remove(path);
}

TEST_F(HeartbeatFileStoreTest, RandomBytesReadAsAnEmptyRecord) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(1 + random() % 300, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    WriteFileBytes(path_, bytes);
    HeartbeatFileStore store(key_, logger_);
    StoredHeartbeats record = Sample();
    ASSERT_TRUE(store.Load(record));
    EXPECT_TRUE(record.last_recorded_date.empty());
    EXPECT_TRUE(record.dates_by_user_agent.empty());
  }
}

TEST_F(HeartbeatFileStoreTest, SizeLimitIsInclusive) {
  HeartbeatFileStore store(key_, logger_);
  WriteFileBytes(path_, std::string(kMaxHeartbeatFileSize, 'x'));
  StoredHeartbeats record;
  EXPECT_TRUE(store.Load(record));

  WriteFileBytes(path_, std::string(kMaxHeartbeatFileSize + 1, 'x'));
  LogCapture capture;
  EXPECT_FALSE(store.Load(record));
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{"ERROR: '" +
                                     vellmaris::testing::PathToUtf8(path_) +
                                     "' is too large to read."});
}

TEST_F(HeartbeatFileStoreTest, FailedSaveLeavesTheOldRecord) {
  HeartbeatFileStore store(key_, logger_);
  ASSERT_TRUE(store.Save(Sample()));
  const std::string before = ReadFileBytes(path_);

  // The disk fills up halfway through the next save.
  store.SetWriteInterceptorForTesting(
      [](const uint8_t* data, size_t size,
         const HeartbeatFileStore::WriteFunction& write) {
        write(data, size / 2);
        return false;
      });
  StoredHeartbeats changed = Sample();
  changed.last_recorded_date = "2024-01-03";
  changed.dates_by_user_agent["agent/2"] = {"2024-01-03"};
  EXPECT_FALSE(store.Save(changed));

  EXPECT_EQ(ReadFileBytes(path_), before);
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.last_recorded_date, "2024-01-02");
  // No temporary file is left behind.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
    if (entry.path().filename().string().rfind(path_.filename().string(), 0) ==
        0) {
      ++files;
    }
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(HeartbeatFileStoreTest, UnopenableFileFailsLoadAndSaveWithMessages) {
  HeartbeatFileStore store(key_, logger_);
  // A folder where the file should be: it can be neither read nor replaced.
  fs::remove(path_);
  fs::create_directory(path_);
  LogCapture capture;
  StoredHeartbeats record;
  EXPECT_FALSE(store.Save(Sample()));
#ifdef _WIN32
  EXPECT_FALSE(store.Load(record));
  EXPECT_EQ(capture.Count("for reading."), 1);
#endif
  fs::remove(path_);
}

#ifndef _WIN32
TEST_F(HeartbeatFileStoreTest, OutsideReaderDecodesTheFile) {
  HeartbeatFileStore store(key_, logger_);
  ASSERT_TRUE(store.Save(Sample()));
  ScopedTempDir out;
  const std::string command = std::string(FLATC_EXECUTABLE) +
                              " --json --raw-binary --strict-json -o '" +
                              out.path().string() + "' " + HEARTBEAT_SCHEMA +
                              " -- '" + path_.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string json =
      ReadFileBytes(out.path() / (path_.filename().string() + ".json"));
  json.erase(std::remove_if(json.begin(), json.end(),
                            [](char c) { return c == ' ' || c == '\n'; }),
             json.end());
  EXPECT_EQ(json,
            "{\"last_recorded_date\":\"2024-01-02\",\"user_agent_entries\":[{"
            "\"agent\":\"agent/1\",\"dates\":[\"2024-01-01\",\"2024-01-02\"]}]"
            "}");
}
#endif

}  // namespace
}  // namespace firebase::heartbeat
