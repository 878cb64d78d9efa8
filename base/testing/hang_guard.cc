/*
 * Runs the work on a worker thread and waits on a condition variable, for at most the limit, for
 * the worker to mark itself finished.
 */
#include "base/testing/hang_guard.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vellmaris::testing {

void RunOrFailAfter(std::chrono::seconds limit, const char* what,
                    const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    finished_changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  if (!finished_changed.wait_for(lock, limit, [&] { return finished; })) {
    const std::string line = std::string("hang: ") + what +
                             " did not finish within " +
                             std::to_string(limit.count()) + " s\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // _Exit skips destructors: the worker is still joinable and still uses these locals, so an
    // ordinary return would end in std::terminate.
    std::_Exit(1);
  }
  lock.unlock();
  worker.join();
}

}  // namespace vellmaris::testing
