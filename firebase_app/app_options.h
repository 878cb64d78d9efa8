// The identifiers that tie an app to its cloud project and client. A field is
// missing when its text is empty.
#pragma once

#include <string>

namespace firebase {

class AppOptions {
 public:
  // Setters take NUL-terminated texts: anything after an embedded NUL byte
  // is dropped.
  const char* package_name() const { return package_name_.c_str(); }
  void set_package_name(const char* value) { package_name_ = value; }
  const char* api_key() const { return api_key_.c_str(); }
  void set_api_key(const char* value) { api_key_ = value; }
  const char* app_id() const { return app_id_.c_str(); }
  void set_app_id(const char* value) { app_id_ = value; }
  const char* database_url() const { return database_url_.c_str(); }
  void set_database_url(const char* value) { database_url_ = value; }
  const char* tracking_id() const { return tracking_id_.c_str(); }
  void set_tracking_id(const char* value) { tracking_id_ = value; }
  const char* messaging_sender_id() const {
    return messaging_sender_id_.c_str();
  }
  void set_messaging_sender_id(const char* value) {
    messaging_sender_id_ = value;
  }
  const char* storage_bucket() const { return storage_bucket_.c_str(); }
  void set_storage_bucket(const char* value) { storage_bucket_ = value; }
  const char* project_id() const { return project_id_.c_str(); }
  void set_project_id(const char* value) { project_id_ = value; }

 private:
  std::string package_name_;
  std::string api_key_;
  std::string app_id_;
  std::string database_url_;
  std::string tracking_id_;
  std::string messaging_sender_id_;
  std::string storage_bucket_;
  std::string project_id_;
};

// True when app ID, API key and project ID are present, after filling the
// missing ones of these three from the desktop configuration file. Reasons
// for refusal are logged at Error level.
bool ValidateAndFillOptions(AppOptions& options);

}  // namespace firebase
