#include "engine_standin/internal/crash.h"

#include "base/win32.h"

#include <cstdint>
#include <cstdlib>

namespace flutter_standin {

void StartCrashThread(CrashKind kind, uint32_t frame_bytes) {
  // Kind and frame size travel in the thread's one argument, so that
  // nothing is allocated for a thread that never returns. A plain Windows
  // thread: nothing of the C runtime's start-up code lies under it.
  const uintptr_t argument =
      (static_cast<uintptr_t>(frame_bytes) << 8) | static_cast<uint8_t>(kind);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* packed) -> DWORD {
        const auto bits = reinterpret_cast<uintptr_t>(packed);
        CrashHere(static_cast<CrashKind>(bits & 0xFF),
                  static_cast<uint32_t>(bits >> 8));
      },
      // NOLINTNEXTLINE(performance-no-int-to-ptr): two numbers, no address
      reinterpret_cast<void*>(argument), 0, nullptr);
  if (thread == nullptr) {
    std::abort();
  }
  CloseHandle(thread);
}

void CrashInvalidParameter() {
  // What the C runtime calls when one of its functions finds an invalid
  // argument; mingw declares no import of it, so it is looked up.
  using InvalidParameter = void(__cdecl*)(const wchar_t*, const wchar_t*,
                                          const wchar_t*, unsigned, uintptr_t);
  if (HMODULE runtime = GetModuleHandleW(L"msvcrt.dll")) {
    if (auto report =
            reinterpret_cast<InvalidParameter>(reinterpret_cast<void*>(
                GetProcAddress(runtime, "_invalid_parameter")))) {
      report(nullptr, nullptr, nullptr, 0, 0);
    }
  }
  // Without a handler Windows' msvcrt.dll raises this and never returns;
  // Wine's returns, so the raise follows here.
  constexpr DWORD kInvalidCRuntimeParameter = 0xC0000417;
  RaiseException(kInvalidCRuntimeParameter, EXCEPTION_NONCONTINUABLE, 0,
                 nullptr);
  std::abort();
}

void CrashWithHeapLocked() {
  HeapLock(GetProcessHeap());
  CrashHere(CrashKind::kAccessViolation, 0);
}

}  // namespace flutter_standin
