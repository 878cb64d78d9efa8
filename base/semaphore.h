// A counting semaphore (maximum count 2147483647). One that cannot be made
// (a negative initial count) ends the process with an assertion.
#pragma once

#include <cstdint>
#include <memory>

namespace firebase {

class Semaphore {
 public:
  explicit Semaphore(int32_t initial_count);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one count.
  void Post();
  // Takes one count, waiting without time limit.
  void Wait();
  // True when a count was taken within `milliseconds`.
  bool TimedWait(int32_t milliseconds);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace firebase
