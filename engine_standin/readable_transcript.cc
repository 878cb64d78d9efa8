/*
 * Finds the hex payload of an "arg" or "reply" transcript line, decodes it and renders it as the
 * readable line, or trims it off for display; any other line gets no readable line and stays
 * whole.
 */
#include "engine_standin/readable_transcript.h"

#include <cstdint>
#include <vector>

#include "base/hex.h"
#include "encoding/text/message_text.h"

namespace flutter_standin {
namespace {

// "arg <index> <payload>" and "reply <channel> <payload>": the position of
// the payload, or npos for any other line.
size_t PayloadStart(std::string_view line) {
  // Exactly three space-separated fields with non-empty second and third: "reply ch 0A0B" gives 9,
  // while "reply ch", "arg  00" or "arg 1 00 x" give npos.
  const bool carries =
      line.rfind("arg ", 0) == 0 || line.rfind("reply ", 0) == 0;
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  if (!carries || second == std::string_view::npos || second == first + 1 ||
      second + 1 == line.size() ||
      line.find(' ', second + 1) != std::string_view::npos) {
    return std::string_view::npos;
  }
  return second + 1;
}

}  // namespace

std::optional<std::string> ReadableLineFor(
    std::string_view line, const flutter::TextOptions& options) {
  const size_t start = PayloadStart(line);
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view payload = line.substr(start);
  std::vector<uint8_t> bytes;
  // "-" stands for a message without payload and reads as no bytes; a payload that isn't valid hex
  // gets no readable line at all.
  if (payload != "-") {
    auto decoded = vellmaris::FromHex(payload);
    if (!decoded) {
      return std::nullopt;
    }
    bytes = std::move(*decoded);
  }
  std::string readable = kReadableLinePrefix;
  // Only "arg" lines start with 'a' here; their bytes are shown as one string value, while a
  // reply's bytes go to RenderMessage.
  if (line[0] == 'a') {
    readable += flutter::ValueToText(
        flutter::EncodableValue(std::string(bytes.begin(), bytes.end())),
        options);
  } else {
    readable += flutter::RenderMessage(bytes.data(), bytes.size(), options);
  }
  return readable;
}

bool IsReadableLine(std::string_view line) {
  return line.rfind(kReadableLinePrefix, 0) == 0;
}

std::string WithoutPayload(std::string_view line) {
  const size_t start = PayloadStart(line);
  // Cutting at start - 1 drops the space before the payload as well.
  return std::string(
      start == std::string_view::npos ? line : line.substr(0, start - 1));
}

}  // namespace flutter_standin
