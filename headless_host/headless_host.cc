// headless_host --scenario=<file> [arguments...]
//
// Plays a scenario against the engine stand-in with only the core bridge
// registered (through its exported registration entry) and prints the
// transcript. It runs in the current working directory, so a desktop
// configuration file there is found, and writes heartbeats where the platform
// layer puts them; at the end, as the windowed host does, it gives the
// heartbeat passes in flight a moment to finish and then ends without
// waiting for them. Every argument goes to the "application" as an entrypoint
// argument, as the windowed host does; --readable-transcript among them adds
// the readable form of each "arg" and "reply" line
// (engine_standin/notation.md).
//
// Exit code 0; 2 for a usage error; 1 for a scenario file that cannot be read.
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/process_exit.h"
#include "base/whole_line.h"
#include "embedding/engine_c_api.h"
#include "engine_standin/scenario.h"
#include "engine_standin/standin_testing.h"
#include "firebase_app/app.h"
#include "firebase_bridge/entry_points.h"

#ifdef _WIN32
#include "base/command_line.h"
#endif

namespace {

constexpr char kScenarioFlag[] = "--scenario=";
constexpr char kBridgePluginName[] = "FirebaseCorePluginCApi";

std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  // argv is in the ANSI code page; the wide command line is not.
  return CollectCommandLineArguments();
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

std::optional<std::string> ScenarioPath(
    const std::vector<std::string>& arguments) {
  std::optional<std::string> path;
  for (const std::string& argument : arguments) {
    if (argument.rfind(kScenarioFlag, 0) == 0) {
      if (path) {
        return std::nullopt;  // twice is a usage error
      }
      path = argument.substr(sizeof(kScenarioFlag) - 1);
    }
  }
  if (path && path->empty()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Arguments(argc, argv);
  const std::optional<std::string> scenario_path = ScenarioPath(arguments);
  if (!scenario_path) {
    vellmaris::WriteWholeLine(
        stderr, "usage: headless_host --scenario=<file> [arguments...]");
    return 2;
  }
  const std::optional<std::string> text =
      flutter_standin::ReadScenarioFile(*scenario_path);
  if (!text) {
    vellmaris::WriteWholeLine(
        stderr, "headless_host: cannot read the scenario " + *scenario_path);
    return 1;
  }
  std::ostringstream errors;
  flutter_standin::Scenario scenario =
      flutter_standin::ParseScenario(*text, errors);
  vellmaris::WriteWholeLines(stderr, errors.str());

  FlutterDesktopEngineRef engine =
      flutter_standin::CreateHeadlessEngine(arguments);
  FirebaseCorePluginCApiRegisterWithRegistrar(
      FlutterDesktopEngineGetPluginRegistrar(engine, kBridgePluginName));
  flutter_standin::RunScenarioHeadless(engine, std::move(scenario));
  FlutterDesktopEngineDestroy(engine);

  // The end, as the windowed host's: heartbeat passes in flight get a
  // moment to finish.
  if (!firebase::StopHeartbeatWorkers(firebase::kHeartbeatStopBudget)) {
    vellmaris::EndProcessNow(0);
  }
  return 0;
}
