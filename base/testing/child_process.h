// Test support: a child process running this same program with other
// arguments, for the stress drivers and tests that need a second process. One
// owner; a child still running when its object goes away is killed and waited
// for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellmaris::testing {

class ChildProcess {
 public:
  // Starts this program with `arguments`; check started().
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess& operator=(ChildProcess&&) = delete;

  bool started() const { return handle_ != kNone; }
  // Ends it at once, as a crash or a power cut would.
  void Kill();
  // Waits for it to end; its exit code, or -1 when it was killed.
  int Wait();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // a pid or a process handle
};

}  // namespace vellmaris::testing
