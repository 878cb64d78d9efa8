// Window-system types of the engine interface: Windows' own on Windows, small
// portable stand-ins elsewhere so that the native build compiles the same
// declarations.
#pragma once

#ifdef _WIN32
#include "base/win32.h"
#else
#include <cstdint>

struct HWND__;  // NOLINT(bugprone-reserved-identifier): <windows.h>'s name
using HWND = HWND__*;
struct HMONITOR__;  // NOLINT(bugprone-reserved-identifier): <windows.h>'s name
using HMONITOR = HMONITOR__*;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
#endif
