// Names the heartbeat store's two files share: the data files' and the
// locks'.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace firebase::heartbeat::internal {

inline constexpr char kFolderName[] = "firebase-heartbeat";
inline constexpr char kFilePrefix[] = "heartbeats-";
// No heartbeat file name holds a full stop (the key cleaning removes it), so
// neither this name nor a lock file's can be a heartbeat file's.
inline constexpr char kLockFileName[] = "heartbeats.lock";

// `name` with A-Z as a-z: two spellings of one file on a file system that
// ignores case share their locks.
NativePath FoldCase(const NativePath& name);
// A hash of FoldCase(name).
uint64_t FoldedNameHash(const NativePath& name);
// "heartbeats-<hash in hex>.lock".
NativePath LockFileName(uint64_t name_hash);

}  // namespace firebase::heartbeat::internal
