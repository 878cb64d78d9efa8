// The bridge's message records, the codec extension that puts them on the
// wire (type bytes 129 and 130), and the result and error types of the host
// API with the reply envelope. Positions, kinds and type bytes are fixed by
// the application side.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "encoding/encodable_value.h"
#include "encoding/standard_codec.h"

namespace firebase_core_windows {

// Raised by a bounds-checked argument read; the text travels to the
// application side.
class InvalidVectorSubscript : public std::out_of_range {
 public:
  InvalidVectorSubscript() : std::out_of_range("invalid vector subscript") {}
};

// The element at `index`, or InvalidVectorSubscript.
const flutter::EncodableValue& ElementAt(const flutter::ValueList& list,
                                         size_t index);

class FlutterError {
 public:
  FlutterError(std::string code, std::string message,
               flutter::EncodableValue details = flutter::EncodableValue())
      : code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const flutter::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  flutter::EncodableValue details_;
};

template <typename T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : result_(value) {}
  ErrorOr(T&& value) : result_(std::move(value)) {}
  ErrorOr(const FlutterError& error) : result_(error) {}
  ErrorOr(FlutterError&& error) : result_(std::move(error)) {}

  bool has_error() const {
    return std::holds_alternative<FlutterError>(result_);
  }
  const T& value() const { return std::get<T>(result_); }
  const FlutterError& error() const { return std::get<FlutterError>(result_); }
  // The result itself, to be moved from while this object lives.
  T&& TakeValue() && { return std::get<T>(std::move(result_)); }

 private:
  std::variant<T, FlutterError> result_;
};

// Fourteen texts: four required, ten optional (absent or a string).
class CoreFirebaseOptions {
 public:
  static constexpr size_t kListSize = 14;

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
    return optional_fields_.at(position - 4);
  }
  void set_optional_field(size_t position, std::optional<std::string> value) {
    optional_fields_.at(position - 4) = std::move(value);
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
  std::array<std::optional<std::string>, kListSize - 4> optional_fields_;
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

  flutter::ValueList ToList() const;
  // Raises flutter::BadVariantAccess or flutter::BadAnyCast on a malformed
  // list, a short one included; never reads past the list. The second form
  // moves the name and the map out of the list.
  static CoreInitializeResponse FromList(const flutter::ValueList& list);
  static CoreInitializeResponse FromList(flutter::ValueList&& list);

 private:
  std::string name_;
  CoreFirebaseOptions options_;
  std::optional<bool> automatic_data_collection_enabled_;
  flutter::ValueMap plugin_constants_;
};

class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  static constexpr uint8_t kOptionsType = 129;
  static constexpr uint8_t kResponseType = 130;

  static const PigeonInternalCodecSerializer& SharedInstance();

  // A record is written as its type byte and its list form, field by field,
  // without building the list.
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

// [code, message, details].
flutter::EncodableValue ErrorReply(const FlutterError& error);
// [text, "Error", null]: argument checks and caught exceptions.
flutter::EncodableValue ErrorReply(const std::string& text);

}  // namespace firebase_core_windows
