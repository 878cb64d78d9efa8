/*
 * Tests the registrar wrappers and the process-wide RegistrarDirectory against a headless engine
 * from flutter_standin. It checks that there is one wrapper per handle and a separate messenger
 * for each handle. It also checks the order in which replies, plugins and messengers go away when
 * the engine is destroyed or a registrar is released.
 */
#include "embedding/plugin_registrar.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embedding/registrar_directory.h"
#include "engine_standin/standin_testing.h"

namespace flutter {
namespace {

// Records its destruction and uses its registrar's messenger while being
// destroyed, which must still exist then.
class RecordingPlugin : public Plugin {
 public:
  RecordingPlugin(PluginRegistrar* registrar, std::vector<std::string>* log,
                  std::string name)
      : registrar_(registrar), log_(log), name_(std::move(name)) {}
  ~RecordingPlugin() override {
    // Uses the messenger while being destroyed, so the tests exercise the rule that plugins go
    // before the messenger.
    registrar_->GetMessenger()->SetChannelHandler("plugin.channel", nullptr);
    log_->push_back(name_);
  }

 private:
  PluginRegistrar* registrar_;
  std::vector<std::string>* log_;
  std::string name_;
};

class RegistrarDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    // A headless engine, so its registrars have no view.
    engine_ = flutter_standin::CreateHeadlessEngine({});
    // Reset after engine creation, so only calls made by the test body are counted.
    flutter_standin::ResetCallCounts();
  }
  void TearDown() override {
    // Tests that destroy the engine themselves set engine_ to null, so it is not destroyed a
    // second time here.
    if (engine_ != nullptr) {
      FlutterDesktopEngineDestroy(engine_);
    }
    flutter_standin::SetTranscriptSink(nullptr);
  }

  FlutterDesktopEngineRef engine_ = nullptr;
};

TEST_F(RegistrarDirectoryTest, SameHandleSameWrapperQueriedAgain) {
  FlutterDesktopPluginRegistrarRef handle =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "A");
  RegistrarDirectory& directory = RegistrarDirectory::Instance();
  PluginRegistrarWindows* first = directory.RegistrarFor(handle);
  PluginRegistrarWindows* second = directory.RegistrarFor(handle);
  EXPECT_EQ(first, second);
  // The second call built and discarded a temporary wrapper.
  EXPECT_EQ(flutter_standin::CallCount("PluginRegistrarGetMessenger"), 2);
  EXPECT_EQ(flutter_standin::CallCount("RegistrarGetTextureRegistrar"), 2);
  EXPECT_EQ(flutter_standin::CallCount("PluginRegistrarGetView"), 2);
  EXPECT_EQ(flutter_standin::CallCount("PluginRegistrarSetDestructionHandler"),
            2);
}

TEST_F(RegistrarDirectoryTest, DifferentHandlesGetTheirOwnMessengers) {
  PluginRegistrarWindows* a = RegistrarDirectory::Instance().RegistrarFor(
      FlutterDesktopEngineGetPluginRegistrar(engine_, "A"));
  PluginRegistrarWindows* b = RegistrarDirectory::Instance().RegistrarFor(
      FlutterDesktopEngineGetPluginRegistrar(engine_, "B"));
  EXPECT_NE(a, b);
  // Each wrapper builds its own messenger from its own handle.
  EXPECT_NE(a->GetMessenger(), b->GetMessenger());
  EXPECT_NE(a->GetTextureRegistrar(), nullptr);
  // A headless engine has no view.
  EXPECT_EQ(a->GetView(), nullptr);
}

TEST_F(RegistrarDirectoryTest, EngineShutdownDestroysPluginsOnceFirst) {
  std::vector<std::string> log;
  FlutterDesktopPluginRegistrarRef handle =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "A");
  PluginRegistrarWindows* registrar =
      RegistrarDirectory::Instance().RegistrarFor(handle);
  registrar->AdoptPlugin(
      std::make_unique<RecordingPlugin>(registrar, &log, "first"));
  registrar->AdoptPlugin(
      std::make_unique<RecordingPlugin>(registrar, &log, "second"));

  // Destroying the engine runs the destruction handler, which removes the wrapper from the
  // directory and destroys it, and that destroys both plugins.
  FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  ASSERT_EQ(log.size(), 2u);

  // A notification for a handle that has no wrapper changes nothing.
  RegistrarDirectory::ForgetRegistrar(handle);
  EXPECT_EQ(log.size(), 2u);
}

