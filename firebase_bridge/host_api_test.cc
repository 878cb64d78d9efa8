/*
 * Drives the host API handlers end to end. A headless engine carries messages, encoded with the
 * bridge codec, to handlers installed on a real messenger, and the decoded answers are compared
 * with the expected replies. RecordingApi implements both interfaces, logs each call, and answers
 * with a set error, a thrown exception or a fixed result. The tests cover the argument checks and
 * their order, valid calls, error and exception replies, an undecodable record, channel suffixes
 * and the removal of handlers.
 */
#include "firebase_bridge/host_api.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embedding/binary_messenger_impl.h"
#include "engine_standin/standin_testing.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;
using flutter_standin::Outcome;

// Records every call and answers as told.
class RecordingApi : public FirebaseCoreHostApi, public FirebaseAppHostApi {
 public:
  void InitializeApp(
      const std::string& app_name, const CoreFirebaseOptions& request,
      std::function<void(ErrorOr<CoreInitializeResponse>)> result) override {
    // The call is recorded before any answer, so a call that then throws or fails still appears in
    // calls.
    calls.push_back("InitializeApp " + app_name + " " + request.project_id());
    // Checked before error, so when both are set the exception wins.
    if (throw_text) {
      throw std::runtime_error(*throw_text);
    }
    if (error) {
      result(*error);
      return;
    }
    result(CoreInitializeResponse(app_name, request, ValueMap{}));
  }
  void InitializeCore(std::function<void(ErrorOr<ValueList>)> result) override {
    calls.push_back("InitializeCore");
    result(ValueList{EncodableValue("first"), EncodableValue("second")});
  }
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions>)> result) override {
    calls.push_back("OptionsFromResource");
    result(CoreFirebaseOptions("k", "a", "s", "p"));
  }
  void SetAutomaticDataCollectionEnabled(const std::string& app_name,
                                         bool enabled, Result result) override {
    calls.push_back("DataCollection " + app_name + (enabled ? " on" : " off"));
    // The set error, or nullopt meaning success, is passed straight through.
    result(error);
  }
  void SetAutomaticResourceManagementEnabled(const std::string& app_name,
                                             bool enabled,
                                             Result result) override {
    calls.push_back("ResourceManagement " + app_name +
                    (enabled ? " on" : " off"));
    result(std::nullopt);
  }
  void Delete(const std::string& app_name, Result result) override {
    calls.push_back("Delete " + app_name);
    result(std::nullopt);
  }

  std::vector<std::string> calls;
  std::optional<FlutterError> error;
  std::optional<std::string> throw_text;
};

// Each test gets a fresh engine and messenger. TearDown destroys the engine before it releases the
// messenger wrapper, then clears the transcript sink that SetUp installed.
class HostApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sink that drops every transcript line while the test runs.
    flutter_standin::SetTranscriptSink([](const std::string&) {});
    engine_ = flutter_standin::CreateHeadlessEngine({});
    messenger_handle_ = FlutterDesktopEngineGetMessenger(engine_);
    messenger_ =
        std::make_unique<flutter::BinaryMessengerImpl>(messenger_handle_);
  }
  void TearDown() override {
    FlutterDesktopEngineDestroy(engine_);
    messenger_.reset();
    flutter_standin::SetTranscriptSink(nullptr);
  }

  // Installs both interfaces on the same RecordingApi, with an optional suffix on every channel
  // name.
  void Install(const std::string& suffix = "") {
    FirebaseCoreHostApi::InstallHandlers(messenger_.get(), &api_, suffix);
    FirebaseAppHostApi::InstallHandlers(messenger_.get(), &api_, suffix);
  }

  // Sends `message` on `channel` and decodes the answer.
  EncodableValue Ask(const std::string& channel,
                     const EncodableValue& message) {
    const auto bytes = BridgeCodec().Encode(message);
    const uint64_t delivery =
        flutter_standin::SendFromApplication(engine_, channel, *bytes);
    std::vector<uint8_t> answer;
    // Every message these tests send must be answered; one that is not fails the test at this
    // check.
    EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery, &answer),
              Outcome::kAnswered);
    auto decoded = BridgeCodec().Decode(answer.data(), answer.size());
    // A failed decode yields a marker string, which matches no expected reply.
    return decoded ? *decoded : EncodableValue("undecodable answer");
  }

  bool Installed(const std::string& channel) {
    return flutter_standin::ChannelCallbackOf(messenger_handle_, channel)
        .installed;
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopMessengerRef messenger_handle_ = nullptr;
  std::unique_ptr<flutter::BinaryMessengerImpl> messenger_;
  RecordingApi api_;
};

