// The file operations of the heartbeat store, one implementation per
// platform. Files are shared for reading, writing and deletion with other
// processes, so that a reader never blocks a replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "firebase_app/platform_text.h"
#include "heartbeat/heartbeat_file_store.h"

namespace firebase::heartbeat::internal {

// Creates `path` empty when missing; existing content is left alone.
bool TouchFile(const NativeString& path);

enum class ReadStatus { kRead, kCannotOpen, kTooLarge, kUnknownSize };
// Reads the whole file when it holds at most `max_size` bytes.
ReadStatus ReadFileUpTo(const NativeString& path, size_t max_size,
                        std::string* contents);

enum class ReplaceStatus { kReplaced, kCannotOpen, kFailed };
// Writes `data` to a temporary file beside `path` and moves it over `path`
// in one step. On failure the temporary file is removed and `path` is left
// as it was.
ReplaceStatus ReplaceFileContents(
    const NativeString& path, const uint8_t* data, size_t size,
    const HeartbeatFileStore::WriteInterceptor& intercept);

}  // namespace firebase::heartbeat::internal
