// The executable's resources, read from the built bundle: the icon group,
// the manifest and the version record.
#include "base/win32.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as a data file and image resource only, so none of the executable's code or imports
    // run; VELLMARIS_EXECUTABLE names the built file.
    module_ = LoadLibraryExW(
        VELLMARIS_EXECUTABLE, nullptr,
        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << VELLMARIS_EXECUTABLE;
  }
  void TearDown() override {
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }

  // Returns the raw bytes of one resource; a missing resource yields an empty string, which the
  // size assertions in the tests then reject.
  std::string Resource(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) {
      return std::string();
    }
    const auto* data =
        static_cast<const char*>(LockResource(LoadResource(module_, found)));
    // Nothing is freed here: the bytes belong to the mapped module and stay valid until
    // FreeLibrary runs in TearDown.
    return std::string(data, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// One record of a group-icon resource. pack(2) keeps it at 14 bytes (4 BYTEs, 2 WORDs, a DWORD at
// offset 8, a WORD); default packing would pad it to 16 and break the size check.
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ResourcesTest, IconGroupHoldsTheTenImages) {
  const std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  // The group begins with a header of three WORDs; the image count is the third one, at offset 4.
  std::memcpy(&count, group.data() + 4, sizeof(count));
  ASSERT_EQ(count, 10);
  // With 10 images this is 6 + 10 × 14 = 146 bytes exactly, so no trailing bytes are allowed.
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
  std::vector<std::pair<int, int>> images;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(entry), sizeof(entry));
    // A width byte of 0 stands for 256 pixels, since 256 does not fit in a BYTE.
    images.emplace_back(entry.width == 0 ? 256 : entry.width, entry.bit_count);
  }
  const std::vector<std::pair<int, int>> expected = {
      {256, 32}, {48, 4},  {48, 8}, {48, 32}, {32, 4},
      {32, 8},   {32, 32}, {16, 4}, {16, 8},  {16, 32}};
  EXPECT_EQ(images, expected);
}

TEST_F(ResourcesTest, ManifestAsksForPerMonitorV2AsInvoker) {
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  for (const char* needle :
       {"<dpiAwareness", ">PerMonitorV2<", "level=\"asInvoker\"",
        "uiAccess=\"false\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    // Each needle is found as plain text only; where it sits in the XML is not checked.
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
}

TEST_F(ResourcesTest, VersionRecord) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(VELLMARIS_EXECUTABLE, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(VELLMARIS_EXECUTABLE, 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\",
                             reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);

  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } texts[] = {
      {L"FileDescription", L"vellmaris"},
      {L"InternalName", L"vellmaris"},
      {L"ProductName", L"vellmaris"},
      {L"OriginalFilename", L"vellmaris.exe"},
      {L"FileVersion", L"1.0.0+1"},
      {L"ProductVersion", L"1.0.0+1"},
  };
  for (const auto& text : texts) {
    wchar_t* value = nullptr;
    const std::wstring path =
        std::wstring(L"\\StringFileInfo\\040904e4\\") + text.name;
    ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(),
                               reinterpret_cast<void**>(&value), &length))
        << static_cast<int>(path.size());
    // value points into info, so it is copied into a wstring while info is still alive.
    EXPECT_EQ(std::wstring(value), text.value);
  }
}

}  // namespace
