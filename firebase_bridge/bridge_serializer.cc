/*
 * Channel codec serializer that adds two record types, the options and the initialize response, on
 * top of the standard codec. WriteValue sends a Custom value holding either record to its own
 * writer, and everything else to the standard serializer. ReadValueOfType reverses this by type
 * byte. Each record goes out as its type byte followed by a list of its fields.
 */
#include "firebase_bridge/bridge_serializer.h"

#include <optional>
#include <string>

namespace firebase_core_windows {

using flutter::BadVariantAccess;
using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

const PigeonInternalCodecSerializer&
PigeonInternalCodecSerializer::SharedInstance() {
  // A function-local static is built once, on first use, so every caller shares one serializer.
  static const PigeonInternalCodecSerializer instance;
  return instance;
}

void PigeonInternalCodecSerializer::WriteValue(
    const EncodableValue& value, flutter::ByteStreamWriter* writer) const {
  if (const CustomValue* custom = value.TryGet<CustomValue>()) {
    if (const auto* options = custom->Extract<CoreFirebaseOptions>()) {
      WriteOptions(*options, writer);
      return;
    }
    if (const auto* response = custom->Extract<CoreInitializeResponse>()) {
      WriteResponse(*response, writer);
      return;
    }
  }
  flutter::StandardCodecSerializer::WriteValue(value, writer);
}

void PigeonInternalCodecSerializer::WriteOptions(
    const CoreFirebaseOptions& options,
    flutter::ByteStreamWriter* writer) const {
  writer->WriteByte(kOptionsType);
  // Slots are indexed by field position; any position ForEachField does not visit stays null.
  const std::string* texts[CoreFirebaseOptions::kListSize] = {};
  options.ForEachField([&texts](size_t position, const std::string* text) {
    texts[position] = text;
  });
  WriteTextList(texts, CoreFirebaseOptions::kListSize, writer);
}

void PigeonInternalCodecSerializer::WriteResponse(
    const CoreInitializeResponse& response,
    flutter::ByteStreamWriter* writer) const {
  // Each element as WriteValue would write it, without building it.
  struct WireFields {
    void Text(const std::string& text) { WriteString(text, writer); }
    // Through this serializer, as a Custom value would go.
    void Record(const CoreFirebaseOptions& options) {
      serializer->WriteOptions(options, writer);
    }
    void Flag(const std::optional<bool>& flag) {
      // An empty optional goes out as the null value, and a set one as a bool.
      serializer->WriteValue(flag ? EncodableValue(*flag) : EncodableValue(),
                             writer);
    }
    // No map in memory comes near the length field's limit.
    void Map(const ValueMap& map) {
      WriteMapHeader(map.size(), writer);
      for (const auto& [key, mapped] : map) {
        // Keys and values go through WriteValue, so custom records nested in the map use this
        // serializer too.
        serializer->WriteValue(key, writer);
        serializer->WriteValue(mapped, writer);
      }
    }
    const PigeonInternalCodecSerializer* serializer;
    flutter::ByteStreamWriter* writer;
  };
  writer->WriteByte(kResponseType);
  // The header announces kListSize elements, so the fields written next must number exactly that
  // many for the list to decode.
  WriteListHeader(CoreInitializeResponse::kListSize, writer);
  response.ForEachField(WireFields{this, writer});
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* reader) const {
  switch (type) {
    case kOptionsType: {
      // Read straight into the record, without collecting the list.
      CustomValue record;
      CoreFirebaseOptionsBuilder builder(
          &record.Emplace<CoreFirebaseOptions>());
      const std::optional<uint32_t> count = ReadListElements(
          reader, [&builder](uint32_t index, EncodableValue&& element) {
            builder.Take(index, std::move(element));
          });
      // A list that cannot be read fails the whole record with BadVariantAccess, and Finish is
      // then never called.
      if (!count) {
        throw BadVariantAccess();
      }
      builder.Finish();
      return record;
    }
    case kResponseType:
      // Unlike the options, the response is first read whole as a list and then converted into the
      // record.
      return CustomValue(CoreInitializeResponse::FromList(
          std::move(ReadValue(reader).Get<ValueList>())));
    default:
      return flutter::StandardCodecSerializer::ReadValueOfType(type, reader);
  }
}

}  // namespace firebase_core_windows
