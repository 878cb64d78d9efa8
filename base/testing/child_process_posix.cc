/*
 * Spawns this program through posix_spawn with its own path as argv[0] and reaps it with waitpid;
 * failing to find the path or to spawn leaves started() false.
 */
#include "base/testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include <sys/wait.h>

#include "base/program_path.h"

extern char** environ;

namespace vellmaris::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  firebase::NativePath program;
  if (!firebase::platform::ProgramPath(&program).ok()) {
    return;
  }
  // A copy, because argv needs writable char pointers; texts is not changed afterwards, so those
  // pointers stay valid.
  std::vector<std::string> texts = arguments;
  texts.insert(texts.begin(), program);
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(),
                  environ) == 0) {
    handle_ = pid;
  }
}

void ChildProcess::Kill() {
  if (started()) {
    kill(static_cast<pid_t>(handle_), SIGKILL);
  }
}

int ChildProcess::Wait() {
  if (!started()) {
    return -1;
  }
  int status = 0;
  pid_t result;
  do {
    result = waitpid(static_cast<pid_t>(handle_), &status, 0);
  } while (result < 0 && errno == EINTR);
  // Cleared even when waitpid fails, so a second Wait returns -1; a child ended by a signal, as
  // after Kill, also gives -1.
  handle_ = kNone;
  return result > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vellmaris::testing
