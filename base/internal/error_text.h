#pragma once

#include <string>

namespace firebase::internal {

// Fills an optional error text; callers that pass none are told nothing.
inline void SetErrorText(std::string* error, std::string text) {
  if (error != nullptr) {
    *error = std::move(text);
  }
}

}  // namespace firebase::internal