EncodableValue Options() {
  return CustomValue(CoreFirebaseOptions("k", "a", "s", "project"));
}

EncodableValue TextError(const std::string& text) { return ErrorReply(text); }

// SameValue for the plain values these replies hold.
::testing::AssertionResult SameReply(const EncodableValue& actual,
                                     const EncodableValue& expected) {
  // Two replies count as equal when their encodings are equal byte for byte.
  const auto a = BridgeCodec().Encode(actual);
  const auto e = BridgeCodec().Encode(expected);
  if (*a == *e) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "answers differ";
}

TEST_F(HostApiTest, ArgumentChecksAnswerInTheirOrder) {
  Install();
  const EncodableValue null;
  const EncodableValue five(5);
  const EncodableValue name("a");
  const EncodableValue response =
      CustomValue(CoreInitializeResponse("r", CoreFirebaseOptions(), {}));
  // Each case names the first check its message fails, in the order the handlers check: a message
  // that is not a list, a missing name, a null name, a name of the wrong kind, then the same for
  // the second argument. Both ValueList{null, null} and ValueList{null} stop at the name, so the
  // second argument is never read.
  const struct {
    const char* channel;
    EncodableValue message;
    std::string error;
  } cases[] = {
      {kInitializeAppChannel, five, "bad variant access"},
      {kInitializeAppChannel, ValueList{}, "invalid vector subscript"},
      {kInitializeAppChannel, ValueList{null, null},
       "app_name_arg unexpectedly null."},
      {kInitializeAppChannel, ValueList{null},
       "app_name_arg unexpectedly null."},
      {kInitializeAppChannel, ValueList{five, Options()}, "bad variant access"},
      {kInitializeAppChannel, ValueList{name}, "invalid vector subscript"},
      {kInitializeAppChannel, ValueList{name, null},
       "initialize_app_request_arg unexpectedly null."},
      {kInitializeAppChannel, ValueList{name, five}, "bad variant access"},
      {kInitializeAppChannel, ValueList{name, response}, "Bad any_cast"},
      {kSetAutomaticDataCollectionEnabledChannel, ValueList{name},
       "invalid vector subscript"},
      {kSetAutomaticDataCollectionEnabledChannel, ValueList{name, five},
       "bad variant access"},
      {kSetAutomaticDataCollectionEnabledChannel, ValueList{null},
       "app_name_arg unexpectedly null."},
      {kSetAutomaticResourceManagementEnabledChannel, ValueList{name, null},
       "enabled_arg unexpectedly null."},
      {kSetAutomaticResourceManagementEnabledChannel, EncodableValue("a"),
       "bad variant access"},
      {kDeleteChannel, ValueList{}, "invalid vector subscript"},
      {kDeleteChannel, ValueList{null}, "app_name_arg unexpectedly null."},
      {kDeleteChannel, ValueList{five}, "bad variant access"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameReply(Ask(c.channel, c.message), TextError(c.error)))
        << c.channel << " -> " << c.error;
  }
  // No case gets as far as the implementation.
  EXPECT_TRUE(api_.calls.empty());
}

