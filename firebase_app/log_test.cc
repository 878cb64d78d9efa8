/*
 * Tests the level threshold and its prefixes, the cutting of long messages and lines, the default
 * sink's standard output, that logging allocates nothing, that sink lines stay whole beside other
 * writers, how Logger objects combine their own level with the process threshold, and that Assert
 * aborts after writing its line. Most tests read lines back through LogCapture; the sink tests
 * call PlatformLogSink directly and capture standard output.
 */
#include "firebase_app/log.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/allocation_count.h"
#include "base/testing/stderr_capture.h"
#include "firebase_app/logger.h"
#include "firebase_app/testing/log_capture.h"

#ifdef _WIN32
#include <io.h>
#define DUP2 _dup2
#else
#include <unistd.h>
#define DUP2 dup2
#endif

namespace firebase {
namespace {

using testing::LogCapture;

TEST(LogTest, ThresholdFiltersAndPrefixesName) {
  LogCapture capture(kLogLevelInfo);
  LogDebug("hidden");
  LogInfo("x");
  LogWarning("w %d", 3);
  LogError("e");
  LogMessage(kLogLevelVerbose, "hidden too");
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"INFO: x", "WARNING: w 3", "ERROR: e"}));
}

// A message below the threshold returns without waiting for the log mutex:
// here another thread holds it, stuck in its sink, until the filtered
// message has returned.
TEST(LogTest, FilteredMessageDoesNotWaitForTheLogMutex) {
  // Shared by the sink on the holder thread and by this thread: in_sink says the holder is inside
  // the sink, and so holds the log mutex; release lets it return.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool in_sink = false;
    bool release = false;
  } gate;
  // LogMessageV calls the sink with the log mutex held, so this sink keeps that mutex held until
  // release is set.
  SetLogSink(
      [](LogLevel, const char*, void* user_data) {
        auto* held = static_cast<Gate*>(user_data);
        std::unique_lock<std::mutex> lock(held->mutex);
        held->in_sink = true;
        held->changed.notify_all();
        held->changed.wait(lock, [held] { return held->release; });
      },
      &gate);
  std::thread holder([] { LogError("holds the log mutex"); });
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [&gate] { return gate.in_sink; });
  }
  // Runs on its own thread so that, if the call did wait for the mutex, only the bounded wait_for
  // below would notice, instead of the test hanging here.
  auto filtered = std::async(std::launch::async, [] { LogDebug("filtered"); });
  const bool returned =
      filtered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  {
    // Release comes after the bounded wait and before the joins, so the test ends whether or not
    // the filtered call returned in time.
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.release = true;
  }
  gate.changed.notify_all();
  holder.join();
  filtered.wait();
  // Back to the default sink before gate goes out of scope, so no later message reaches a sink
  // holding a pointer to it.
  SetLogSink(nullptr, nullptr);
  EXPECT_TRUE(returned);
}

