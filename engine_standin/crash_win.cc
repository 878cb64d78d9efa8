#include "engine_standin/internal/crash.h"

#include "base/win32.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace flutter_standin {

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

void CrashWithUncaughtException() {
  // A plain Windows thread: the C runtime's thread and program start-up code
  // would hand the exception straight back to its thrower's std::terminate,
  // so only here does it reach the process's unhandled-exception filter.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD { throw std::runtime_error("crash directive"); },
      nullptr, 0, nullptr);
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
  }
  std::abort();
}

}  // namespace flutter_standin
