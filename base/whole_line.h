// Lines on the standard streams that stay whole. Several threads (the
// platform thread, heartbeat workers) and several modules (the host, the
// engine library, plugin libraries sharing the C runtime) write to the same
// streams; a line written here is never split by another writer's. Writing
// a line allocates no memory, so logging can use it.
#pragma once

#include <cstdio>
#include <string_view>

namespace vellmaris {

// Writes `text` and a line feed to `stream` with no other writer's output
// in between, then flushes, so the line keeps its place among other
// writers' lines. Any length comes out whole.
void WriteWholeLine(std::FILE* stream, std::string_view text);

// Writes each line of `text` (lines end in a line feed; a last line without
// one gets one) with WriteWholeLine.
void WriteWholeLines(std::FILE* stream, std::string_view text);

}  // namespace vellmaris
