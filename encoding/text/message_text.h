// Whole messages as readable text: the notation of value_text.h when the
// bytes are exactly one value's encoding, hex with the reason otherwise.
// Extension type bytes (128 and up) are read generically, as the type byte
// and the one value after it, so no extension's own records are needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/standard_codec.h"
#include "encoding/text/value_text.h"

namespace flutter {

// The standard serializer that also reads every type byte from 128 up as an
// ExtensionValue and writes an ExtensionValue back under its type byte.
class ExtensionSerializer final : public StandardCodecSerializer {
 public:
  static const ExtensionSerializer& Instance();

  void WriteValue(const EncodableValue& value,
                  ByteStreamWriter* writer) const override;
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* reader) const override;
};

// The bytes of `value` as a message, extension values included.
std::vector<uint8_t> EncodeMessage(const EncodableValue& value);

// The notation of the message when it decodes completely and exactly (its
// value encodes to these very bytes); otherwise "hex <digits> (<reason>)",
// with "-" for the digits of an empty message. Never reports on standard
// error. `options` elide long strings, and long hex, for display.
std::string RenderMessage(const uint8_t* bytes, size_t size,
                          const TextOptions& options = {});

}  // namespace flutter
