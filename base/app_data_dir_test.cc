/*
 * Covers SplitPath's handling of empty pieces, creation of every level, the path-only variant,
 * non-ASCII names, refused names, a file standing where a folder should be, and the POSIX rules
 * for XDG_DATA_HOME and HOME. A fixture finds the per-user folder by probing it and removes what
 * each test made.
 */
#include "base/app_data_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/isolated_data_home.h"
#include "base/testing/test_environment.h"

namespace firebase {
namespace {

namespace fs = std::filesystem;
using vellmaris::testing::PathFromUtf8;
using vellmaris::testing::ScopedEnvironmentVariable;
using vellmaris::testing::ScopedTempDir;

TEST(SplitPathTest, PiecesWithoutEmptyOnes) {
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a//b/", {"a", "b"}},
      {"/lead", {"lead"}},
      {"one", {"one"}},
      {"///", {}},
      {"", {}},
      {"x/y/z", {"x", "y", "z"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitPath(c.text, '/'), c.pieces) << c.text;
  }
}

// Natively the per-user folder follows XDG_DATA_HOME, which each test points
// at a folder of its own; under Wine it is the prefix's local application
// data folder, where each test uses names of its own.
class AppDataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // data_home_ is built before SetUp runs, so the probe already sees the isolated folder; the
    // probe folder is removed again, and cutting "/vellmaris-probe" off the end leaves the base to
    // compare against.
    const std::string probe = AppDataDir("vellmaris-probe");
    ASSERT_FALSE(probe.empty());
    std::filesystem::remove(PathFromUtf8(probe));
    base_dir_ =
        probe.substr(0, probe.size() - std::string("/vellmaris-probe").size());
  }
  void TearDown() override {
    for (const std::string& name : created_) {
      std::error_code ignored;
      // The error_code overload keeps a failed removal from throwing out of TearDown.
      fs::remove_all(PathFromUtf8(base_dir_ + "/" + name), ignored);
    }
  }

  // The per-user folder itself.
  const std::string& Base() const { return base_dir_; }
  // Names carry the test's name so that tests sharing one base do not collide, and each name is
  // recorded for TearDown to remove with all its contents.
  std::string Unique(const std::string& stem) {
    std::string name =
        stem + "-" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    created_.push_back(name);
    return name;
  }

  testing::IsolatedDataHome data_home_;
  std::vector<std::string> created_;
  std::string base_dir_;
};

TEST_F(AppDataDirTest, CreatesEachLevel) {
  const std::string top = Unique("levels");
  std::string error;
  const std::string path = AppDataDir((top + "/inner").c_str(), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(path, Base() + "/" + top + "/inner");
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(path)));
}

TEST_F(AppDataDirTest, PathNamesTheSameFolderAndCreatesNothing) {
  const std::string top = Unique("path-only");
  const std::string path = AppDataPath((top + "/inner").c_str());
  EXPECT_EQ(path, Base() + "/" + top + "/inner");
  // AppDataPath must not even create the top level.
  EXPECT_FALSE(fs::exists(PathFromUtf8(Base() + "/" + top)));
  // Creating the folder afterwards gives the same string, so the two calls agree on the path.
  EXPECT_EQ(AppDataDir((top + "/inner").c_str()), path);
}

TEST_F(AppDataDirTest, ExtraSlashesCreateNoEmptyLevels) {
  const std::string top = Unique("slashes");
  // The leading, doubled and trailing slashes each vanish in SplitPath, so only two levels result.
  const std::string path = AppDataDir(("/" + top + "//x/").c_str());
  EXPECT_EQ(path, Base() + "/" + top + "/x");
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(path)));
}

TEST_F(AppDataDirTest, NonAsciiNames) {
  const std::string name = Unique(
      "h\xC3\xA9"
      "artbeat-\xC3\xBC");
  const std::string path = AppDataDir(name.c_str());
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(path)));
}

TEST_F(AppDataDirTest, RefusedNames) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {nullptr, "AppDataDir failed: no app_name provided"},
      {"", "AppDataDir failed: no app_name provided"},
      {"a\\b",
       "AppDataDir failed: app_name should not contain backward "
       "slashes"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(AppDataDir(c.name, &error), "");
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(AppDataDirTest, FileInTheWayIsReported) {
  const std::string name = Unique("blocked");
  // A plain file where the top level would go makes the create call report that the name exists,
  // and the type check then refuses it.
  std::ofstream(PathFromUtf8(Base() + "/" + name)) << "a file";
  std::string error;
  EXPECT_EQ(AppDataDir(name.c_str(), &error), "");
  const std::string suffix = ": non-directory already exists";
  ASSERT_GE(error.size(), suffix.size());
  // 27 is the length of "Could not create directory ", the prefix before the path.
  EXPECT_EQ(error.substr(0, 27), "Could not create directory ");
  EXPECT_EQ(error.substr(error.size() - suffix.size()), suffix);
}

#ifndef _WIN32
TEST(AppDataDirPosixTest, BaseComesFromXdgThenHome) {
  ScopedTempDir home;
  // With XDG_DATA_HOME unset, the base falls back to HOME plus "/.local/share".
  ScopedEnvironmentVariable no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnvironmentVariable set_home("HOME", home.path().string());
  EXPECT_EQ(AppDataDir("app"), home.path().string() + "/.local/share/app");

  // A second scoped variable sets XDG_DATA_HOME again while no_xdg is live; a relative value is
  // refused, not resolved.
  ScopedEnvironmentVariable relative("XDG_DATA_HOME", "relative/dir");
  std::string error;
  EXPECT_EQ(AppDataDir("app", &error), "");
  EXPECT_EQ(error,
            "AppDataDir failed: XDG_DATA_HOME is not an absolute path: "
            "relative/dir");
}

TEST(AppDataDirPosixTest, NoBaseAtAll) {
  ScopedEnvironmentVariable no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnvironmentVariable no_home("HOME", std::nullopt);
  std::string error;
  EXPECT_EQ(AppDataDir("app", &error), "");
  EXPECT_EQ(error, "AppDataDir failed: neither XDG_DATA_HOME nor HOME is set");
}
#endif

}  // namespace
}  // namespace firebase
