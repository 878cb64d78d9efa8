// The last log lines before a crash. The log sink copies every line it
// writes into a fixed ring made before main, allocating nothing and taking
// no lock beyond its own; a crash handler in another process reads the ring
// as it lies in memory and ends its report with the lines, oldest first.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace firebase {

inline constexpr int kBreadcrumbCount = 32;
// A line as the debugger output gets it: prefix and message, at most 1023
// bytes and a terminator.
inline constexpr int kBreadcrumbTextSize = 1024;

struct BreadcrumbSlot {
  // The line's number (from 1): `begin` is set before the text is written
  // and `end` after it, so a copy taken while the slot is being rewritten
  // shows two different numbers. `end` lies after the text so that a copy
  // made in address order catches a rewrite that starts during the copy.
  std::atomic<uint64_t> begin{0};
  uint32_t length = 0;
  char text[kBreadcrumbTextSize] = {};
  std::atomic<uint64_t> end{0};
};

struct BreadcrumbRing {
  std::atomic<uint64_t> lines_written{0};
  BreadcrumbSlot slots[kBreadcrumbCount];
};

// This process's ring: its address is fixed for the whole run.
const BreadcrumbRing& Breadcrumbs();

// Adds a line (cut to 1023 bytes). REQUIRES: callers are serialised (the
// log sink calls it under its mutex).
void RecordBreadcrumb(const char* line, int length);

// The lines of a copy of a ring, oldest first; slots caught mid-write and
// slots never written are left out.
std::vector<std::string> BreadcrumbLines(const BreadcrumbRing& copy);

}  // namespace firebase
