// The bundle start-up rows: process creation to the first frame on screen,
// and the private memory at that frame, for the host and for a bare Win32
// window measured the same way. Only the Windows build can measure them.
#pragma once

#include <cstdint>

namespace vellmaris_bench {

enum class StartupTarget { kBundle, kBareWindow };

bool StartupMeasurable();

// Milliseconds from CreateProcess to the program's "window" line on its
// standard output (written when its window is first shown with content);
// 0 when the program could not be started or never showed its window.
// Waits for the program to end before returning; one still running after a
// minute is ended.
double LaunchToFirstFrame(StartupTarget target);

// The program's private bytes (under Wine: its resident anonymous memory)
// when its "window" line arrives; the program is kept open until then and
// closed through its window afterwards (and ended if it still runs a minute
// after its start). 0 when the program could not be started, never showed
// its window or could not be measured.
uint64_t PrivateBytesAtFirstFrame(StartupTarget target);

}  // namespace vellmaris_bench
