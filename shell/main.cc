#include "base/win32.h"

#include <objbase.h>

#include "base/command_line.h"
#include "base/process_exit.h"
#include "embedding/engine_project.h"
#include "firebase_app/app.h"
#include "shell/console.h"
#include "shell/crash_capture.h"
#include "shell/flutter_window.h"

// The arguments are read in UTF-8 by CollectCommandLineArguments.
int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // First: the engine and plugin libraries, load-time imports, have run
  // their initialisers already, but nothing else has.
  vellmaris::InstallCrashCapture();
  // Attached to a parent's console, the streams are left as they are.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    OpenDebugConsole();
  }
  vellmaris::MentionPreviousCrashes();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // Relative: the engine resolves the folder, not the working directory.
  flutter::EngineProject project(L"data");
  project.set_entrypoint_arguments(CollectCommandLineArguments());

  FlutterWindow window(project);
  window.SetFirstFrameCallback(vellmaris::StartCrashHandler);
  if (!window.Open(L"vellmaris", WindowPoint{10, 10}, WindowSize{1280, 720})) {
    return 1;
  }
  window.SetQuitWhenClosed(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The end: heartbeat workers stop before the runtime's teardown, which
  // would end one wherever it is and then wait for the locks it held.
  if (!firebase::StopHeartbeatWorkers(firebase::kHeartbeatStopBudget)) {
    vellmaris::EndProcessNow(0);
  }
  CoUninitialize();
  return 0;
}
