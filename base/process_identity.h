// Names a process so that another process can later tell, without its
// help, whether it still runs: the id alone is not enough, since the system
// hands a freed id to a new process.
#pragma once

#include <cstdint>
#include <string>

namespace firebase::platform {

struct ProcessIdentity {
  // The machine's name, hashed: folders may be shared between machines.
  uint64_t host = 0;
  // Which boot of the machine; 0 where the start time alone tells boots
  // apart.
  uint64_t boot = 0;
  uint64_t pid = 0;
  // When the process started, in the system's own units.
  uint64_t start = 0;

  bool operator==(const ProcessIdentity& other) const {
    return host == other.host && boot == other.boot && pid == other.pid &&
           start == other.start;
  }
};

// This process; computed once.
const ProcessIdentity& CurrentProcess();

// As lower-case hex fields "host-boot-pid-start", and back; Parse takes
// nothing but that exact form.
std::string FormatProcessIdentity(const ProcessIdentity& identity);
bool ParseProcessIdentity(const std::string& text, ProcessIdentity* identity);

enum class ProcessState {
  kRunning,
  // Ended for certain: it ran on this machine, and the machine has booted
  // since, or no process has its id, or the one that has started at another
  // time.
  kEnded,
  // Another machine's, or the system would not say.
  kUnknown,
};
ProcessState StateOf(const ProcessIdentity& identity);

}  // namespace firebase::platform
