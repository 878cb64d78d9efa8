// The per-user folder where the app core keeps its files: the local
// application-data folder on Windows, $XDG_DATA_HOME (else
// $HOME/.local/share) on POSIX. Failures give an empty result and, when the
// caller passes one, an error text; nothing is logged.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"

namespace firebase {

// The UTF-8 path of `app_name` (levels separated by '/') below the per-user
// folder, each level created if missing; empty on failure.
std::string AppDataDir(const char* app_name, std::string* error = nullptr);

// The same path, with nothing created: for a reader that only wants to know
// what is there.
std::string AppDataPath(const char* app_name, std::string* error = nullptr);

// True when `path` is a directory afterwards; an existing directory counts.
bool CreateDirectoryIfMissing(const NativePath& path,
                              std::string* error = nullptr);

// The non-empty pieces of `text` between runs of `delimiter`.
std::vector<std::string> SplitPath(const std::string& text, char delimiter);

}  // namespace firebase
