// The bundle start-up row: process creation to the first frame on screen,
// for the host and for a bare Win32 window measured the same way. Only the
// Windows build can measure it.
#pragma once

namespace vellmaris_bench {

enum class StartupTarget { kBundle, kBareWindow };

bool StartupMeasurable();

// Milliseconds from CreateProcess to the program's "window" line on its
// standard output (written when its window is first shown with content);
// 0 when the program could not be started or never showed its window.
// Waits for the program to end before returning.
double LaunchToFirstFrame(StartupTarget target);

}  // namespace vellmaris_bench
