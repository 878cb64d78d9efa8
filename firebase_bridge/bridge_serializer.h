// The codec extension that puts the bridge's records on the wire: type byte
// 129 before a CoreFirebaseOptions and 130 before a CoreInitializeResponse,
// each followed by the record's list form as a standard List. Everything
// else is the standard format.
#pragma once

#include <cstdint>

#include "encoding/byte_streams.h"
#include "encoding/encodable_value.h"
#include "encoding/standard_codec.h"
#include "firebase_bridge/records.h"

namespace firebase_core_windows {

class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  static constexpr uint8_t kOptionsType = 129;
  static constexpr uint8_t kResponseType = 130;

  static const PigeonInternalCodecSerializer& SharedInstance();

  // A record is written as its type byte and its list form, field by field
  // as the record lays it out, without building the list.
  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* writer) const override;
  // Raises when a record does not decode; the codec turns that into "no
  // value".
  flutter::EncodableValue ReadValueOfType(
      uint8_t type, flutter::ByteStreamReader* reader) const override;

 private:
  void WriteOptions(const CoreFirebaseOptions& options,
                    flutter::ByteStreamWriter* writer) const;
  void WriteResponse(const CoreInitializeResponse& response,
                     flutter::ByteStreamWriter* writer) const;
};

}  // namespace firebase_core_windows
