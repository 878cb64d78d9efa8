/*
 * Tests the engine project's paths and the engine and view controller wrappers against the
 * flutter_standin library. Its call counters, recorded engine properties and frame pump let each
 * test observe what actually reached the engine. Each fixture test gets its own data folder with
 * the three files the project names.
 */
#include "embedding/flutter_view_controller.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/stderr_capture.h"
#include "embedding/engine_project.h"
#include "embedding/flutter_engine.h"
#include "engine_standin/standin_testing.h"

namespace flutter {
namespace {

namespace fs = std::filesystem;
using vellmaris::testing::StderrCapture;

// Converts to the platform's path character type: wide on Windows, UTF-16 elsewhere.
Utf16String ToProjectPath(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return path.u16string();
#endif
}

// Copies element by element, so expectations can be written as u"" literals on either platform.
std::u16string U16(const Utf16String& text) {
  return std::u16string(text.begin(), text.end());
}

// A data folder as the engine expects it: assets, ICU data, application.
class ViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Discards transcript output during each test; TearDown sets the sink back to null.
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    // Named after the current test, so each test gets its own folder under the temp directory;
    // remove_all first clears anything left from an earlier run.
    data_ =
        fs::temp_directory_path() /
        ("vellmaris_embedding_" +
         std::string(
             ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    fs::create_directories(data_ / "flutter_assets");
    std::ofstream(data_ / "icudtl.dat") << "icu";
    std::ofstream(data_ / "app.so") << "# no directives\n";
    // Reset last, so counts start at zero for the test body.
    flutter_standin::ResetCallCounts();
  }
  void TearDown() override {
    fs::remove_all(data_);
    flutter_standin::SetTranscriptSink(nullptr);
  }

  // Builds a fresh project on each call; some tests call it more than once and compare the paths.
  EngineProject Project() const { return EngineProject(ToProjectPath(data_)); }

  fs::path data_;
};

TEST(EngineProjectTest, PathsArePlainConcatenations) {
  // No folder is created here; the constructor only concatenates, so a relative "data" works.
  const EngineProject project(ToProjectPath("data"));
  EXPECT_EQ(U16(project.assets_folder()), u"data\\flutter_assets");
  EXPECT_EQ(U16(project.icu_data_file()), u"data\\icudtl.dat");
  EXPECT_EQ(U16(project.aot_library_file()), u"data\\app.so");
  EXPECT_TRUE(project.entrypoint_name().empty());
  EXPECT_TRUE(project.entrypoint_arguments().empty());
  EXPECT_EQ(project.engine_option_1(), 0);
  EXPECT_EQ(project.engine_option_2(), 0);
}

TEST_F(ViewControllerTest, PropertiesRecordWithoutArguments) {
  FlutterEngine engine(Project());
  const auto properties = flutter_standin::LastEngineProperties();
  ASSERT_TRUE(properties.has_value());
  EXPECT_EQ(properties->entrypoint_argc, 0);
  // With no arguments the constructor passes a null argv rather than a pointer to an empty array.
  EXPECT_TRUE(properties->entrypoint_argv_is_null);
  // The name is an empty string, not null, because c_str() of the empty entrypoint_name_ is
  // passed.
  EXPECT_FALSE(properties->entrypoint_name_is_null);
  EXPECT_EQ(properties->entrypoint_name, "");
  EXPECT_EQ(properties->assets_path, U16(Project().assets_folder()));
}

TEST_F(ViewControllerTest, PropertiesRecordWithArgumentsInOrder) {
  EngineProject project = Project();
  // The project owns these strings while the engine constructor passes their c_str() pointers, in
  // the order given.
  project.set_entrypoint_arguments({"--flag", "two words"});
  FlutterEngine engine(project);
  const auto properties = flutter_standin::LastEngineProperties();
  ASSERT_TRUE(properties.has_value());
  EXPECT_EQ(properties->entrypoint_argc, 2);
  EXPECT_EQ(properties->entrypoint_arguments,
            (std::vector<std::string>{"--flag", "two words"}));
}

TEST_F(ViewControllerTest, DestroyingACreatedControllerDestroysItOnce) {
  {
    FlutterViewController controller(640, 480, Project());
    ASSERT_NE(controller.View(), nullptr);
    EXPECT_NE(controller.View()->GetHWND(), nullptr);
  }
  // The engine goes down with the controller, so no separate EngineDestroy call is made: the
  // wrapper gave up ownership before the controller was created.
  EXPECT_EQ(flutter_standin::CallCount("ViewControllerDestroy"), 1);
  EXPECT_EQ(flutter_standin::CallCount("EngineDestroy"), 0);
}

TEST_F(ViewControllerTest, FailedControllerReportsAndDestroysNothing) {
  // Only controller creation fails; the engine is still created and handed over first, and
  // afterward neither destroy call is made.
  flutter_standin::FailNextViewControllerCreate();
  {
    StderrCapture capture;
    FlutterViewController controller(640, 480, Project());
    // WriteWholeLine ends the text with exactly one newline.
    EXPECT_EQ(capture.Take(), "Failed to create view controller.\n");
    EXPECT_EQ(controller.View(), nullptr);
  }
  EXPECT_EQ(flutter_standin::CallCount("ViewControllerDestroy"), 0);
  EXPECT_EQ(flutter_standin::CallCount("EngineDestroy"), 0);
}

TEST_F(ViewControllerTest, MissingDataMeansNoEngineAndNoRegistrars) {
  // Without the application file, engine creation yields null, so controller creation fails and
  // GetPluginRegistrar takes its null-engine branch.
  fs::remove(data_ / "app.so");
  StderrCapture capture;
  FlutterViewController controller(640, 480, Project());
  EXPECT_EQ(controller.View(), nullptr);
  EXPECT_EQ(controller.Engine()->GetPluginRegistrar("Plugin"), nullptr);
  // Both messages are looked for anywhere in the captured text; their order is not checked.
  const std::string errors = capture.Take();
  EXPECT_NE(errors.find("Failed to create view controller.\n"),
            std::string::npos);
  EXPECT_NE(errors.find("Cannot get plugin registrar on an engine that isn't "
                        "running; call Run first.\n"),
            std::string::npos);
}

TEST_F(ViewControllerTest, NextFrameCallbackRunsOnce) {
  FlutterViewController controller(640, 480, Project());
  // The engine handle is reached through a registrar, because the controller does not expose it.
  FlutterDesktopEngineRef engine = flutter_standin::EngineOfRegistrar(
      controller.Engine()->GetPluginRegistrar("Probe"));
  ASSERT_NE(engine, nullptr);
  int frames_seen = 0;
  controller.Engine()->SetNextFrameCallback([&] { ++frames_seen; });
  // ForceRedraw only asks for a frame; frames run when RunPendingFrames pumps them, so the count
  // is still 0 here.
  controller.ForceRedraw();
  EXPECT_EQ(frames_seen, 0) << "ran before any frame";
  flutter_standin::RunPendingFrames(engine);
  EXPECT_EQ(frames_seen, 1);
  // The callback was moved out and cleared when it ran, so the second frame finds nothing to call
  // and the count stays 1.
  controller.ForceRedraw();
  flutter_standin::RunPendingFrames(engine);
  EXPECT_EQ(frames_seen, 1);
}

// The view shows nothing of the application before its first frame, which
// paints every transcript line so far; only later lines ask for a repaint
// each.
TEST_F(ViewControllerTest, NoRepaintBeforeTheFirstFrame) {
  FlutterViewController controller(640, 480, Project());
  FlutterDesktopEngineRef engine = flutter_standin::EngineOfRegistrar(
      controller.Engine()->GetPluginRegistrar("Early"));
  ASSERT_NE(engine, nullptr);
  // Lookups before the first frame ask for no repaint, so the count is still 0 after two of them.
  controller.Engine()->GetPluginRegistrar("Another");
  EXPECT_EQ(flutter_standin::RepaintsRequested(engine), 0);
  controller.ForceRedraw();
  flutter_standin::RunPendingFrames(engine);
  ASSERT_EQ(flutter_standin::FramesDrawn(engine), 1);
  EXPECT_EQ(flutter_standin::RepaintsRequested(engine), 1);
  // After the first frame each lookup asks for one repaint of its own, taking the count from 1 to
  // 2.
  controller.Engine()->GetPluginRegistrar("Late");
  EXPECT_EQ(flutter_standin::RepaintsRequested(engine), 2);
}

TEST_F(ViewControllerTest, TopLevelMessagesHandledOnlyWhenTheEngineSaysSo) {
  FlutterViewController controller(640, 480, Project());
  ASSERT_NE(controller.View(), nullptr);
  FlutterDesktopEngineRef engine = flutter_standin::EngineOfRegistrar(
      controller.Engine()->GetPluginRegistrar("Probe"));
  // WM_NULL is never the engine's; WM_USER + 7 is made the engine's, with a
  // result of its own that must come back unchanged.
  constexpr UINT kClaimed = 0x0400 + 7;
  // A nonzero result shows the value comes from the engine and not from the 0 the wrapper starts
  // with.
  constexpr LRESULT kEngineResult = -0x12345;
  flutter_standin::HandleTopLevelMessageWith(engine, kClaimed, kEngineResult);
  // An unhandled message gives an empty optional, which converts to false.
  EXPECT_FALSE(controller.HandleTopLevelWindowProc(nullptr, 0x0000, 0, 0));
  const std::optional<LRESULT> handled =
      controller.HandleTopLevelWindowProc(nullptr, kClaimed, 0, 0);
  ASSERT_TRUE(handled.has_value());
  EXPECT_EQ(*handled, kEngineResult);
}

TEST_F(ViewControllerTest, FontReloadReachesTheEngine) {
  FlutterViewController controller(640, 480, Project());
  controller.Engine()->ReloadSystemFonts();
  // Exactly one call reached the library, counted under EngineReloadSystemFonts.
  EXPECT_EQ(flutter_standin::CallCount("EngineReloadSystemFonts"), 1);
}

}  // namespace
}  // namespace flutter
