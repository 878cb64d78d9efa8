// Ending the process while other threads may still be inside a call.
#pragma once

namespace vellmaris {

// Flushes standard output and standard error, then ends the process with
// `exit_code` at once: every thread stops where it is and nothing of the
// runtime's teardown runs (no atexit handlers, no static destructors, no
// library detach), so no lock that a stopped thread held is waited for.
// Flushing takes each stream's lock: a thread that holds one finishes its
// write first.
[[noreturn]] void EndProcessNow(int exit_code);

}  // namespace vellmaris
