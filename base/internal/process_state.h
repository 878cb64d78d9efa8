// The platform's part of base/process_identity.h.
#pragma once

#include "base/process_identity.h"

namespace firebase::platform::internal {

ProcessIdentity IdentityOfThisProcess();
// The state of `identity`, a process of this host (`self` is this process).
ProcessState StateOnThisHost(const ProcessIdentity& identity,
                             const ProcessIdentity& self);

}  // namespace firebase::platform::internal
