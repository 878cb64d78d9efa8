#include "firebase_bridge/messages.h"

namespace firebase_core_windows {

using flutter::BadVariantAccess;
using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

const EncodableValue& ElementAt(const ValueList& list, size_t index) {
  if (index >= list.size()) {
    throw InvalidVectorSubscript();
  }
  return list[index];
}

ValueList CoreFirebaseOptions::ToList() const {
  ValueList list;
  list.reserve(kListSize);
  list.emplace_back(api_key_);
  list.emplace_back(app_id_);
  list.emplace_back(messaging_sender_id_);
  list.emplace_back(project_id_);
  for (const std::optional<std::string>& field : optional_fields_) {
    list.push_back(field ? EncodableValue(*field) : EncodableValue());
  }
  return list;
}

CoreFirebaseOptions CoreFirebaseOptions::FromList(const ValueList& list) {
  // A short list fails like a wrong kind would, without reading past it.
  if (list.size() < kListSize) {
    throw BadVariantAccess();
  }
  // Every required text is checked before anything is copied.
  for (size_t i = 0; i < 4; ++i) {
    list[i].Get<std::string>();
  }
  CoreFirebaseOptions options(
      list[0].Get<std::string>(), list[1].Get<std::string>(),
      list[2].Get<std::string>(), list[3].Get<std::string>());
  for (size_t position = 4; position < kListSize; ++position) {
    if (!list[position].IsNull()) {
      options.set_optional_field(position, list[position].Get<std::string>());
    }
  }
  return options;
}

ValueList CoreInitializeResponse::ToList() const {
  ValueList list;
  list.reserve(kListSize);
  list.emplace_back(name_);
  list.emplace_back(CustomValue(options_));
  list.push_back(automatic_data_collection_enabled_
                     ? EncodableValue(*automatic_data_collection_enabled_)
                     : EncodableValue());
  list.emplace_back(plugin_constants_);
  return list;
}

CoreInitializeResponse CoreInitializeResponse::FromList(const ValueList& list) {
  return FromList(ValueList(list));
}

CoreInitializeResponse CoreInitializeResponse::FromList(ValueList&& list) {
  if (list.size() < kListSize) {
    throw BadVariantAccess();
  }
  ValueMap& constants = list[3].Get<ValueMap>();
  const CoreFirebaseOptions& options =
      list[1].Get<CustomValue>().ExtractRef<CoreFirebaseOptions>();
  std::string& name = list[0].Get<std::string>();
  CoreInitializeResponse response(std::move(name), options,
                                  std::move(constants));
  if (!list[2].IsNull()) {
    response.set_automatic_data_collection_enabled(list[2].Get<bool>());
  }
  return response;
}

const PigeonInternalCodecSerializer&
PigeonInternalCodecSerializer::SharedInstance() {
  static const PigeonInternalCodecSerializer instance;
  return instance;
}

void PigeonInternalCodecSerializer::WriteValue(
    const EncodableValue& value, flutter::ByteStreamWriter* writer) const {
  if (const CustomValue* custom = value.TryGet<CustomValue>()) {
    // The nested records go through this serializer again.
    if (const auto* options = custom->Extract<CoreFirebaseOptions>()) {
      writer->WriteByte(kOptionsType);
      WriteValue(EncodableValue(options->ToList()), writer);
      return;
    }
    if (const auto* response = custom->Extract<CoreInitializeResponse>()) {
      writer->WriteByte(kResponseType);
      WriteValue(EncodableValue(response->ToList()), writer);
      return;
    }
  }
  flutter::StandardCodecSerializer::WriteValue(value, writer);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* reader) const {
  switch (type) {
    case kOptionsType:
      return CustomValue(
          CoreFirebaseOptions::FromList(ReadValue(reader).Get<ValueList>()));
    case kResponseType:
      return CustomValue(CoreInitializeResponse::FromList(
          std::move(ReadValue(reader).Get<ValueList>())));
    default:
      return flutter::StandardCodecSerializer::ReadValueOfType(type, reader);
  }
}

EncodableValue ErrorReply(const FlutterError& error) {
  return ValueList{EncodableValue(error.code()),
                   EncodableValue(error.message()), error.details()};
}

EncodableValue ErrorReply(const std::string& text) {
  return ValueList{EncodableValue(text), EncodableValue("Error"),
                   EncodableValue()};
}

}  // namespace firebase_core_windows
