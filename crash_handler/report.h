// The text report of one crash: what happened, where, the calling frames as
// module and offset (scripts/symbolize turns them into functions and source
// lines), and the log's last lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellmaris::crash {

struct Frame {
  // Empty when the address lies in no module; `offset` is then the address.
  std::string module;
  uint64_t offset = 0;
};

struct Report {
  std::string time;  // "2026-12-17T03:20:06.123Z"
  std::string version;
  std::string kind;  // "access-violation", ..., "abort", "main-thread-ended"
  uint32_t code = 0;
  uint32_t exit_code = 0;
  std::string signal;  // how the crash reached the hooks, or "none"
  uint32_t thread_id = 0;
  bool main_thread = false;
  std::vector<Frame> frames;
  // Index into `frames` of the crash site (see CrashSite); ignored without
  // frames.
  size_t site = 0;
  // Why there are no frames, when there are none.
  std::string no_frames;
  // The dump's file name, or "none (<why>)".
  std::string dump;
  std::vector<std::string> breadcrumbs;
};

std::string ReportText(const Report& report);

// What the crash site is for each way of crashing.
enum class SiteRule {
  // A fault: the faulting instruction, or the first frame in a module when
  // it lies in none (a call through a null pointer).
  kFault,
  // An exception raised through the runtime (a C++ throw): the first frame
  // past the runtime's modules.
  kRaised,
  // A crash the program reported itself (abort, terminate, the C runtime's
  // reports), whose context the host's hook took: the first frame past the
  // hook's own frames in `host_module` and past the runtime's modules.
  kReported,
};

// The crash site among `frames` (0 when none qualifies).
size_t CrashSite(const std::vector<Frame>& frames, SiteRule rule,
                 const std::string& host_module);

}  // namespace vellmaris::crash
