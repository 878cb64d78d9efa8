// The readable transcript: with the option on, each "arg" and "reply" line
// is followed by a line of its own holding what it carries in the value
// notation (encoding/text/value_text.h), indented by two spaces. An argument
// reads as a string; a reply as RenderMessage shows it (notation when its
// bytes are exactly one value, hex with the reason otherwise).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "encoding/text/value_text.h"

namespace flutter_standin {

// The entrypoint argument that turns the option on.
inline constexpr char kReadableTranscriptArgument[] = "--readable-transcript";

// What starts every readable line; no event line starts so.
inline constexpr char kReadableLinePrefix[] = "  ";

// The readable line that follows `line`, or nothing for a line that gets
// none. `options` shorten long texts for display.
std::optional<std::string> ReadableLineFor(
    std::string_view line, const flutter::TextOptions& options = {});

bool IsReadableLine(std::string_view line);

// `line` without what its readable line shows (the hex of an "arg" or
// "reply" line), for a display that shows the readable line below it.
std::string WithoutPayload(std::string_view line);

}  // namespace flutter_standin
