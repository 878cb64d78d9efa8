/*
 * Checks on Windows that ReadWholeFile through DefaultFileSystem still reads a file while another
 * handle holds it open for writing and deleting.
 */
#include "base/file_system.h"

#include "base/win32.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/scoped_handle.h"
#include "base/testing/test_environment.h"

namespace firebase::platform {
namespace {

TEST(ReadWholeFileWinTest, ReadsAFileThatAnotherHandleWritesAndMayDelete) {
  vellmaris::testing::ScopedTempDir folder("vellmaris-read-shared");
  const std::wstring path = (folder.path() / L"file").native();
  vellmaris::testing::WriteFileBytes(path, "shared");
  ScopedHandle writer(
      CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  std::string contents;
  // Windows admits a second open only when each handle shares what the other asks for. Passing
  // here therefore shows that the reader shares write and delete with this writer.
  EXPECT_TRUE(
      ReadWholeFile(DefaultFileSystem(), path, 1 << 20, &contents).ok());
  EXPECT_EQ(contents, "shared");
}

}  // namespace
}  // namespace firebase::platform
