// Ending the process while other threads may still be inside a call.
#pragma once

namespace vellmaris {

// Ends the process with `exit_code` at once: every thread stops where it is
// and nothing of the runtime's teardown runs (no atexit handlers, no static
// destructors, no library detach), so no lock that a stopped thread held is
// waited for. Takes no lock itself, not even a stream's: output still in a
// stream's buffer is lost (lines written with WriteWholeLine are flushed as
// they are written). Under Wine even a stream's first lock allocates from
// the process heap, which a stopped thread may hold.
[[noreturn]] void EndProcessNow(int exit_code);

}  // namespace vellmaris
