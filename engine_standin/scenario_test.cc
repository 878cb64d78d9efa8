/*
 * Tests the scenario parser and ScenarioRunner, first against FakeApplication, whose outcome
 * depends only on the channel name, then end to end on a headless engine through
 * PlayWithTestHandlers. The engine tests compare both the full transcript lines and the shorter
 * window lines. They cover payloads left out of the window, readable lines added under the
 * readable option, the window keeping only the newest lines, and long lines cut before a whole
 * character.
 */
#include "engine_standin/scenario.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "embedding/binary_messenger_impl.h"
#include "engine_standin/readable_transcript.h"
#include "engine_standin/scenario_runner.h"
#include "engine_standin/standin_testing.h"

namespace flutter_standin {
namespace {

TEST(ScenarioTest, ParsesEveryDirective) {
  std::ostringstream errors;
  const Scenario scenario = ParseScenario(
      "# comment\n"
      "\n"
      "send a.b 0c01Ff\r\n"
      "  send c -\n"
      "send d \"\"\n"
      "sleep 250\n"
      "close\n",
      errors);
  EXPECT_EQ(errors.str(), "");
  ASSERT_EQ(scenario.size(), 5u);
  EXPECT_EQ(scenario[0].kind, Directive::Kind::kSend);
  EXPECT_EQ(scenario[0].line, 3);
  EXPECT_EQ(scenario[0].channel, "a.b");
  EXPECT_EQ(scenario[0].message, (std::vector<uint8_t>{0x0C, 0x01, 0xFF}));
  EXPECT_FALSE(scenario[1].message.has_value());
  ASSERT_TRUE(scenario[2].message.has_value());
  EXPECT_TRUE(scenario[2].message->empty());
  EXPECT_EQ(scenario[3].kind, Directive::Kind::kSleep);
  EXPECT_EQ(scenario[3].sleep_ms, 250u);
  EXPECT_EQ(scenario[4].kind, Directive::Kind::kClose);
}

TEST(ScenarioTest, MalformedDirectivesAreReportedWithLineAndSkipped) {
  // Each line fails a different check: a missing or extra token, an odd number of hex digits, a
  // sign, a fraction, a value past the uint32_t range, an unknown word or an unknown crash kind.
  const char* const malformed[] = {
      "send only-channel",
      "send c 0G",
      "send c ABC",
      "send c 00 extra",
      "sleep",
      "sleep -5",
      "sleep 1.5",
      "sleep 99999999999",
      "close now",
      "jump 3",
      "crash",
      "crash segfault",
      "crash abort now",
  };
  for (const char* line : malformed) {
    std::ostringstream errors;
    const Scenario scenario =
        ParseScenario(std::string("send ok 00\n") + line + "\nclose\n", errors);
    EXPECT_EQ(scenario.size(), 2u) << line;
    EXPECT_EQ(errors.str(), std::string("scenario line 2: malformed directive "
                                        "skipped: ") +
                                line + "\n");
  }
}

TEST(ScenarioTest, ParsesEveryCrashKind) {
  const std::pair<const char*, CrashKind> kinds[] = {
      {"access-violation", CrashKind::kAccessViolation},
      {"illegal-instruction", CrashKind::kIllegalInstruction},
      {"divide-by-zero", CrashKind::kDivideByZero},
      {"stack-overflow", CrashKind::kStackOverflow},
      {"abort", CrashKind::kAbort},
      {"terminate", CrashKind::kTerminate},
      {"invalid-parameter", CrashKind::kInvalidParameter},
      {"pure-virtual", CrashKind::kPureVirtual},
  };
  // Each kind name is parsed alone on a line, and no error is expected.
  for (const auto& [name, kind] : kinds) {
    std::ostringstream errors;
    const Scenario scenario =
        ParseScenario(std::string("crash ") + name + "\n", errors);
    EXPECT_EQ(errors.str(), "") << name;
    ASSERT_EQ(scenario.size(), 1u) << name;
    EXPECT_EQ(scenario[0].kind, Directive::Kind::kCrash) << name;
    EXPECT_EQ(scenario[0].crash, kind) << name;
  }
}

TEST(ScenarioTest, NotationSendsTheSameBytesAsHex) {
  std::ostringstream errors;
  const Scenario scenario = ParseScenario(
      "send a 0C03070161010307000000\n"
      "send a =   [\"a\", true,7]  \n"
      "send b 810C0207016B00\n"
      "send b = #129 [\"k\", null]\n"
      // A value that reads as hex digits is still notation after the mark.
      "send c = 12\n"
      "send c 0C\n",
      errors);
  EXPECT_EQ(errors.str(), "");
  ASSERT_EQ(scenario.size(), 6u);
  // Compares entry 0 with 1 and entry 2 with 3: each hex line and the notation line after it must
  // give the same channel and bytes, whatever spacing the notation uses.
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(scenario[i + 1].channel, scenario[i].channel);
    EXPECT_EQ(scenario[i + 1].message, scenario[i].message) << i;
  }
  // After the mark, "12" is read in the notation and yields these five bytes, while the plain line
  // after it shows that hex still gives a single byte.
  EXPECT_EQ(scenario[4].message,
            (std::vector<uint8_t>{0x03, 0x0C, 0x00, 0x00, 0x00}));
  EXPECT_EQ(scenario[5].message, (std::vector<uint8_t>{0x0C}));
}

TEST(ScenarioTest, MalformedNotationIsReportedWithItsColumn) {
  const struct {
    const char* line;
    const char* report;
  } cases[] = {
      {"send c = [1, 2", "column 15: unterminated list or map"},
      {"send c =", "column 9: a value is missing"},
      {"send c = \"a\\q\"", "column 12: unknown escape"},
      {"send c = 1 2", "column 12: unexpected text after the value"},
  };
  // Columns are 1-based and counted over the whole line. In "send c = [1, 2" the value starts at
  // offset 8 and the error is at its end, position 6, which gives column 15.
  for (const auto& c : cases) {
    std::ostringstream errors;
    const Scenario scenario = ParseScenario(
        std::string("send ok 00\n") + c.line + "\nclose\n", errors);
    EXPECT_EQ(scenario.size(), 2u) << c.line;
    EXPECT_EQ(errors.str(), std::string("scenario line 2: ") + c.report +
                                "; directive skipped\n");
  }
}

// The application side scripted per channel.
class FakeApplication : public ScenarioApplication {
 public:
  // Delivery tokens are 1-based positions in `sent`, which CheckOutcome turns back into the
  // channel name.
  uint64_t Send(const std::string& channel,
                const std::optional<std::vector<uint8_t>>& message) override {
    sent.push_back(channel);
    return sent.size();
  }
  Outcome CheckOutcome(uint64_t delivery,
                       std::vector<uint8_t>* answer) override {
    const std::string& channel = sent[delivery - 1];
    if (channel == "answered") {
      *answer = {0x0C, 0x01, 0x00};
      return Outcome::kAnswered;
    }
    // Answered with nothing written to `answer`, which the runner writes as "-".
    if (channel == "empty") {
      return Outcome::kAnswered;
    }
    if (channel == "dropped") {
      return Outcome::kDropped;
    }
    if (channel == "unhandled") {
      return Outcome::kUnhandled;
    }
    // Any other channel, such as "held", waits forever, so only the runner's deadline ends it.
    return Outcome::kWaiting;
  }
  void RequestClose() override { ++close_requests; }

