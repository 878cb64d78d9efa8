/*
 * Builds a folder holding a plain file, a read-only file, a second hard-link name of a file
 * outside the folder and a subfolder, and also asks about a missing name and a name that climbs
 * out with "..". Each case goes through IsPlainFileIn and then RemovePlainFileIn, and the file
 * outside is confirmed untouched at the end.
 */
#include "base/plain_file.h"

#include "base/win32.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/test_environment.h"

namespace firebase::platform {
namespace {

namespace fs = std::filesystem;

// Only the plain file is ever removed; everything else stays as it was.
// (Links of the host system are covered by the bundle's crash test, which
// can make them.)
TEST(PlainFileTest, OnlyAPlainFileOfTheFolderIsRemoved) {
  vellmaris::testing::ScopedTempDir temp("vellmaris-plain-file");
  const fs::path folder = temp.path() / L"folder";
  fs::create_directory(folder);
  vellmaris::testing::WriteFileBytes(folder / L"plain", "mine");
  vellmaris::testing::WriteFileBytes(folder / L"read-only", "the user's");
  ASSERT_TRUE(SetFileAttributesW((folder / L"read-only").c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  vellmaris::testing::WriteFileBytes(temp.path() / L"elsewhere", "kept");
  // The hard link gives the outside file a second name inside the folder, so its link count
  // becomes 2.
  ASSERT_TRUE(CreateHardLinkW((folder / L"second-name").c_str(),
                              (temp.path() / L"elsewhere").c_str(), nullptr));
  fs::create_directory(folder / L"subfolder");

  const struct {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"plain", true},      {L"read-only", false}, {L"second-name", false},
      {L"subfolder", false}, {L"missing", false},   {L"..\\elsewhere", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vellmaris::testing::PathToUtf8(c.name));
    const bool existed = fs::exists(folder / c.name);
    EXPECT_EQ(IsPlainFileIn(folder.native(), c.name), c.plain);
    EXPECT_EQ(RemovePlainFileIn(folder.native(), c.name).ok(), c.plain);
    // Removal succeeds exactly when the name is plain. Afterwards the entry exists only if it
    // existed before and was not plain, so "missing" stays absent.
    EXPECT_EQ(fs::exists(folder / c.name), existed && !c.plain);
  }
  EXPECT_EQ(vellmaris::testing::ReadFileBytes(temp.path() / L"elsewhere"),
            "kept");
  // The read-only flag is cleared, since a read-only file resists deletion when the temporary
  // folder is removed.
  SetFileAttributesW((folder / L"read-only").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace firebase::platform
