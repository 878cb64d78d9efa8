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

namespace {

// Fills options from the elements of a list form in order, without checking
// yet: Finish raises if anything was wrong, so a list is read to its end
// whatever it holds, and what a malformed list raises does not depend on the
// way it was read.
class OptionsBuilder {
 public:
  void Take(size_t position, EncodableValue&& element) {
    if (position >= CoreFirebaseOptions::kListSize) {
      return;
    }
    ++taken_;
    std::string* text = element.TryGet<std::string>() != nullptr
                            ? &element.Get<std::string>()
                            : nullptr;
    if (text == nullptr) {
      // The first four fields are texts; the others texts or null.
      if (position < 4 || !element.IsNull()) {
        malformed_ = true;
      }
      return;
    }
    switch (position) {
      case 0:
        options_.set_api_key(std::move(*text));
        break;
      case 1:
        options_.set_app_id(std::move(*text));
        break;
      case 2:
        options_.set_messaging_sender_id(std::move(*text));
        break;
      case 3:
        options_.set_project_id(std::move(*text));
        break;
      default:
        options_.set_optional_field(position, std::move(*text));
    }
  }

  // Raises BadVariantAccess for a short list or an element of a wrong kind.
  // The result refers to the builder's own record, so that the caller moves
  // it once, straight to where it is kept: use it before the builder goes.
  CoreFirebaseOptions&& Finish() && {
    if (malformed_ || taken_ < CoreFirebaseOptions::kListSize) {
      throw BadVariantAccess();
    }
    return std::move(options_);
  }

 private:
  CoreFirebaseOptions options_;
  size_t taken_ = 0;
  bool malformed_ = false;
};

}  // namespace

CoreFirebaseOptions CoreFirebaseOptions::FromList(const ValueList& list) {
  // A short list fails like a wrong kind would, without reading past it (or
  // copying it).
  if (list.size() < kListSize) {
    throw BadVariantAccess();
  }
  return FromList(ValueList(list.begin(), list.begin() + kListSize));
}

CoreFirebaseOptions CoreFirebaseOptions::FromList(ValueList&& list) {
  OptionsBuilder builder;
  for (size_t position = 0; position < list.size(); ++position) {
    builder.Take(position, std::move(list[position]));
  }
  return std::move(builder).Finish();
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
  // Moved out of the list, which is ours: a copy would be a dozen strings.
  CoreFirebaseOptions& options =
      list[1].Get<CustomValue>().ExtractRef<CoreFirebaseOptions>();
  CoreInitializeResponse response(std::move(list[0].Get<std::string>()),
                                  std::move(options), std::move(constants));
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

// The same bytes as the record's ToList written through WriteValue.
void PigeonInternalCodecSerializer::WriteOptions(
    const CoreFirebaseOptions& options,
    flutter::ByteStreamWriter* writer) const {
  writer->WriteByte(kOptionsType);
  const std::string* texts[CoreFirebaseOptions::kListSize] = {
      &options.api_key(), &options.app_id(), &options.messaging_sender_id(),
      &options.project_id()};
  for (size_t position = 4; position < CoreFirebaseOptions::kListSize;
       ++position) {
    const std::optional<std::string>& field = options.optional_field(position);
    texts[position] = field ? &*field : nullptr;
  }
  WriteTextList(texts, CoreFirebaseOptions::kListSize, writer);
}

void PigeonInternalCodecSerializer::WriteResponse(
    const CoreInitializeResponse& response,
    flutter::ByteStreamWriter* writer) const {
  writer->WriteByte(kResponseType);
  WriteListHeader(CoreInitializeResponse::kListSize, writer);
  WriteString(response.name(), writer);
  // The nested options go through this serializer, as a Custom value would.
  WriteOptions(response.options(), writer);
  const std::optional<bool>& enabled =
      response.automatic_data_collection_enabled();
  WriteValue(enabled ? EncodableValue(*enabled) : EncodableValue(), writer);
  WriteValue(EncodableValue(response.plugin_constants()), writer);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* reader) const {
  switch (type) {
    case kOptionsType: {
      // Read straight into the record, without collecting the list.
      OptionsBuilder builder;
      const std::optional<uint32_t> count = ReadListElements(
          reader, [&builder](uint32_t index, EncodableValue&& element) {
            builder.Take(index, std::move(element));
          });
      if (!count) {
        throw BadVariantAccess();
      }
      return CustomValue(std::move(builder).Finish());
    }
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
