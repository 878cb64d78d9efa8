// What the host API answers with: the result and error types handed to its
// result callbacks, and the error replies of the envelope every bridge
// channel answers in: [result] or [null] on success, [code, message,
// details] or [text, "Error", null] on error.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "encoding/encodable_value.h"

namespace firebase_core_windows {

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
  const T& value() const& { return std::get<T>(result_); }
  // The result itself, for its holder to move out.
  T& value() & { return std::get<T>(result_); }
  const FlutterError& error() const& { return std::get<FlutterError>(result_); }
  // Not of a temporary: the reference would outlive it.
  const T& value() const&& = delete;
  const FlutterError& error() const&& = delete;

 private:
  std::variant<T, FlutterError> result_;
};

// [code, message, details].
flutter::EncodableValue ErrorReply(const FlutterError& error);
// [text, "Error", null]: argument checks and caught exceptions.
flutter::EncodableValue ErrorReply(const std::string& text);

}  // namespace firebase_core_windows
