#include "shell/flutter_window.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "base/testing/stderr_capture.h"
#include "base/testing/test_environment.h"
#include "engine_standin/standin_testing.h"
#include "shell/testing/recording_registrant.h"

namespace {

namespace fs = std::filesystem;

// Runs the message loop until `done` or a generous timeout.
bool PumpUntil(const std::function<bool()>& done) {
  // Twenty seconds from the first call; on timeout it returns false, so the caller's ASSERT fails
  // instead of the test hanging.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    MSG message;
    // Drains every queued message before the next check, then sleeps 5 ms so the poll does not
    // spin.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
  return true;
}

class FlutterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    // The bundle layout the project path points at: an assets folder, an ICU data file and an app
    // library, each with placeholder contents.
    fs::create_directories(data_.path() / "flutter_assets");
    std::ofstream(data_.path() / "icudtl.dat") << "icu";
    std::ofstream(data_.path() / "app.so") << "# no directives\n";
    flutter_standin::ResetCallCounts();
    RecordedRegistrars().clear();
  }
  void TearDown() override { flutter_standin::SetTranscriptSink(nullptr); }

  flutter::EngineProject Project() const {
    return flutter::EngineProject(data_.path().wstring());
  }
  FlutterDesktopEngineRef Engine() const {
    // The engine behind the most recent registrar, so it needs at least one recorded registration,
    // which only a successful Open provides.
    return flutter_standin::EngineOfRegistrar(RecordedRegistrars().back());
  }

  vellmaris::testing::ScopedTempDir data_{"vellmaris-shell"};
};

TEST_F(FlutterWindowTest, ShownOnceAfterTheFirstFrame) {
  FlutterWindow window(Project());
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {400, 300}));
  // Open has succeeded, but no frame has been drawn yet, so the window is still hidden.
  EXPECT_FALSE(IsWindowVisible(window.native_handle()));
  ASSERT_EQ(RecordedRegistrars().size(), 1u);
  ASSERT_NE(RecordedRegistrars()[0], nullptr);

  ASSERT_TRUE(PumpUntil(
      [&] { return IsWindowVisible(window.native_handle()) != FALSE; }));
  // Hidden again from outside, the window must stay hidden through a later
  // frame: only the first one shows it.
  ShowWindow(window.native_handle(), SW_HIDE);
  window.view_controller()->ForceRedraw();
  ASSERT_TRUE(
      PumpUntil([&] { return flutter_standin::FramesDrawn(Engine()) == 2; }));
  EXPECT_FALSE(IsWindowVisible(window.native_handle()));
  // A single call proves the next-frame callback was set once, in OnWindowOpened, and not re-armed
  // for each frame, which is why the second frame does not reshow the window.
  EXPECT_EQ(flutter_standin::CallCount("EngineSetNextFrameCallback"), 1);
}

// Lines before the first frame are painted with it; a line after it must
// ask for a repaint of its own.
TEST_F(FlutterWindowTest, LineAfterTheFirstFrameRepaintsTheView) {
  FlutterWindow window(Project());
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {400, 300}));
  ASSERT_TRUE(
      PumpUntil([&] { return flutter_standin::FramesDrawn(Engine()) == 1; }));
  HWND view = window.view_controller()->View()->GetHWND();
  // Clears the pending update region, so the next check sees only the invalidation caused by the
  // late registrar request.
  ValidateRect(view, nullptr);
  ASSERT_FALSE(GetUpdateRect(view, nullptr, FALSE));

  // Asking for a registrar adds a transcript line.
  FlutterDesktopEngineGetPluginRegistrar(Engine(), "LatePlugin");
  EXPECT_TRUE(GetUpdateRect(view, nullptr, FALSE));
}

TEST_F(FlutterWindowTest, ViewFillsTheClientArea) {
  FlutterWindow window(Project());
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {400, 300}));
  HWND view = window.view_controller()->View()->GetHWND();
  EXPECT_EQ(GetParent(view), window.native_handle());
  EXPECT_EQ(window.content_handle(), view);
  RECT client;
  GetClientRect(window.native_handle(), &client);
  RECT view_rect;
  GetClientRect(view, &view_rect);
  EXPECT_EQ(view_rect.right, client.right);
  EXPECT_EQ(view_rect.bottom, client.bottom);
}

TEST_F(FlutterWindowTest, EngineSeesMessagesFirst) {
  FlutterWindow window(Project());
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {400, 300}));
  // The stand-in handles WM_GETMINMAXINFO itself: a minimum size of 320 x 240
  // logical pixels, which no default handling would set.
  MINMAXINFO limits = {};
  // Taken before the send, so exactly one more forwarded call is expected from the single message.
  const int before =
      flutter_standin::CallCount("ViewControllerHandleTopLevelWindowProc");
  EXPECT_EQ(SendMessageW(window.native_handle(), WM_GETMINMAXINFO, 0,
                         reinterpret_cast<LPARAM>(&limits)),
            0);
  const UINT dpi = GetDpiForWindow(window.native_handle());
  // At 144 dpi, for example, MulDiv(320, 144, 96) gives 480 and MulDiv(240, 144, 96) gives 360.
  EXPECT_EQ(limits.ptMinTrackSize.x, MulDiv(320, dpi, 96));
  EXPECT_EQ(limits.ptMinTrackSize.y, MulDiv(240, dpi, 96));
  EXPECT_EQ(
      flutter_standin::CallCount("ViewControllerHandleTopLevelWindowProc"),
      before + 1);

  SendMessageW(window.native_handle(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(flutter_standin::FontReloads(Engine()), 1);
}

TEST_F(FlutterWindowTest, ClosingReleasesTheViewController) {
  FlutterWindow window(Project());
  ASSERT_TRUE(window.Open(L"test", {10, 10}, {400, 300}));
  // WM_DESTROY reaches TearDown, and through it OnWindowDestroyed, which drops the view controller
  // while the FlutterWindow object itself is still alive.
  DestroyWindow(window.native_handle());
  EXPECT_EQ(window.view_controller(), nullptr);
  EXPECT_EQ(flutter_standin::CallCount("ViewControllerDestroy"), 1);
  EXPECT_EQ(flutter_standin::CallCount("EngineDestroy"), 0);
}

TEST_F(FlutterWindowTest, RefusedEngineMeansNoWindow) {
  // The next view-controller creation fails, so OnWindowOpened returns false before
  // RegisterAllPlugins runs, leaving RecordedRegistrars empty.
  flutter_standin::FailNextViewControllerCreate();
  vellmaris::testing::StderrCapture capture;
  FlutterWindow window(Project());
  EXPECT_FALSE(window.Open(L"test", {10, 10}, {400, 300}));
  EXPECT_NE(capture.Take().find("Failed to create view controller."),
            std::string::npos);
  EXPECT_TRUE(RecordedRegistrars().empty());
  // ShowNormal runs only from the first-frame callback, which is never set up here, so the window
  // stays hidden.
  EXPECT_FALSE(IsWindowVisible(window.native_handle()));
}

}  // namespace
