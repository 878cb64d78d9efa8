#include "base/mutex.h"

#include "base/win32.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/assertion.h"

namespace firebase {
namespace {

// A slim reader/writer lock, taken exclusively, waits in user space (Wine
// backs it with a futex); a kernel object made every contended acquisition
// a round trip to the Wine server. Recursion and the misuse checks sit on
// top of it and need to know which thread holds a mutex and whether a thread
// holds any: each thread's record in a thread-local slot says both, as a
// serial number and a count of the mutexes it holds. The serial names the
// thread for the whole process, where a thread id is given to a new thread
// once its old owner has ended.
constexpr int kHeldBits = 16;
constexpr uintptr_t kHeldMask = (uintptr_t{1} << kHeldBits) - 1;

// TLS_OUT_OF_INDEXES until the first Mutex is made.
std::atomic<DWORD> owner_slot{TLS_OUT_OF_INDEXES};
std::atomic<uintptr_t> last_serial{0};

DWORD AllocateOwnerSlot() {
  const DWORD slot = TlsAlloc();
  if (slot == TLS_OUT_OF_INDEXES) {
    char text[96];
    std::snprintf(text, sizeof(text),
                  "Mutex: no thread-local slot for its owners (TlsAlloc "
                  "error %lu)",
                  GetLastError());
    vellmaris::AssertionFailed(text);
  }
  owner_slot.store(slot, std::memory_order_release);
  return slot;
}

DWORD OwnerSlot() {
  static const DWORD slot = AllocateOwnerSlot();
  return slot;
}

// TlsGetValue clears the thread's last error, which the caller may be about
// to read: a lock is often taken to report a failure.
uintptr_t RecordOf(DWORD slot) {
  const DWORD last_error = GetLastError();
  const auto record = reinterpret_cast<uintptr_t>(TlsGetValue(slot));
  SetLastError(last_error);
  return record;
}

void SetRecord(DWORD slot, uintptr_t record) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a number, never dereferenced
  TlsSetValue(slot, reinterpret_cast<void*>(record));
}

// The calling thread's record, with a serial number from its first use on.
uintptr_t OwnRecord(DWORD slot) {
  uintptr_t record = RecordOf(slot);
  if (record == 0) {
    record = (last_serial.fetch_add(1, std::memory_order_relaxed) + 1)
             << kHeldBits;
    SetRecord(slot, record);
  }
  return record;
}

// A thread that ends holding a mutex leaves every later Acquire waiting
// forever: the process stops here instead, on that thread. At the end of
// the process nobody waits any more, and the threads still running are
// stopped mid-call, so only a thread's own end counts.
void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_DETACH) {
    return;
  }
  const DWORD slot = owner_slot.load(std::memory_order_acquire);
  if (slot != TLS_OUT_OF_INDEXES && (RecordOf(slot) & kHeldMask) != 0) {
    vellmaris::AssertionFailed("a thread ended while holding a Mutex");
  }
}

}  // namespace
}  // namespace firebase

// The loader calls the callbacks in this section at every thread's start and
// end, in the module that holds them.
#if defined(_MSC_VER)
#pragma comment(linker, "/INCLUDE:_tls_used")
#pragma comment(linker, "/INCLUDE:vellmaris_mutex_thread_event")
#pragma const_seg(".CRT$XLB")
extern "C" const PIMAGE_TLS_CALLBACK vellmaris_mutex_thread_event =
    firebase::OnThreadEvent;
#pragma const_seg()
#else
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK vellmaris_mutex_thread_event =
    firebase::OnThreadEvent;
#endif

namespace firebase {

struct Mutex::Native {
  explicit Native(Mode given_mode) : mode(given_mode) {}
  const Mode mode;
  const DWORD slot = OwnerSlot();
  SRWLOCK lock = SRWLOCK_INIT;
  // The holder's serial number, 0 when free; read without the lock only to
  // compare it with the reader's own, which no other thread ever writes.
  std::atomic<uintptr_t> owner{0};
  // How often the holder has acquired it; touched only by the holder.
  long depth = 0;
};

Mutex::Mutex(Mode mode) : native_(std::make_unique<Native>(mode)) {}

Mutex::~Mutex() = default;

void Mutex::Acquire() {
  Native& native = *native_;
  const uintptr_t record = OwnRecord(native.slot);
  const uintptr_t self = record >> kHeldBits;
  if (native.owner.load(std::memory_order_relaxed) == self) {
    if ((native.mode & kModeRecursive) == 0) {
      vellmaris::AssertionFailed(
          "a thread acquired a non-recursive Mutex it already holds");
    }
    ++native.depth;
    return;
  }
  if ((record & kHeldMask) == kHeldMask) {
    vellmaris::AssertionFailed("a thread holds too many Mutexes");
  }
  AcquireSRWLockExclusive(&native.lock);
  native.owner.store(self, std::memory_order_relaxed);
  native.depth = 1;
  SetRecord(native.slot, record + 1);
}

void Mutex::Release() {
  Native& native = *native_;
  const uintptr_t record = RecordOf(native.slot);
  const uintptr_t self = record >> kHeldBits;
  if (self == 0 || native.owner.load(std::memory_order_relaxed) != self) {
    vellmaris::AssertionFailed(
        "a Mutex released by a thread that does not hold it");
  }
  if (--native.depth > 0) {
    return;
  }
  native.owner.store(0, std::memory_order_relaxed);
  SetRecord(native.slot, record - 1);
  ReleaseSRWLockExclusive(&native.lock);
}

}  // namespace firebase
