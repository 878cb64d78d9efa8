// The one way into <windows.h>: the API level and the lean/NOMINMAX switches
// are fixed here (and as compile definitions) before the first include.
#pragma once

#ifndef _WIN32
#error "Windows only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WINVER
#define WINVER 0x0A00
#endif

#include <windows.h>
