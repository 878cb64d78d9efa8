/*
 * Converts the two records to and from their list forms. Writing walks each record's ForEachField.
 * Reading options feeds every element to CoreFirebaseOptionsBuilder, which raises only in Finish,
 * after the whole list has been read. Each const-reference FromList copies the list and hands it
 * to the moving form, which takes the strings and the map out of it.
 */
#include "firebase_bridge/records.h"

namespace firebase_core_windows {

using flutter::BadVariantAccess;
using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

ValueList CoreFirebaseOptions::ToList() const {
  ValueList list;
  list.reserve(kListSize);
  // Each absent optional field becomes a Null element, so the list always has fourteen elements.
  ForEachField([&list](size_t, const std::string* text) {
    list.push_back(text != nullptr ? EncodableValue(*text) : EncodableValue());
  });
  return list;
}

void CoreFirebaseOptionsBuilder::Take(size_t position,
                                      EncodableValue&& element) {
  // Positions 14 and up are neither stored nor counted, so a longer list still passes Finish.
  if (position >= CoreFirebaseOptions::kListSize) {
    return;
  }
  ++taken_;
  std::string* text = element.TryGet<std::string>() != nullptr
                          ? &element.Get<std::string>()
                          : nullptr;
  if (text == nullptr) {
    // The required fields are texts; the others texts or null.
    if (position < CoreFirebaseOptions::kRequiredFields || !element.IsNull()) {
      malformed_ = true;
    }
    return;
  }
  switch (position) {
    case 0:
      options_->set_api_key(std::move(*text));
      break;
    case 1:
      options_->set_app_id(std::move(*text));
      break;
    case 2:
      options_->set_messaging_sender_id(std::move(*text));
      break;
    case 3:
      options_->set_project_id(std::move(*text));
      break;
    default:
      options_->set_optional_field(position, std::move(*text));
  }
}

void CoreFirebaseOptionsBuilder::Finish() const {
  if (malformed_ || taken_ < CoreFirebaseOptions::kListSize) {
    throw BadVariantAccess();
  }
}

CoreFirebaseOptions CoreFirebaseOptions::FromList(const ValueList& list) {
  // A short list fails like a wrong kind would, without reading past it (or
  // copying it).
  if (list.size() < kListSize) {
    throw BadVariantAccess();
  }
  // Only the first fourteen elements are copied, since the moving form ignores the rest anyway.
  return FromList(ValueList(list.begin(), list.begin() + kListSize));
}

CoreFirebaseOptions CoreFirebaseOptions::FromList(ValueList&& list) {
  CoreFirebaseOptions options;
  CoreFirebaseOptionsBuilder builder(&options);
  for (size_t position = 0; position < list.size(); ++position) {
    builder.Take(position, std::move(list[position]));
  }
  builder.Finish();
  return options;
}

ValueList CoreInitializeResponse::ToList() const {
  struct ListFields {
    void Text(const std::string& text) { list.emplace_back(text); }
    void Record(const CoreFirebaseOptions& options) {
      list.emplace_back(CustomValue(options));
    }
    void Flag(const std::optional<bool>& flag) {
      list.push_back(flag ? EncodableValue(*flag) : EncodableValue());
    }
    void Map(const ValueMap& map) { list.emplace_back(map); }
    ValueList list;
  } fields;
  fields.list.reserve(kListSize);
  ForEachField(fields);
  // A member of a local is not moved implicitly on return; the move avoids copying the list.
  return std::move(fields.list);
}

CoreInitializeResponse CoreInitializeResponse::FromList(const ValueList& list) {
  return FromList(ValueList(list));
}

CoreInitializeResponse CoreInitializeResponse::FromList(ValueList&& list) {
  if (list.size() < kListSize) {
    throw BadVariantAccess();
  }
  // A wrong kind at position 3 or 1 raises before anything is moved out of the list.
  ValueMap& constants = list[3].Get<ValueMap>();
  // Moved out of the list, which is ours: a copy would be a dozen strings.
  CoreFirebaseOptions& options =
      list[1].Get<CustomValue>().ExtractRef<CoreFirebaseOptions>();
  CoreInitializeResponse response(std::move(list[0].Get<std::string>()),
                                  std::move(options), std::move(constants));
  // A Null flag leaves the setting absent; any other element that is not a Bool raises.
  if (!list[2].IsNull()) {
    response.set_automatic_data_collection_enabled(list[2].Get<bool>());
  }
  return response;
}

}  // namespace firebase_core_windows
