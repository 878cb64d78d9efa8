// What the host and its crash handler share. The host prepares one block in
// its static memory at start-up and hands its address to the handler; on a
// crash the crashing thread fills it in, allocating nothing and taking no
// lock, and signals; the handler reads it, and everything it points to,
// from outside with ReadProcessMemory. Both sides come from one build.
#pragma once

#include <atomic>
#include <cstdint>

namespace vellmaris::crash {

inline constexpr uint32_t kBlockMagic = 0x6B6C4256;  // "VBlk"

// A normal end is not told through the block, which is gone with the
// process before the handler may look: the host sets an event the handler
// holds too.
enum class HostState : uint32_t {
  kRunning = 0,
  kCrashed = 1,
};

// How the crash reached the host's hooks.
enum class CrashSignal : uint32_t {
  kExceptionFilter = 0,   // an exception nothing handled
  kVectoredHandler = 1,   // a stack overflow, caught before any frame runs
  kAbort = 2,             // abort(): the C runtime's abort signal
  kTerminate = 3,         // std::terminate of the executable
  kInvalidParameter = 4,  // the C runtime's invalid-parameter report
  kPureVirtual = 5,       // the C runtime's pure-virtual-call report
};

struct CrashBlock {
  uint32_t magic = kBlockMagic;
  uint32_t size = sizeof(CrashBlock);
  std::atomic<uint32_t> state{0};
  // The thread whose crash is reported: the first to claim the block.
  std::atomic<uint32_t> crashing_thread{0};
  uint32_t main_thread = 0;
  uint32_t signal = 0;
  uint32_t exit_code = 0;
  uint32_t reserved = 0;
  // Addresses in the host: the crash's EXCEPTION_POINTERS, and the log's
  // breadcrumb ring (firebase_app/breadcrumbs.h).
  uint64_t exception_pointers = 0;
  uint64_t breadcrumbs = 0;
  // UTC, in 100 ns units since 1601 (a FILETIME).
  uint64_t crash_time = 0;
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
              "the handler reads the block's bytes as they lie");

}  // namespace vellmaris::crash
