/*
 * Builds the current identity once. StateOf settles what the host and start fields can tell alone
 * and hands the rest to the platform's StateOnThisHost. Identities also turn into a four-field
 * lower-case hex text and back.
 */
#include "base/process_identity.h"

#include <cinttypes>
#include <cstdio>

#include "base/internal/process_state.h"

namespace firebase::platform {

const ProcessIdentity& CurrentProcess() {
  // A function-local static is computed on the first call, thread-safe, and reused after that.
  static const ProcessIdentity identity = internal::IdentityOfThisProcess();
  return identity;
}

ProcessState StateOf(const ProcessIdentity& identity) {
  const ProcessIdentity& self = CurrentProcess();
  // Another machine's; or, without a name for the host or a start time,
  // nothing to compare.
  if (identity.host != self.host || self.host == 0 || identity.start == 0) {
    return ProcessState::kUnknown;
  }
  return internal::StateOnThisHost(identity, self);
}

std::string FormatProcessIdentity(const ProcessIdentity& identity) {
  // Four fields of at most 16 hex digits, three dashes and the null fit in 68 bytes.
  char text[4 * 17];
  std::snprintf(text, sizeof(text),
                "%" PRIx64 "-%" PRIx64 "-%" PRIx64 "-%" PRIx64, identity.host,
                identity.boot, identity.pid, identity.start);
  return text;
}

bool ParseProcessIdentity(const std::string& text, ProcessIdentity* identity) {
  ProcessIdentity parsed;
  uint64_t* const targets[] = {&parsed.host, &parsed.boot, &parsed.pid,
                               &parsed.start};
  size_t at = 0;
  for (size_t field = 0; field < 4; ++field) {
    if (field > 0) {
      if (at >= text.size() || text[at] != '-') {
        return false;
      }
      ++at;
    }
    const size_t first = at;
    uint64_t value = 0;
    // At most 16 digits are taken per field, so the value cannot overflow 64 bits. In
    // "11111111111111111-0-0-0" the 17th '1' is left over and fails the dash check.
    for (; at < text.size() && at - first < 16; ++at) {
      const char c = text[at];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        // Upper-case digits end the field, so "1-2-3-A" stops with 'A' unread and fails the end
        // check.
        break;
      }
      value = value << 4 | static_cast<uint64_t>(digit);
    }
    if (at == first) {
      return false;
    }
    *targets[field] = value;
  }
  // Trailing text such as a space refuses the whole string.
  if (at != text.size()) {
    return false;
  }
  *identity = parsed;
  return true;
}

}  // namespace firebase::platform
