// Files a program may treat as its own inside one folder: a regular file
// with one name, not read-only, reached through no link of any kind (a
// symbolic link, a junction or another reparse point in the folder, or a
// link that makes the file's final path lie outside the folder). A program
// that removes files it once wrote checks this first, so that a link
// planted in its folder never makes it delete something elsewhere, and a
// file the user marked read-only or linked from elsewhere stays. Windows
// only.
#pragma once

#include "base/file_system.h"
#include "base/text.h"

namespace firebase::platform {

// `name` is a file name, not a path.
bool IsPlainFileIn(const NativePath& folder, const NativePath& name);

// Deletes the file only when it is a plain file of `folder`, through the
// very handle that was checked, so that nothing can be swapped in between.
Status RemovePlainFileIn(const NativePath& folder, const NativePath& name);

}  // namespace firebase::platform
