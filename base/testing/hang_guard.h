// Test support: runs work that a fault could make take hours, and ends the
// test at once when it does not finish in time, instead of letting it hold
// the whole test run until the runner's own timeout.
#pragma once

#include <chrono>
#include <functional>

namespace vellmaris::testing {

// Runs `work` on another thread and waits for it. When it has not finished
// after `limit`, writes one line naming `what` to standard error and ends the
// process with exit code 1: a thread that is stuck cannot be stopped. Give
// `limit` a margin of orders of magnitude: this catches hangs, not slowness.
void RunOrFailAfter(std::chrono::seconds limit, const char* what,
                    const std::function<void()>& work);

}  // namespace vellmaris::testing
