// Which client libraries, at which versions, make up this client, and the
// user-agent text built from them ("name/version" pairs in name order); every
// call takes registry_mutex.
#pragma once

#include <string>

namespace firebase {

// Records `version` under `name`; re-registering another version logs a
// warning and the new one wins.
void RegisterLibrary(const char* name, const char* version);

// The core's own five entries, recorded once per process.
void RegisterDefaultLibraries();

// A copy of the current user-agent text; empty before any registration.
std::string GetUserAgent();

}  // namespace firebase
