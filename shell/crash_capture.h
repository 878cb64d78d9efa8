// Crash capture for the whole process. A crash (an unhandled structured
// exception such as an access violation or a stack overflow, abort(), a C++
// exception nothing catches, the C runtime's invalid-parameter and
// pure-virtual-call reports) leaves a minidump and a short text report in
// the product's per-user "Crashes" folder, and the process then ends with
// the exit code the crash would have given without capture.
#pragma once

namespace vellmaris {

// Call first in wWinMain, before any engine or plugin code runs. The folder
// is resolved now and created only when a crash happens. Returns false when
// the capture could not be installed; the process then runs without it.
bool InstallCrashCapture();

// Logs "WARNING: The previous run ended in a crash: <report path>" once for
// every crash not mentioned before, oldest first.
void MentionPreviousCrashes();

}  // namespace vellmaris