TEST_F(HostApiTest, ValidCallsReachTheImplementation) {
  Install();
  const EncodableValue answer =
      Ask(kInitializeAppChannel, ValueList{EncodableValue("a"), Options()});
  // The answer is a one-element list holding the response as a Custom value.
  const auto& list = answer.Get<ValueList>();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]
                .Get<CustomValue>()
                .ExtractRef<CoreInitializeResponse>()
                .options()
                .project_id(),
            "project");

  // InitializeCore's own list result is wrapped once more, giving a list inside a list.
  EXPECT_TRUE(
      SameReply(Ask(kInitializeCoreChannel, EncodableValue()),
                ValueList{EncodableValue(ValueList{
                    EncodableValue("first"), EncodableValue("second")})}));
  EXPECT_EQ(Ask(kOptionsFromResourceChannel, EncodableValue())
                .Get<ValueList>()[0]
                .Get<CustomValue>()
                .ExtractRef<CoreFirebaseOptions>()
                .api_key(),
            "k");
  // All three app operations answer [null] on success.
  const ValueList success{EncodableValue()};
  EXPECT_TRUE(
      SameReply(Ask(kSetAutomaticDataCollectionEnabledChannel,
                    ValueList{EncodableValue("a"), EncodableValue(true)}),
                success));
  EXPECT_TRUE(
      SameReply(Ask(kSetAutomaticResourceManagementEnabledChannel,
                    ValueList{EncodableValue("b"), EncodableValue(false)}),
                success));
  EXPECT_TRUE(
      SameReply(Ask(kDeleteChannel, ValueList{EncodableValue("c")}), success));
  // Calls are recorded in the order they were sent, with the names and flags each handler read.
  EXPECT_EQ(api_.calls, (std::vector<std::string>{
                            "InitializeApp a project", "InitializeCore",
                            "OptionsFromResource", "DataCollection a on",
                            "ResourceManagement b off", "Delete c"}));
}

TEST_F(HostApiTest, ImplementationErrorsAndExceptionsBecomeErrorReplies) {
  Install();
  // Both kinds of result carry the same error as [code, message, details]: the record result of
  // InitializeApp and the optional error of a flag setter.
  api_.error = FlutterError("code", "message", EncodableValue(7));
  EXPECT_TRUE(SameReply(
      Ask(kInitializeAppChannel, ValueList{EncodableValue("a"), Options()}),
      ValueList{EncodableValue("code"), EncodableValue("message"),
                EncodableValue(7)}));
  EXPECT_TRUE(
      SameReply(Ask(kSetAutomaticDataCollectionEnabledChannel,
                    ValueList{EncodableValue("a"), EncodableValue(true)}),
                ValueList{EncodableValue("code"), EncodableValue("message"),
                          EncodableValue(7)}));

  // error is still set, but throw_text is checked first, so the exception's text becomes the
  // answer.
  api_.throw_text = "boom";
  EXPECT_TRUE(SameReply(
      Ask(kInitializeAppChannel, ValueList{EncodableValue("a"), Options()}),
      TextError("boom")));
}

// The message cannot be decoded, so no handler runs and the answer comes back empty.
TEST_F(HostApiTest, UndecodableRecordGetsAnEmptyAnswer) {
  Install();
  // [ "a", options holding a map ]: the record cannot be decoded.
  const std::vector<uint8_t> message = {0x0C, 0x02, 0x07, 0x01,
                                        0x61, 0x81, 0x0D, 0x00};
  const uint64_t delivery = flutter_standin::SendFromApplication(
      engine_, kInitializeAppChannel, message);
  // Starts non-empty, so an empty answer afterwards shows that OutcomeOf wrote it.
  std::vector<uint8_t> answer{1};
  EXPECT_EQ(flutter_standin::OutcomeOf(engine_, delivery, &answer),
            Outcome::kAnswered);
  EXPECT_TRUE(answer.empty());
  EXPECT_TRUE(api_.calls.empty());
}

TEST_F(HostApiTest, ChannelSuffixEndsEveryName) {
  Install("x");
  for (const char* name :
       {kInitializeAppChannel, kInitializeCoreChannel,
        kOptionsFromResourceChannel, kSetAutomaticDataCollectionEnabledChannel,
        kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel}) {
    // Only the suffixed name is installed; the plain name is not.
    EXPECT_TRUE(Installed(std::string(name) + ".x")) << name;
    EXPECT_FALSE(Installed(name)) << name;
  }
}

TEST_F(HostApiTest, NoImplementationRemovesTheHandlers) {
  Install();
  // Removing the core handlers leaves the app channels installed until their own InstallHandlers
  // call with null.
  FirebaseCoreHostApi::InstallHandlers(messenger_.get(), nullptr);
  EXPECT_FALSE(Installed(kInitializeAppChannel));
  EXPECT_FALSE(Installed(kInitializeCoreChannel));
  EXPECT_FALSE(Installed(kOptionsFromResourceChannel));
  EXPECT_TRUE(Installed(kDeleteChannel));
  FirebaseAppHostApi::InstallHandlers(messenger_.get(), nullptr);
  EXPECT_FALSE(Installed(kDeleteChannel));
}

}  // namespace
}  // namespace firebase_core_windows
