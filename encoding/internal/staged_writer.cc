/*
 * Moves gathered bytes from the stage into the vector, reserving once for the size guess the first
 * time bytes must leave early.
 */
#include "encoding/internal/staged_writer.h"

namespace flutter {
namespace internal {

void StagedWriter::Flush() {
  if (staged_ > 0) {
    buffer_->insert(buffer_->end(), stage_, stage_ + staged_);
    staged_ = 0;
  }
}

void StagedWriter::Spill() {
  if (size_guess_ != nullptr) {
    const uint64_t guess = size_guess_(size_guess_context_);
    // Cleared so that the guess is asked at most once per writer.
    size_guess_ = nullptr;
    buffer_->reserve(buffer_->size() + guess);
  }
  Flush();
}

uint8_t* StagedWriter::ClaimAfterFlush(size_t count) {
  Spill();
  return count <= kStageSize ? stage_ : nullptr;
}

}  // namespace internal
}  // namespace flutter
