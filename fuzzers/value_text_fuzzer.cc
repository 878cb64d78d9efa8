// Fuzz target: any bytes, once as value notation and once as a message.
// Neither may crash. Text that parses must print as text that parses to the
// same value and prints the same again, and the value's message must render
// as that text. A message that renders as notation must print the same from
// what that notation parses to, and encode back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/text/message_text.h"
#include "encoding/text/value_text.h"
#include "encoding/value_testing.h"

namespace {

void Check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  flutter::TextError error;
  if (const auto value = flutter::ValueFromText(text, &error)) {
    const std::string printed = flutter::ValueToText(*value);
    const auto again = flutter::ValueFromText(printed);
    Check(again && flutter::SameValue(*again, *value) &&
          flutter::ValueToText(*again) == printed);
    const std::vector<uint8_t> bytes = flutter::EncodeMessage(*value);
    Check(flutter::RenderMessage(bytes.data(), bytes.size()) == printed);
  } else {
    Check(error.position <= size && !error.message.empty());
  }

  const std::string rendered = flutter::RenderMessage(data, size);
  const bool as_hex = rendered.rfind("hex ", 0) == 0;
  // The renderer's strict reader mirrors the writer: its last-resort check
  // against the re-encoded bytes never has to step in. (Only the hex form
  // can carry that reason; a string value may hold the same words.)
  Check(!as_hex ||
        rendered.find("(re-encodes differently") == std::string::npos);
  if (!as_hex) {
    const auto value = flutter::ValueFromText(rendered);
    Check(value.has_value() && flutter::ValueToText(*value) == rendered);
    const std::vector<uint8_t> bytes = flutter::EncodeMessage(*value);
    Check(bytes.size() == size &&
          (size == 0 || std::memcmp(bytes.data(), data, size) == 0));
  }
  return 0;
}
