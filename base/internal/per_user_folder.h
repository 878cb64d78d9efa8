#pragma once

#include <string>

#include "base/text.h"

namespace firebase::internal {

// The per-user data folder in native form (Windows: as the system reports
// it, with backslashes). False, with an error text, when it cannot be found.
bool PerUserFolder(NativePath* folder, std::string* error);

}  // namespace firebase::internal
