// Replaces a whole file so that a reader, a crash or a power cut finds the
// old file or the new one, never a mix: the bytes go to a temporary file
// beside it, reach the disk, and take its place in one step.
//
// Temporary names carry their writer ("<up to 32 characters of the file's
// name>.<writer's process identity>.<count>.tmp"), so that a later process
// can sweep those whose writer has ended, and only those: a live writer's
// temporary is never removed, whatever locks either process holds.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/text.h"

namespace firebase::platform {

// How often a replace is tried in all while another program's open handle
// refuses it (Windows only: a scanner, a backup tool, a reader of the file);
// 5 ms apart, so about 2 s in all. Tries come often because a reader that
// opens the file again and again leaves it free only for moments.
inline constexpr int kReplaceAttempts = 400;

struct AtomicWrite {
  enum class Step { kNone, kCreate, kWrite, kSync, kClose, kReplace };
  // The step that failed, and why; kNone on success.
  Step failed = Step::kNone;
  Status cause;
  int replace_attempts = 0;
  // After a failure, the temporary that could not be removed, and why; a
  // later sweep removes it. Empty when there is none.
  NativePath leftover;
  Status leftover_cause;

  bool ok() const { return failed == Step::kNone; }
};

// Replaces the file at `path` (a name in an existing folder) with `size`
// bytes at `data`. On failure the file is as it was and the temporary is
// removed (or named in `leftover`).
[[nodiscard]] AtomicWrite WriteFileAtomically(FileSystem& files,
                                              const NativePath& path,
                                              const void* data, size_t size);

struct TemporarySweep {
  // Why the folder could not be listed; nothing was removed then.
  Status listed;
  int removed = 0;
  // Temporaries of ended writers that could not be removed, and why.
  std::vector<std::pair<NativePath, Status>> unremoved;
};

// Removes the temporaries in `folder` whose writer has certainly ended
// (ProcessState::kEnded). Any other name, a running or unknown writer's
// temporary, and one that another sweep removed first, are left alone.
TemporarySweep SweepAbandonedTemporaries(FileSystem& files,
                                         const NativePath& folder);

}  // namespace firebase::platform
