#include "base/win32.h"

#include <string>

#include "base/internal/process_state.h"
#include "base/scoped_handle.h"

namespace firebase::platform {
namespace {

uint64_t Fnv1a(const wchar_t* text) {
  uint64_t hash = 14695981039346656037ull;
  for (; *text != L'\0'; ++text) {
    hash = (hash ^ static_cast<uint16_t>(*text)) * 1099511628211ull;
  }
  return hash;
}

uint64_t CreationTime(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return 0;
  }
  return static_cast<uint64_t>(created.dwHighDateTime) << 32 |
         created.dwLowDateTime;
}

}  // namespace

namespace internal {

ProcessIdentity IdentityOfThisProcess() {
  ProcessIdentity identity;
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (GetComputerNameW(host, &length)) {
    identity.host = Fnv1a(host);
  }
  // Creation times count from 1601, so they tell boots apart by themselves.
  identity.boot = 0;
  identity.pid = GetCurrentProcessId();
  identity.start = CreationTime(GetCurrentProcess());
  return identity;
}

// Creation times alone tell boots apart here.
ProcessState StateOnThisHost(const ProcessIdentity& identity,
                             const ProcessIdentity& /*self*/) {
  const ScopedHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                  static_cast<DWORD>(identity.pid)));
  if (!process) {
    // No process has the id; any other refusal (another user's process)
    // tells nothing.
    return GetLastError() == ERROR_INVALID_PARAMETER ? ProcessState::kEnded
                                                     : ProcessState::kUnknown;
  }
  // Ended, but still held open by someone.
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
    return ProcessState::kEnded;
  }
  const uint64_t start = CreationTime(process.get());
  if (start == 0) {
    return ProcessState::kUnknown;
  }
  return start == identity.start ? ProcessState::kRunning
                                 : ProcessState::kEnded;
}

}  // namespace internal
}  // namespace firebase::platform
