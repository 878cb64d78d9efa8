// Where the running program's executable lies: what ships beside it is
// found from there.
#pragma once

#include "base/file_system.h"
#include "base/text.h"

namespace firebase::platform {

// The full path of the running program's executable.
Status ProgramPath(NativePath* path);

// `path` up to its last separator ('/' or, on Windows, '\\' too), without
// it; empty when `path` has none.
NativePath FolderOf(const NativePath& path);

}  // namespace firebase::platform
