/*
 * Windows tests of ReadWholeFile. A listening named pipe with no client and the NUL device must be
 * reported unopenable within the time limit and leave the output string untouched. A file held
 * open by another handle for writing and deletion must still be read in full.
 */
#include "firebase_app/platform/file_system.h"

#include "common/win32.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/hang_guard.h"
#include "common/test_environment.h"
#include "firebase_app/platform/scoped_handle.h"

namespace firebase::platform {
namespace {

using Outcome = WholeFileRead::Outcome;

TEST(ReadWholeFileWinTest, PipeAndDeviceAreUnopenableWithoutBlocking) {
  // The process id keeps this pipe's name apart from one created by another test process running
  // at the same time.
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\vellmaris-read-" + std::to_wstring(GetCurrentProcessId());
  // A listening pipe with no writer: a read from it would wait for ever.
  ScopedHandle pipe(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr));
  ASSERT_TRUE(pipe);
  vellmaris::testing::RunOrFailAfter(
      std::chrono::seconds(60), "reading a pipe", [&] {
        for (const std::wstring& path : {pipe_name, std::wstring(L"NUL")}) {
          SCOPED_TRACE(std::filesystem::path(path).u8string());
          std::string contents = "untouched";
          EXPECT_EQ(ReadWholeFile(DefaultFileSystem(), path, 1 << 20, &contents)
                        .outcome,
                    Outcome::kUnopenable);
          // A failed read must leave the caller's string exactly as it was.
          EXPECT_EQ(contents, "untouched");
        }
      });
}

TEST(ReadWholeFileWinTest, ReadsAFileThatAnotherHandleWritesAndMayDelete) {
  vellmaris::testing::ScopedTempDir folder("vellmaris-read-shared");
  const std::wstring path = (folder.path() / L"file").native();
  vellmaris::testing::WriteFileBytes(path, "shared");
  // This writer shares read, write and delete, so the reader's open succeeds only if it grants
  // write and delete sharing in turn; otherwise Windows refuses it with a sharing violation.
  ScopedHandle writer(
      CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  std::string contents;
  EXPECT_TRUE(
      ReadWholeFile(DefaultFileSystem(), path, 1 << 20, &contents).ok());
  EXPECT_EQ(contents, "shared");
}

}  // namespace
}  // namespace firebase::platform
