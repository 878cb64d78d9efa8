#include "base/whole_line.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/internal/stream_lock.h"
#include "base/semaphore.h"
#include "base/testing/allocation_count.h"
#include "base/testing/stderr_capture.h"

#ifdef _WIN32
#include "base/win32.h"

#include <fcntl.h>
#include <io.h>
#define DUP2 _dup2
#else
#include <unistd.h>
#define DUP2 dup2
#endif

namespace vellmaris {
namespace {

using WriteFunction = void (*)(std::FILE*, std::string_view);

// Everything in `file`, from its start.
std::string ReadBack(std::FILE* file) {
  std::rewind(file);
  std::string written;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    written.push_back(static_cast<char>(c));
  }
  return written;
}

struct Output {
  std::string written;
  uint64_t allocations = 0;  // made by the write itself
};

// What `write` puts into a stream, read back.
Output Written(WriteFunction write, std::string_view text) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return {};
  }
  Output output;
  const uint64_t before = testing::AllocationsOnThisThread();
  write(file, text);
  output.allocations = testing::AllocationsOnThisThread() - before;
  output.written = ReadBack(file);
  std::fclose(file);
  return output;
}

// Lines are cut exactly at their line feeds, and the last gets one; a line
// longer than any buffer of the writer's comes out whole too, and writing
// allocates nothing (logging writes through here).
TEST(WholeLineTest, EachLineEndsInExactlyOneLineFeed) {
  const std::string long_line(5000, 'x');
  const struct {
    WriteFunction write;
    std::string text;
    std::string written;
  } cases[] = {
      {WriteWholeLine, "a", "a\n"},
      {WriteWholeLine, "", "\n"},
      {WriteWholeLine, long_line, long_line + "\n"},
      {WriteWholeLines, "a\nb", "a\nb\n"},
      {WriteWholeLines, "a\nb\n", "a\nb\n"},
      {WriteWholeLines, "ab\n\ncd", "ab\n\ncd\n"},
      {WriteWholeLines, "\n", "\n"},
      {WriteWholeLines, "", ""},
      {WriteWholeLines, "a\n" + long_line, "a\n" + long_line + "\n"},
  };
  for (const auto& c : cases) {
    const Output output = Written(c.write, c.text);
    const std::string row =
        (c.write == WriteWholeLine ? "one line: " : "lines: ") +
        c.text.substr(0, 20) + " (" + std::to_string(c.text.size()) +
        " characters)";
    EXPECT_EQ(output.written, c.written) << row;
    EXPECT_EQ(output.allocations, 0u) << row;
  }
}

// Lines longer than the writer's buffer, written to standard output by
// several threads at once beside short ones, each come out whole.
TEST(WholeLineTest, LongLinesStayWholeBesideOtherWriters) {
  constexpr int kLines = 2000;
  const std::vector<std::string> texts = {std::string(3000, 'a'),
                                          std::string(3000, 'b'),
                                          std::string(3000, 'c'), "short"};
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> writers;
  writers.reserve(texts.size());
  for (const std::string& text : texts) {
    writers.emplace_back([&text] {
      for (int i = 0; i < kLines; ++i) {
        WriteWholeLine(stdout, text);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  const std::vector<std::string> lines =
      testing::SplitLines(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(lines.back(), "") << "output ends inside a line";
  std::map<std::string, int> counts;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (std::find(texts.begin(), texts.end(), lines[i]) == texts.end()) {
      ADD_FAILURE() << "torn line " << i + 1 << ": " << lines[i].substr(0, 20)
                    << "... (" << lines[i].size() << " characters)";
      return;
    }
    ++counts[lines[i]];
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(counts[text], kLines) << text.substr(0, 20);
  }
}

// Held, a stream's lock keeps another thread's line out until it is let go:
// the line the holder writes last still comes first.
TEST(WholeLineTest, TheStreamLockKeepsOtherWritersOut) {
  ::testing::internal::CaptureStdout();
  firebase::Semaphore started(0);
  std::thread other;
  {
    internal::StreamLock lock(stdout);
    other = std::thread([&started] {
      started.Post();
      WriteWholeLine(stdout, "second");
    });
    started.Wait();
    // Time for the other thread to reach the stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::fputs("first\n", stdout);
  }
  other.join();
  EXPECT_EQ(testing::SplitLines(::testing::internal::GetCapturedStdout()),
            (std::vector<std::string>{"first", "second", ""}));
}

// A pipe's stream holds its output until full: a line must reach the
// reader while its writer still runs.
TEST(WholeLineTest, ALineReachesAPipeReaderAtOnce) {
  int ends[2];
#ifdef _WIN32
  ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
  std::FILE* writer = _fdopen(ends[1], "wb");
#else
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* writer = fdopen(ends[1], "wb");
#endif
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(std::setvbuf(writer, nullptr, _IOFBF, BUFSIZ), 0);
  WriteWholeLine(writer, "live");
  auto reading = std::async(std::launch::async, [reader = ends[0]] {
    std::string got;
    char c;
    while (got.size() < 5 && read(reader, &c, 1) == 1) {
      got.push_back(c);
    }
    return got;
  });
  const bool arrived =
      reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Closing flushes whatever was held, so that a waiting reader ends.
  std::fclose(writer);
  EXPECT_TRUE(arrived) << "the line stayed in the writer's buffer";
  EXPECT_EQ(reading.get(), "live\n");
  close(ends[0]);
}

void KillThisProcess() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  std::raise(SIGKILL);
#endif
}

// A host killed right after writing a line has still written it.
TEST(WholeLineDeathTest, ALineOutlivesItsKilledWriter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
  const auto killed = ::testing::ExitedWithCode(9);
#else
  const auto killed = ::testing::KilledBySignal(SIGKILL);
#endif
  // Standard output joins standard error in the child, where the death test
  // looks for the line, and holds what it is given as a pipe's stream does.
  EXPECT_EXIT(
      {
        DUP2(2, 1);
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        WriteWholeLine(stdout, "last words");
        KillThisProcess();
      },
      killed, "last words");
}

}  // namespace
}  // namespace vellmaris
