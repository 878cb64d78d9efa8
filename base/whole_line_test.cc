#include "base/whole_line.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>

#include <gtest/gtest.h>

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

// What `write` puts into a stream, read back.
std::string Written(WriteFunction write, std::string_view text) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return "";
  }
  write(file, text);
  std::rewind(file);
  std::string written;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    written.push_back(static_cast<char>(c));
  }
  std::fclose(file);
  return written;
}

// Lines are cut exactly at their line feeds, and the last gets one.
TEST(WholeLineTest, EachLineEndsInExactlyOneLineFeed) {
  const struct {
    WriteFunction write;
    const char* text;
    const char* written;
  } cases[] = {
      {WriteWholeLine, "a", "a\n"},
      {WriteWholeLine, "", "\n"},
      {WriteWholeLines, "a\nb", "a\nb\n"},
      {WriteWholeLines, "a\nb\n", "a\nb\n"},
      {WriteWholeLines, "ab\n\ncd", "ab\n\ncd\n"},
      {WriteWholeLines, "\n", "\n"},
      {WriteWholeLines, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(c.write, c.text), c.written)
        << (c.write == WriteWholeLine ? "one line: " : "lines: ") << c.text;
  }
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