TEST(LogTest, PrefixesOfEveryLevel) {
  const char* const prefixes[] = {
      "VERBOSE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "ASSERT: "};
  // The prefixes are indexed by the level's value, so this expects Verbose to be 0 and the six
  // levels to be consecutive.
  for (int level = kLogLevelVerbose; level <= kLogLevelAssert; ++level) {
    EXPECT_STREQ(LogLevelPrefix(static_cast<LogLevel>(level)), prefixes[level]);
  }
}

TEST(LogTest, MessagesAreCutAfter510Characters) {
  LogCapture capture;
  const std::string long_text(600, 'a');
  LogInfo("%s", long_text.c_str());
  ASSERT_EQ(capture.Lines().size(), 1u);
  // 600 characters are cut to kMaxLogMessageLength, 510; vsnprintf is given 511 bytes, one of them
  // for the terminator.
  EXPECT_EQ(capture.Lines()[0], "INFO: " + std::string(510, 'a'));
}

// A line holds at most 1023 characters with its prefix; text handed to the
// sink directly may be longer than any formatted message.
TEST(LogTest, PlatformSinkWritesALineToStandardOutput) {
  // A line holds 1023 characters and "ERROR: " takes 7, leaving 1016 for the text: 1016 characters
  // fit exactly, and 2000 are cut to 1016.
  const struct {
    LogLevel level;
    std::string text;
    std::string line;
  } cases[] = {
      {kLogLevelInfo, "x", "INFO: x\n"},
      {kLogLevelError, std::string(1016, 'b'),
       "ERROR: " + std::string(1016, 'b') + "\n"},
      {kLogLevelError, std::string(2000, 'b'),
       "ERROR: " + std::string(1016, 'b') + "\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    PlatformLogSink(c.level, c.text.c_str(), nullptr);
    std::string written = ::testing::internal::GetCapturedStdout();
    // Where the stream writes a line feed as \r\n, the \r is removed, so one expected line serves
    // every platform.
    if (written.size() >= 2 &&
        written.compare(written.size() - 2, 2, "\r\n") == 0) {
      written.erase(written.size() - 2, 1);
    }
    EXPECT_EQ(written, c.line) << c.text.size() << " characters";
  }
}

// Logging allocates nothing: the message is formatted into the log's own
// buffer and both outputs are written from fixed ones, the longest line the
// sink writes included.
TEST(LogTest, LoggingAllocatesNothing) {
  // Both strings are built before counting starts, so their own allocations are not counted.
  const std::string long_text(600, 'l');
  const std::string longest_line(2000, 'b');
  ::testing::internal::CaptureStdout();
  const uint64_t before = vellmaris::testing::AllocationsOnThisThread();
  LogInfo("x");
  LogError("App %s already created, options will not be applied.",
           "__FIRAPP_DEFAULT");
  LogWarning("%s", long_text.c_str());
  PlatformLogSink(kLogLevelError, longest_line.c_str(), nullptr);
  const uint64_t allocations =
      vellmaris::testing::AllocationsOnThisThread() - before;
  const std::string written = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(allocations, 0u);
  // The lines did go out.
  EXPECT_NE(written.find("INFO: x"), std::string::npos);
  EXPECT_NE(written.find("ERROR: App __FIRAPP_DEFAULT already created"),
            std::string::npos);
  EXPECT_NE(written.find("WARNING: " + std::string(510, 'l')),
            std::string::npos);
  EXPECT_NE(written.find("ERROR: " + std::string(1016, 'b')),
            std::string::npos);
}

// The engine's transcript shares standard output with the log on other
// threads: neither may land inside a line of the other.
TEST(LogTest, PlatformSinkLinesStayWholeBesideAnotherWriter) {
  constexpr int kLines = 5000;
  constexpr int kOtherWriters = 3;
  const std::string message(400, 'm');
  const std::string other_line = "other " + std::string(400, 'o');
  ::testing::internal::CaptureStdout();
  // Several writers, so that one of them is ready whenever the sink lets go
  // of the stream.
  std::vector<std::thread> other_writers;
  other_writers.reserve(kOtherWriters);
  for (int writer = 0; writer < kOtherWriters; ++writer) {
    // Each other line goes out in a single fwrite followed by a flush, as the sink writes its line
    // in one call, so a torn line means two writes interleaved.
    other_writers.emplace_back([&other_line] {
      const std::string whole = other_line + "\n";
      for (int i = 0; i < kLines; ++i) {
        std::fwrite(whole.data(), 1, whole.size(), stdout);
        std::fflush(stdout);
      }
    });
  }
  for (int i = 0; i < kLines; ++i) {
    PlatformLogSink(kLogLevelInfo, message.c_str(), nullptr);
  }
  for (std::thread& writer : other_writers) {
    writer.join();
  }
  const std::vector<std::string> lines =
      vellmaris::testing::SplitLines(::testing::internal::GetCapturedStdout());
  // The last piece after splitting is empty only if the output ended with a line feed.
  EXPECT_EQ(lines.back(), "") << "output ends inside a line";

  int log_lines = 0;
  int other_lines = 0;
  // The empty final piece is left out; every other line must be whole, from the sink or from
  // another writer.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "INFO: " + message) {
      ++log_lines;
    } else if (lines[i] == other_line) {
      ++other_lines;
    } else {
      ADD_FAILURE() << "torn line " << i + 1 << ": " << lines[i].substr(0, 60)
                    << "...";
      return;
    }
  }
  EXPECT_EQ(log_lines, kLines);
  EXPECT_EQ(other_lines, kOtherWriters * kLines);
}

TEST(LogTest, DebuggerLineHasNoLineFeedAndFitsItsBuffer) {
  char buffer[1024];
  // "INFO: " is 6 characters, plus "x" makes 7.
  EXPECT_EQ(FormatDebuggerLine(kLogLevelInfo, "x", buffer, sizeof(buffer)), 7);
  EXPECT_STREQ(buffer, "INFO: x");

  const std::string long_text(2000, 'b');
  // snprintf reports the full 2007 characters it would have written, so FormatDebuggerLine returns
  // capacity - 1, 1023, the length actually kept.
  EXPECT_EQ(FormatDebuggerLine(kLogLevelError, long_text.c_str(), buffer,
                               sizeof(buffer)),
            1023);
  EXPECT_EQ(std::string(buffer), "ERROR: " + std::string(1016, 'b'));
}

TEST(LogTest, AppLoggerStillObeysTheProcessThreshold) {
  LogCapture capture(kLogLevelInfo);
  // Its own Verbose level would let Debug through, but the process threshold of Info still drops
  // it.
  Logger app_logger(&system_logger, kLogLevelVerbose);
  app_logger.LogDebug("dropped by the parent");
  app_logger.LogInfo("passed");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"INFO: passed"});
}

TEST(LogTest, RaisingTheThresholdSilencesEveryLogger) {
  LogCapture capture(kLogLevelInfo);
  Logger app_logger(&system_logger, kLogLevelVerbose);
  system_logger.SetLogLevel(kLogLevelError);
  EXPECT_EQ(GetLogLevel(), kLogLevelError);
  LogWarning("free function");
  app_logger.LogWarning("app logger");
  app_logger.LogError("kept");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"ERROR: kept"});
}

TEST(LogTest, LoggerOwnLevelFiltersBeforeItsParent) {
  LogCapture capture(kLogLevelVerbose);
  Logger quiet(&system_logger, kLogLevelError);
  // A message must pass the child's level and then each parent's: Warning passes the child's
  // Verbose but not quiet's Error.
  Logger child(&quiet, kLogLevelVerbose);
  quiet.LogWarning("below its own level");
  child.LogWarning("below the parent's level");
  child.LogError("passes both");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"ERROR: passes both"});
}

TEST(LogDeathTest, AssertWritesItsLineThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Standard output joins standard error in the child, where the death test
  // looks for the line.
  EXPECT_DEATH(
      {
        DUP2(2, 1);
        LogAssert("invariant %s", "broken");
      },
      "ASSERT: invariant broken");
}

}  // namespace
}  // namespace firebase
