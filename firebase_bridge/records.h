// The bridge's two message records and their list forms. Positions and kinds
// are fixed by the application side. Each record states its layout once, in
// ForEachField: ToList and the bridge's serializer (bridge_serializer.h) both
// write through it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "encoding/encodable_value.h"

namespace firebase_core_windows {

// Fourteen texts: four required, ten optional (absent or a string).
class CoreFirebaseOptions {
 public:
  static constexpr size_t kListSize = 14;
  static constexpr size_t kRequiredFields = 4;

  CoreFirebaseOptions() = default;
  CoreFirebaseOptions(std::string api_key, std::string app_id,
                      std::string messaging_sender_id, std::string project_id)
      : api_key_(std::move(api_key)),
        app_id_(std::move(app_id)),
        messaging_sender_id_(std::move(messaging_sender_id)),
        project_id_(std::move(project_id)) {}

  const std::string& api_key() const { return api_key_; }
  void set_api_key(std::string value) { api_key_ = std::move(value); }
  const std::string& app_id() const { return app_id_; }
  void set_app_id(std::string value) { app_id_ = std::move(value); }
  const std::string& messaging_sender_id() const {
    return messaging_sender_id_;
  }
  void set_messaging_sender_id(std::string value) {
    messaging_sender_id_ = std::move(value);
  }
  const std::string& project_id() const { return project_id_; }
  void set_project_id(std::string value) { project_id_ = std::move(value); }

  // Optional fields by position; 5, 6 and 8 have names of their own.
  const std::optional<std::string>& optional_field(size_t position) const {
    return optional_fields_.at(position - kRequiredFields);
  }
  void set_optional_field(size_t position, std::optional<std::string> value) {
    optional_fields_.at(position - kRequiredFields) = std::move(value);
  }
  const std::optional<std::string>& database_url() const {
    return optional_field(5);
  }
  void set_database_url(std::optional<std::string> value) {
    set_optional_field(5, std::move(value));
  }
  const std::optional<std::string>& storage_bucket() const {
    return optional_field(6);
  }
  void set_storage_bucket(std::optional<std::string> value) {
    set_optional_field(6, std::move(value));
  }
  const std::optional<std::string>& tracking_id() const {
    return optional_field(8);
  }
  void set_tracking_id(std::optional<std::string> value) {
    set_optional_field(8, std::move(value));
  }

  // The list form, element by element in position order: `text(position,
  // field)` with the field's text, or null for an absent optional field.
  template <typename TextField>
  void ForEachField(TextField&& text) const {
    text(size_t{0}, &api_key_);
    text(size_t{1}, &app_id_);
    text(size_t{2}, &messaging_sender_id_);
    text(size_t{3}, &project_id_);
    for (size_t position = kRequiredFields; position < kListSize; ++position) {
      const std::optional<std::string>& field = optional_field(position);
      text(position, field ? &*field : nullptr);
    }
  }

  flutter::ValueList ToList() const;
  // Raises flutter::BadVariantAccess on a malformed list, a short one
  // included; never reads past the list. The second form moves the texts out
  // of the list.
  static CoreFirebaseOptions FromList(const flutter::ValueList& list);
  static CoreFirebaseOptions FromList(flutter::ValueList&& list);

 private:
  std::string api_key_;
  std::string app_id_;
  std::string messaging_sender_id_;
  std::string project_id_;
  std::array<std::optional<std::string>, kListSize - kRequiredFields>
      optional_fields_;
};

// Fills a record from the elements of its list form in order, without
// checking yet: Finish raises if anything was wrong, so a list is read to its
// end whatever it holds, and what a malformed list raises does not depend on
// the way it was read. FromList and the bridge's decoder both read through
// it.
class CoreFirebaseOptionsBuilder {
 public:
  // `options` must outlive the builder; the texts are moved into it.
  explicit CoreFirebaseOptionsBuilder(CoreFirebaseOptions* options)
      : options_(options) {}

  // Elements past the list form are ignored.
  void Take(size_t position, flutter::EncodableValue&& element);

  // Raises flutter::BadVariantAccess when the list was short or held an
  // element of a wrong kind.
  void Finish() const;

 private:
  CoreFirebaseOptions* options_;
  size_t taken_ = 0;
  bool malformed_ = false;
};

// The description of one app sent to the application side.
class CoreInitializeResponse {
 public:
  static constexpr size_t kListSize = 4;

  CoreInitializeResponse() = default;
  CoreInitializeResponse(std::string name, CoreFirebaseOptions options,
                         flutter::ValueMap plugin_constants)
      : name_(std::move(name)),
        options_(std::move(options)),
        plugin_constants_(std::move(plugin_constants)) {}

  const std::string& name() const { return name_; }
  const CoreFirebaseOptions& options() const { return options_; }
  const std::optional<bool>& automatic_data_collection_enabled() const {
    return automatic_data_collection_enabled_;
  }
  void set_automatic_data_collection_enabled(std::optional<bool> value) {
    automatic_data_collection_enabled_ = value;
  }
  const flutter::ValueMap& plugin_constants() const {
    return plugin_constants_;
  }

  // The list form, in position order: `fields.Text(name)`,
  // `fields.Record(options)`, `fields.Flag(automatic_data_collection_enabled)`
  // (a Bool, or Null when absent), `fields.Map(plugin_constants)`.
  template <typename Fields>
  void ForEachField(Fields&& fields) const {
    fields.Text(name_);
    fields.Record(options_);
    fields.Flag(automatic_data_collection_enabled_);
    fields.Map(plugin_constants_);
  }

  flutter::ValueList ToList() const;
  // Raises flutter::BadVariantAccess or flutter::BadAnyCast on a malformed
  // list, a short one included; never reads past the list. The second form
  // moves the name, the options and the map out of the list.
  static CoreInitializeResponse FromList(const flutter::ValueList& list);
  static CoreInitializeResponse FromList(flutter::ValueList&& list);

 private:
  std::string name_;
  CoreFirebaseOptions options_;
  std::optional<bool> automatic_data_collection_enabled_;
  flutter::ValueMap plugin_constants_;
};

}  // namespace firebase_core_windows
