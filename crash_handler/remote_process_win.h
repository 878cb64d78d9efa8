// Reading the crashed host from outside: its memory, its modules, and the
// frames of one thread's stack from a saved context.
#pragma once

#include "base/win32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crash_handler/report.h"

namespace vellmaris::crash {

struct Module {
  std::string name;
  std::wstring path;
  uint64_t base = 0;
  uint64_t size = 0;
};

// Exactly `size` bytes at `address` of `process`, or false.
bool ReadRemote(HANDLE process, uint64_t address, void* into, size_t size);

template <typename T>
bool ReadRemote(HANDLE process, uint64_t address, T* into) {
  return ReadRemote(process, address, into, sizeof(T));
}

// The modules loaded in `process`, the executable first.
std::vector<Module> ListModules(HANDLE process);

// The module and offset of `address`; no module when it lies in none.
Frame FrameAt(uint64_t address, const std::vector<Module>& modules);

// Makes dbghelp know `process`, without any module and without reading any
// symbols: the stack walk and the dump writer need that. SymCleanup undoes
// it.
void PrepareDebugHelp(HANDLE process);

// The frames of `thread`'s stack from `context` (the crash's), innermost
// first, at most `max_frames`, after PrepareDebugHelp; the modules it
// reaches become known to dbghelp. Best effort: the walk stops where the
// stack can no longer be read or unwound.
std::vector<Frame> WalkStack(HANDLE process, HANDLE thread, CONTEXT context,
                             const std::vector<Module>& modules,
                             size_t max_frames);

}  // namespace vellmaris::crash
