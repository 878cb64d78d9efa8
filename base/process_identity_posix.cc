#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/internal/process_state.h"
#include "base/scoped_handle.h"

namespace firebase::platform {
namespace {

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  return hash;
}

// The first line of a small system file; false with errno set when it
// cannot be read.
bool ReadSmallFile(const std::string& path, std::string* text) {
  int raw_fd;
  do {
    raw_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw_fd < 0 && errno == EINTR);
  if (raw_fd < 0) {
    return false;
  }
  const ScopedFd fd(raw_fd);
  char buffer[1024];
  ssize_t got;
  do {
    got = read(fd.get(), buffer, sizeof(buffer));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return false;
  }
  *text = std::string(buffer, static_cast<size_t>(got));
  return true;
}

// Field 22 of /proc/<pid>/stat: the start in clock ticks since the boot.
// kEnded when there is no such process.
ProcessState StartTicks(uint64_t pid, uint64_t* start) {
  std::string stat;
  if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", &stat)) {
    return errno == ENOENT || errno == ESRCH ? ProcessState::kEnded
                                             : ProcessState::kUnknown;
  }
  // The command name in parentheses may hold spaces and parentheses.
  size_t at = stat.rfind(')');
  if (at == std::string::npos) {
    return ProcessState::kUnknown;
  }
  // Fields 3 to 21 after the name, then the start.
  for (int field = 3; field <= 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) {
      return ProcessState::kUnknown;
    }
  }
  char* end = nullptr;
  *start = std::strtoull(stat.c_str() + at + 1, &end, 10);
  return end != stat.c_str() + at + 1 ? ProcessState::kRunning
                                      : ProcessState::kUnknown;
}

}  // namespace

namespace internal {

ProcessIdentity IdentityOfThisProcess() {
  ProcessIdentity identity;
  // Containers on one machine see other pid namespaces: each counts as a
  // host of its own.
  char host[256] = {};
  char pid_namespace[64] = {};
  if (gethostname(host, sizeof(host) - 1) == 0 &&
      readlink("/proc/self/ns/pid", pid_namespace, sizeof(pid_namespace) - 1) >
          0) {
    identity.host = Fnv1a(std::string(host) + "/" + pid_namespace);
  }
  std::string boot_id;
  if (ReadSmallFile("/proc/sys/kernel/random/boot_id", &boot_id)) {
    identity.boot = Fnv1a(boot_id);
  }
  identity.pid = static_cast<uint64_t>(getpid());
  StartTicks(identity.pid, &identity.start);
  return identity;
}

ProcessState StateOnThisHost(const ProcessIdentity& identity,
                             const ProcessIdentity& self) {
  if (identity.boot != self.boot) {
    // A machine that could not name its boot cannot compare them.
    return identity.boot != 0 && self.boot != 0 ? ProcessState::kEnded
                                                : ProcessState::kUnknown;
  }
  uint64_t start = 0;
  const ProcessState state = StartTicks(identity.pid, &start);
  if (state != ProcessState::kRunning) {
    return state;
  }
  return start == identity.start ? ProcessState::kRunning
                                 : ProcessState::kEnded;
}

}  // namespace internal
}  // namespace firebase::platform