// Sends a message that wants a reply and never gets one before the engine
// stops; the reply must not find the plugin destroyed.
class AskingPlugin : public Plugin {
 public:
  // The reply closure captures this, so it is only meaningful while the plugin lives.
  AskingPlugin(PluginRegistrar* registrar, std::vector<std::string>* log)
      : log_(log) {
    registrar->GetMessenger()->Send("question", nullptr, 0,
                                    [this](const uint8_t*, size_t) {
                                      // name_ shows whether the plugin was still alive when the
                                      // reply ran.
                                      log_->push_back(name_ + " replied");
                                    });
  }
  ~AskingPlugin() override {
    // The name is changed before logging, so a reply arriving late would log "destroyed plugin
    // replied".
    name_ = "destroyed plugin";
    log_->push_back("destroyed");
  }

 private:
  std::vector<std::string>* log_;
  std::string name_ = "live plugin";
};

TEST_F(RegistrarDirectoryTest, RepliesOwedAtShutdownComeBeforeThePluginGoes) {
  std::vector<std::string> log;
  PluginRegistrarWindows* registrar =
      RegistrarDirectory::Instance().RegistrarFor(
          FlutterDesktopEngineGetPluginRegistrar(engine_, "A"));
  registrar->AdoptPlugin(std::make_unique<AskingPlugin>(registrar, &log));
  // Shutdown must deliver the owed reply before the directory destroys the wrapper and its plugin.
  FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  EXPECT_EQ(log,
            (std::vector<std::string>{"live plugin replied", "destroyed"}));
}

TEST_F(RegistrarDirectoryTest, PluginsLiveWhileTheRegistrarLives) {
  std::vector<std::string> log;
  PluginRegistrarWindows* registrar =
      RegistrarDirectory::Instance().RegistrarFor(
          FlutterDesktopEngineGetPluginRegistrar(engine_, "A"));
  registrar->AdoptPlugin(
      std::make_unique<RecordingPlugin>(registrar, &log, "kept"));
  EXPECT_TRUE(log.empty());
  // Destroys adopted plugins now, while the registrar and its messenger remain.
  registrar->DestroyPlugins();
  EXPECT_EQ(log, std::vector<std::string>{"kept"});
}

// The Windows wrapper destroys its plugins itself; the base registrar must
// too, before it releases its messenger.
TEST_F(RegistrarDirectoryTest, BaseRegistrarDestroysPluginsBeforeItsMessenger) {
  // Tolerates a null messenger, so the wrong order would log "no messenger" instead of touching a
  // released one.
  class MessengerUser : public Plugin {
   public:
    MessengerUser(PluginRegistrar* registrar, std::vector<std::string>* log)
        : registrar_(registrar), log_(log) {}
    ~MessengerUser() override {
      BinaryMessenger* messenger = registrar_->GetMessenger();
      if (messenger != nullptr) {
        messenger->SetChannelHandler("plugin.channel", nullptr);
      }
      log_->push_back(messenger != nullptr ? "messenger" : "no messenger");
    }

   private:
    PluginRegistrar* registrar_;
    std::vector<std::string>* log_;
  };

  std::vector<std::string> log;
  // A plain base registrar, not the Windows variant, so only the base destructor's order is
  // tested.
  auto registrar = std::make_unique<PluginRegistrar>(
      FlutterDesktopEngineGetPluginRegistrar(engine_, "A"));
  registrar->AdoptPlugin(
      std::make_unique<MessengerUser>(registrar.get(), &log));
  // The base destructor runs DestroyPlugins before resetting the messenger, so the plugin logs
  // "messenger".
  registrar.reset();
  EXPECT_EQ(log, std::vector<std::string>{"messenger"});
}

}  // namespace
}  // namespace flutter
