/*
 * Drives Win32Window through TestWindow, a subclass that logs every message reaching the object
 * and counts OnWindowOpened calls. The tests check that Open leaves the window hidden and sizes it
 * by the monitor's DPI. They also check that a refused open still leaves a window for the
 * destructor, that the window class lives as long as any window object, and how content is laid
 * out and focused. The rest covers WM_DPICHANGED, the single quit message and reading the
 * title-bar theme. ThemeSetting changes the registry value and puts it back when it goes out of
 * scope.
 */
#include "shell/win32_window.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "embedding/engine_c_api.h"

namespace {

// Records the messages that reach the object and what its hooks saw.
class TestWindow : public Win32Window {
 public:
  // Returned by OnWindowOpened, so a test can make Open fail after the native window already
  // exists.
  bool open_result = true;
  int opened = 0;
  std::vector<UINT> messages;

 protected:
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam,
                              LPARAM lparam) override {
    // Logged before the base handles it, so the very first message the object saw can be checked.
    messages.push_back(message);
    return Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
  }
  bool OnWindowOpened() override {
    ++opened;
    return open_result;
  }
};

bool ClassRegistered() {
  WNDCLASSW info;
  return GetClassInfoW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

// The same point passed as the origin to Open, so this is the DPI that Open scaled by.
UINT Dpi() {
  return FlutterDesktopGetDpiForMonitor(
      MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONEAREST));
}

TEST(Win32WindowTest, OpensHiddenAndScaledByTheMonitorDpi) {
  TestWindow window;
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {320, 200}));
  EXPECT_EQ(window.opened, 1);
  EXPECT_FALSE(IsWindowVisible(window.native_handle()));
  // At 144 DPI the scale is 1.5, so 320 logical units become 480 pixels; static_cast truncates any
  // fraction.
  const double scale = Dpi() / 96.0;
  RECT rect;
  GetWindowRect(window.native_handle(), &rect);
  EXPECT_EQ(rect.left, static_cast<LONG>(10 * scale));
  EXPECT_EQ(rect.top, static_cast<LONG>(10 * scale));
  EXPECT_EQ(rect.right - rect.left, static_cast<LONG>(320 * scale));
  EXPECT_EQ(rect.bottom - rect.top, static_cast<LONG>(200 * scale));
  // No message reached the object before it was attached to its window.
  ASSERT_FALSE(window.messages.empty());
  // CreateWindowEx sends WM_GETMINMAXINFO before WM_NCCREATE, so seeing it first would mean the
  // object was linked to the handle too early.
  EXPECT_NE(window.messages.front(), static_cast<UINT>(WM_GETMINMAXINFO));

  // ShowWindow reports the earlier visibility, which here is hidden, so the result is usually
  // false and the visibility check carries the test.
  EXPECT_TRUE(window.ShowNormal() || IsWindowVisible(window.native_handle()));
  EXPECT_TRUE(IsWindowVisible(window.native_handle()));
}

TEST(Win32WindowTest, RefusedOpeningFailsButKeepsTheWindowForTearDown) {
  HWND native = nullptr;
  {
    TestWindow window;
    window.open_result = false;
    EXPECT_FALSE(window.Open(L"test", {10, 10}, {100, 100}));
    // Kept past the object's scope so IsWindow can show that the destructor destroyed the window.
    native = window.native_handle();
    EXPECT_TRUE(IsWindow(native));
  }
  EXPECT_FALSE(IsWindow(native));
}

TEST(Win32WindowTest, ClassLivesAsLongAsTheLastWindowObject) {
  // Registration depends on this count, so a window object leaked by an earlier test would break
  // the checks below.
  ASSERT_EQ(Win32Window::live_window_count(), 0);
  auto first = std::make_unique<TestWindow>();
  auto second = std::make_unique<TestWindow>();
  ASSERT_TRUE(first->Open(L"first", {10, 10}, {100, 100}));
  EXPECT_TRUE(ClassRegistered());
  // Closing a window is not the end of its object.
  DestroyWindow(first->native_handle());
  EXPECT_TRUE(ClassRegistered());
  first.reset();
  EXPECT_TRUE(ClassRegistered());
  // The second object was never opened, yet the class goes only once it is gone too.
  second.reset();
  EXPECT_FALSE(ClassRegistered());
  EXPECT_EQ(Win32Window::live_window_count(), 0);

  // A later Open registers it again.
  TestWindow third;
  ASSERT_TRUE(third.Open(L"third", {10, 10}, {100, 100}));
  EXPECT_TRUE(ClassRegistered());
}

