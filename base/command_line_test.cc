#include "base/command_line.h"

#include "base/win32.h"

#include <shellapi.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(WideToUtf8Test, ConvertsOrGivesEmpty) {
  const struct {
    const wchar_t* text;
    std::string utf8;
  } cases[] = {
      {nullptr, ""},
      {L"", ""},
      {L"--flag", "--flag"},
      {L"two words", "two words"},
      {L"\u00FC", "\xC3\xBC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      // An unpaired surrogate does not convert at all.
      {L"a\xD800"
       L"b",
       ""},
      {L"\xDC00", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.text), c.utf8)
        << (c.text ? std::wstring(c.text).size() : 0);
  }
}

TEST(CollectCommandLineArgumentsTest, LeavesOutTheProgramName) {
  // The test binary's own command line: whatever it holds, the first entry
  // of the split is not among the arguments.
  const std::vector<std::string> arguments = CollectCommandLineArguments();
  int count = 0;
  LocalFree(CommandLineToArgvW(GetCommandLineW(), &count));
  EXPECT_EQ(arguments.size(), static_cast<size_t>(count - 1));
}

}  // namespace
