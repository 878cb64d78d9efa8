/*
 * Counts this process's threads by walking a system-wide Toolhelp thread snapshot and keeping the
 * entries whose owner is the current process, or gives -1 when no snapshot is taken.
 */
#include "base/testing/thread_count.h"

#include "base/win32.h"

#include <tlhelp32.h>

#include "base/scoped_handle.h"

namespace vellmaris::testing {

int ProcessThreadCount() {
  const firebase::platform::ScopedHandle snapshot(
      CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) {
    return -1;
  }
  const DWORD process = GetCurrentProcessId();
  THREADENTRY32 entry = {};
  // Thread32First requires dwSize to be set to the structure's size.
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == process) {
      ++count;
    }
  }
  return count;
}

}  // namespace vellmaris::testing