TEST(Win32WindowTest, ContentCoversTheClientAreaAndHasTheFocus) {
  TestWindow window;
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {400, 300}));
  window.ShowNormal();
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0,
                               10, 10, window.native_handle(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  window.AttachContent(child);
  EXPECT_EQ(GetParent(child), window.native_handle());
  EXPECT_EQ(GetFocus(), child);

  // Resizing the frame must resize the content with it; MapWindowPoints turns the screen rectangle
  // into client coordinates for comparison.
  SetWindowPos(window.native_handle(), nullptr, 0, 0, 500, 450,
               SWP_NOMOVE | SWP_NOZORDER);
  RECT client;
  GetClientRect(window.native_handle(), &client);
  RECT content;
  GetWindowRect(child, &content);
  MapWindowPoints(HWND_DESKTOP, window.native_handle(),
                  reinterpret_cast<POINT*>(&content), 2);
  EXPECT_EQ(content.left, client.left);
  EXPECT_EQ(content.top, client.top);
  EXPECT_EQ(content.right, client.right);
  EXPECT_EQ(content.bottom, client.bottom);

  SetFocus(nullptr);
  // Activation must hand focus back to the content after it has been cleared.
  SendMessageW(window.native_handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), child);
}

TEST(Win32WindowTest, DpiChangeMovesToTheSuggestedRectangle) {
  TestWindow window;
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {400, 300}));
  // 600 by 450 at (40, 50) is 1.5 times the 400 by 300 window, which matches 144 DPI carried in
  // both words of wparam.
  RECT suggested = {40, 50, 40 + 600, 50 + 450};
  SendMessageW(window.native_handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  RECT now;
  GetWindowRect(window.native_handle(), &now);
  EXPECT_EQ(now.left, suggested.left);
  EXPECT_EQ(now.top, suggested.top);
  EXPECT_EQ(now.right, suggested.right);
  EXPECT_EQ(now.bottom, suggested.bottom);
}

int QuitMessagesWaiting() {
  int quits = 0;
  MSG message;
  // Takes every WM_QUIT waiting in this thread's queue, so each count starts fresh, and each
  // message must carry exit code 0.
  while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    EXPECT_EQ(message.wParam, 0u);
    ++quits;
  }
  return quits;
}

TEST(Win32WindowTest, DestructionPostsOneQuitWhenAsked) {
  {
    TestWindow window;
    ASSERT_TRUE(window.Open(L"test", {10, 10}, {100, 100}));
    window.SetQuitWhenClosed(true);
    DestroyWindow(window.native_handle());
    // The object notices a destruction done outside it and drops its handle.
    EXPECT_EQ(window.native_handle(), nullptr);
  }
  EXPECT_EQ(QuitMessagesWaiting(), 1);
  {
    TestWindow window;
    ASSERT_TRUE(window.Open(L"test", {10, 10}, {100, 100}));
    DestroyWindow(window.native_handle());
  }
  // Without SetQuitWhenClosed, destroying the window posts nothing.
  EXPECT_EQ(QuitMessagesWaiting(), 0);
}

// The theme setting, set and restored in the test prefix's registry.
class ThemeSetting {
 public:
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr wchar_t kValue[] = L"AppsUseLightTheme";

  // saved_ stays empty when the value is missing, so the destructor deletes it again.
  ThemeSetting() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr,
                     &value, &size) == ERROR_SUCCESS) {
      saved_ = value;
    }
  }
  ~ThemeSetting() { Set(saved_); }

  void Set(std::optional<DWORD> value) {
    if (value) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &*value,
                      sizeof(*value));
    } else {
      // Removing the value is how a test makes the setting unreadable.
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
  }

 private:
  std::optional<DWORD> saved_;
};

TEST(Win32WindowTest, TitleBarFollowsTheAppsTheme) {
  ThemeSetting setting;
  setting.Set(0);
  EXPECT_EQ(Win32Window::DarkModeFromSystemTheme(), std::optional<BOOL>(TRUE));
  setting.Set(1);
  EXPECT_EQ(Win32Window::DarkModeFromSystemTheme(), std::optional<BOOL>(FALSE));
  setting.Set(std::nullopt);
  EXPECT_EQ(Win32Window::DarkModeFromSystemTheme(), std::nullopt);
}

// The title bar's theme goes through a library loaded at its first use: a
// window opened while the setting exists must reach it and still open.
TEST(Win32WindowTest, WindowAppliesAnExistingThemeSetting) {
  ThemeSetting setting;
  setting.Set(0);
  TestWindow window;
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {100, 100}));
  // Opening with the setting present must have loaded dwmapi.dll.
  EXPECT_NE(GetModuleHandleW(L"dwmapi.dll"), nullptr);
  DestroyWindow(window.native_handle());
}

}  // namespace