  std::vector<std::string> sent;
  int close_requests = 0;
};

TEST(ScenarioRunnerTest, WritesOneOutcomePerSend) {
  std::ostringstream ignored;
  FakeApplication application;
  std::vector<std::string> transcript;
  ScenarioRunner runner(
      ParseScenario("send answered 00\nsend empty 00\nsend dropped 00\n"
                    "send unhandled 00\nsend held 00\nsend answered 00\n",
                    ignored),
      &application,
      [&](const std::string& line) { transcript.push_back(line); },
      /*close_when_done=*/true);

  auto now = ScenarioRunner::Clock::now();
  // One call settles the four channels that answer at once, then stops on "held" and returns a
  // poll wait; the sixth send has not been made.
  auto wait = runner.Advance(now);
  // Stopped at the held responder: nothing after it has been sent.
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(application.sent.size(), 5u);
  // Five seconds later it is pending and the scenario goes on.
  now += ScenarioRunner::kPendingAfter;
  EXPECT_FALSE(runner.Advance(now).has_value());
  EXPECT_TRUE(runner.finished());
  EXPECT_EQ(transcript, (std::vector<std::string>{
                            "reply answered 0C0100", "reply empty -",
                            "noreply dropped", "unhandled unhandled",
                            "pending held", "reply answered 0C0100"}));
  // close_when_done makes one close request when the directives run out.
  EXPECT_EQ(application.close_requests, 1);
}

TEST(ScenarioRunnerTest, SleepsAndClosesEarly) {
  std::ostringstream ignored;
  FakeApplication application;
  std::vector<std::string> transcript;
  ScenarioRunner runner(
      ParseScenario("sleep 100\nsend dropped 00\nclose\nsend answered 00\n",
                    ignored),
      &application,
      [&](const std::string& line) { transcript.push_back(line); },
      /*close_when_done=*/false);
  const auto start = ScenarioRunner::Clock::now();
  // The leading sleep is the first wait, exactly 100 ms from `start`.
  const auto wait = runner.Advance(start);
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(*wait, std::chrono::milliseconds(100));
  EXPECT_TRUE(application.sent.empty());
  // At the end of the sleep the send runs and its dropped outcome is known at once. Close then
  // finishes the run before the last send.
  EXPECT_FALSE(runner.Advance(start + std::chrono::milliseconds(100)));
  EXPECT_EQ(transcript, std::vector<std::string>{"noreply dropped"});
  // close_when_done is false, so the one close request comes from the close directive.
  EXPECT_EQ(application.close_requests, 1);
  EXPECT_EQ(application.sent.size(), 1u);
}

// Plays `scenario` on a headless engine with an "echo" channel that answers
// with what it got and a "drop" channel that never answers. Returns what
// went to the transcript; `window` receives what the view would show.
std::vector<std::string> PlayWithTestHandlers(
    std::vector<std::string> arguments, const std::string& scenario,
    std::vector<std::string>* window = nullptr) {
  // The sink is process-wide, so it is set before the engine is created and cleared only after the
  // engine is destroyed.
  std::vector<std::string> transcript;
  SetTranscriptSink(
      [&transcript](const std::string& line) { transcript.push_back(line); });
  FlutterDesktopEngineRef engine = CreateHeadlessEngine(std::move(arguments));
  {
    // The block ends the messenger before the window lines are read and the engine is destroyed.
    flutter::BinaryMessengerImpl messenger(
        FlutterDesktopPluginRegistrarGetMessenger(
            FlutterDesktopEngineGetPluginRegistrar(engine, "TestPlugin")));
    messenger.SetChannelHandler(
        "echo",
        [](const uint8_t* bytes, size_t count,
           const flutter::ReplyCallback& reply) { reply(bytes, count); });
    // drop never calls its reply callback, which the transcript shows as noreply.
    messenger.SetChannelHandler(
        "drop", [](const uint8_t*, size_t, const flutter::ReplyCallback&) {});
    std::ostringstream ignored;
    RunScenarioHeadless(engine, ParseScenario(scenario, ignored));
  }
  if (window != nullptr) {
    *window = WindowLines(engine);
  }
  FlutterDesktopEngineDestroy(engine);
  SetTranscriptSink(nullptr);
  return transcript;
}

TEST(ScenarioRunnerTest, HeadlessEngineWithATestHandler) {
  // Argument lines come first, with an empty argument written as "-", then the registrar the test
  // fetched. A null message echoes as "reply echo -", a channel with no handler is unhandled, and
  // close adds no line.
  EXPECT_EQ(PlayWithTestHandlers({"--scenario=x", "", "\xC3\xBC"},
                                 "send echo 0C0100\nsend echo -\n"
                                 "send drop 00\nsend nobody 00\nclose\n"),
            (std::vector<std::string>{
                "arg 0 2D2D7363656E6172696F3D78", "arg 1 -", "arg 2 C3BC",
                "registrar TestPlugin", "reply echo 0C0100", "reply echo -",
                "noreply drop", "unhandled nobody"}));
}

TEST(ScenarioRunnerTest, TheReadableOptionAddsLinesAndCutsThemInTheWindow) {
  std::vector<std::string> window;
  const std::vector<std::string> written =
      PlayWithTestHandlers({kReadableTranscriptArgument},
                           "send echo = [\"abcdefghijklmnopqrstuvwxyz\"]\n"
                           "send echo 0C\nsend drop 00\n",
                           &window);
  // Each line goes out together with its readable line.
  EXPECT_EQ(
      written,
      (std::vector<std::string>{
          std::string("arg 0 2D2D7265616461626C652D7472616E736372697074\n") +
              "  \"--readable-transcript\"",
          "registrar TestPlugin",
          std::string(
              "reply echo 0C01071A6162636465666768696A6B6C6D6E6F70717273747576"
              "7778797A\n") +
              "  [\"abcdefghijklmnopqrstuvwxyz\"]",
          std::string("reply echo 0C\n") +
              "  hex 0C (truncated: a length at byte 1 needs 1 byte, 0 left)",
          "noreply drop"}));
  // The window splits each pair into two lines and shows each transcript line without its payload.
  // It also shortens the long string inside the readable line, ending it with the marker bytes
  // before the closing quote.
  EXPECT_EQ(window,
            (std::vector<std::string>{
                "arg 0", "  \"--readable-transcript\"", "registrar TestPlugin",
                "reply echo", "  [\"abcdefghijklmnopqrstuvwx\xE2\x80\xA6\"]",
                "reply echo",
                "  hex 0C (truncated: a length at byte 1 needs 1 byte, 0 left)",
                "noreply drop"}));
}

// The window keeps the newest lines of a long run, however long it runs,
// and the start of a line too long to show; the transcript stays whole.
TEST(ScenarioRunnerTest, TheWindowKeepsTheNewestLinesOfALongRun) {
  // 5000 short echoes after one long one push the window far past its size.
  constexpr int kSends = 5000;
  // "07" plus 1200 hex digits makes a 601-byte message, so its reply line of 1213 characters is
  // longer than the 512 bytes the window shows.
  const std::string long_message = "07" + std::string(size_t{2} * 600, 'A');
  std::string scenario = "send echo " + long_message + "\n";
  for (int send = 0; send < kSends; ++send) {
    // The high and low bytes of `send` make every echoed line unique, which the order check below
    // relies on.
    const uint8_t bytes[] = {static_cast<uint8_t>(send >> 8),
                             static_cast<uint8_t>(send)};
    scenario += "send echo " + vellmaris::ToHex(bytes, sizeof(bytes)) + "\n";
  }
  std::vector<std::string> window;
  const std::vector<std::string> written =
      PlayWithTestHandlers({}, scenario, &window);
  // One registrar line, one reply for the long send, and one reply per short send.
  ASSERT_EQ(written.size(), 2u + kSends);
  EXPECT_EQ(written[1], "reply echo " + long_message);
  EXPECT_LE(window.size(), 2000u);
  EXPECT_GE(window.size(), 1000u);
  // Each line differs: the window is the transcript's last lines, in order.
  EXPECT_TRUE(std::equal(window.begin(), window.end(),
                         written.end() - static_cast<std::ptrdiff_t>(std::min(
                                             window.size(), written.size()))));
  const std::vector<std::string> short_run =
      PlayWithTestHandlers({}, "send echo " + long_message + "\n", &window);
  // A single long send leaves the registrar line and the reply line, cut to its first 512 bytes
  // plus the marker.
  ASSERT_EQ(window.size(), 2u);
  EXPECT_EQ(window[1], short_run[1].substr(0, 512) + "\xE2\x80\xA6");
}

// A line is cut before a whole character, never inside one: here a
// character of two, three and four bytes each straddles the 512th byte of
// its line ("unhandled " and the channel's name).
TEST(ScenarioRunnerTest, TheWindowCutsLongLinesBeforeAWholeCharacter) {
  const struct {
    size_t before;  // bytes of the line before the character
    std::string character;
  } cases[] = {
      {511, "\xC3\xA9"},
      {510, "\xE2\x82\xAC"},
      {509, "\xF0\x9F\x98\x80"},
  };
  const std::string unhandled = "unhandled ";
  for (const auto& c : cases) {
    // Pads with 'c' so that "unhandled " and the channel put the character at byte `before`. With
    // 511, 501 'c's place the two-byte character at bytes 511 and 512, so the window keeps 511
    // bytes.
    const std::string channel =
        std::string(c.before - unhandled.size(), 'c') + c.character + "tail";
    std::vector<std::string> window;
    PlayWithTestHandlers({}, "send " + channel + " 00\n", &window);
    ASSERT_EQ(window.size(), 2u) << c.before;
    EXPECT_EQ(window[1],
              (unhandled + channel).substr(0, c.before) + "\xE2\x80\xA6")
        << c.before;
  }
}

}  // namespace
}  // namespace flutter_standin
