/*
 * Opens a console and points stdout and stderr at it, then resyncs the C++ and engine streams so
 * that later output also appears there.
 */
#include "shell/console.h"

#include "base/win32.h"

#include <io.h>

#include <cstdio>
#include <iostream>

#include "embedding/engine_c_api.h"

void OpenDebugConsole() {
  // Fails, and nothing is rerouted, when the process already has a console.
  if (!AllocConsole()) {
    return;
  }
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
    // Errors go where output goes.
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio(true);
  FlutterDesktopResyncOutputStreams();
}
