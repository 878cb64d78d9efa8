// Crash capture for the whole process, out of process. A crash (an
// unhandled structured exception such as an access violation or a stack
// overflow, abort(), a C++ exception nothing catches, the C runtime's
// invalid-parameter and pure-virtual-call reports) on any thread is handed
// to vellmaris_crash_handler.exe beside the executable, which writes a
// minidump and a report into the per-user "Crashes" folder and ends the
// process with the exit code the crash would have given without capture.
// The handler also reports the main thread or the process ending without a
// crash signal and without a normal end.
#pragma once

namespace vellmaris {

// Call first in wWinMain. Installs the hooks at once; the handler starts at
// StartCrashHandler, or at a crash or the main thread's end before it (a
// crash then waits for the start, which needs the process heap). A
// handler that cannot start, or that ends, costs one logged line, and
// crashes then end the process with their exit code and nothing written. A
// normal end (wWinMain returning, exit()) is marked as such; ending the
// process any other way is reported as a crash. Returns false when the
// hooks could not be installed.
bool InstallCrashCapture();

// Starts the handler, on a thread of its own: call once the first frame is
// on screen, so that its start does not delay that frame.
void StartCrashHandler();

// Logs "WARNING: The previous run ended in a crash: <report path>" once for
// every crash not mentioned before, oldest first.
void MentionPreviousCrashes();

}  // namespace vellmaris
