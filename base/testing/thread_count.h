// Test support: how many threads the process has now, as the operating
// system counts them.
#pragma once

namespace vellmaris::testing {

// -1 when the system cannot say.
int ProcessThreadCount();

}  // namespace vellmaris::testing
