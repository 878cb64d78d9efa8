/*
 * Turns a JSON configuration text into AppOptions. LoadDefaultOptions tries each name in
 * kConfigFileNames through LoadOptionsFromFile, which reads at most kMaxConfigFileSize bytes and
 * hands the text to ParseConfig. ParseConfig parses the embedded schema, then the JSON, and
 * verifies the built buffer before it copies the project values and those of the first Android
 * client. One AppOptions object is filled across every attempt and fields are only set here, so
 * values from a file that later fails stay in place. Parser errors are cut down to position and
 * kind before they are logged.
 */
#include "firebase_app/desktop_config.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <flatbuffers/idl.h>

#include "base/file_system.h"
#include "base/text.h"
#include "firebase_app/log.h"
#include "google_services_generated.h"
#include "google_services_text.h"

namespace firebase {
namespace {

// Sets only the fields present in the file, so absent ones keep what the options already held; the
// project number becomes the messaging sender ID.
void ReadProjectInfo(const fbs::ProjectInfo& project, AppOptions& options) {
  if (project.firebase_url() != nullptr) {
    options.set_database_url(project.firebase_url()->c_str());
  }
  if (project.project_number() != nullptr) {
    options.set_messaging_sender_id(project.project_number()->c_str());
  }
  if (project.storage_bucket() != nullptr) {
    options.set_storage_bucket(project.storage_bucket()->c_str());
  }
  if (project.project_id() != nullptr) {
    options.set_project_id(project.project_id()->c_str());
  }
}

// Null when the client has no client_info, no android_client_info, or no package_name in it.
const flatbuffers::String* AndroidPackageName(const fbs::Client& client) {
  const fbs::ClientInfo* info = client.client_info();
  if (info == nullptr || info->android_client_info() == nullptr) {
    return nullptr;
  }
  return info->android_client_info()->package_name();
}

// The first client with an Android package name, whatever that name is.
const fbs::Client* ChooseClient(const fbs::GoogleServices& config) {
  if (config.client() == nullptr) {
    return nullptr;
  }
  // Array order decides: a non-Android client is skipped, and of two Android clients the one
  // listed first wins.
  for (const fbs::Client* client : *config.client()) {
    if (client != nullptr && AndroidPackageName(*client) != nullptr) {
      return client;
    }
  }
  return nullptr;
}

// Precondition: `client` came from ChooseClient, so client_info and its package name are non-null;
// both are dereferenced here without checks.
void ReadClient(const fbs::Client& client, AppOptions& options) {
  options.set_package_name(AndroidPackageName(client)->c_str());
  if (client.api_key() != nullptr) {
    // The first entry with a current_key supplies the API key; entries without one are skipped and
    // later ones ignored.
    for (const fbs::ApiKey* key : *client.api_key()) {
      if (key != nullptr && key->current_key() != nullptr) {
        options.set_api_key(key->current_key()->c_str());
        break;
      }
    }
  }
  if (client.client_info()->mobilesdk_app_id() != nullptr) {
    options.set_app_id(client.client_info()->mobilesdk_app_id()->c_str());
  }
  const fbs::Services* services = client.services();
  // Any link of the nested path may be absent; the tracking ID is set only when every one is
  // present.
  if (services != nullptr && services->analytics_service() != nullptr &&
      services->analytics_service()->analytics_property() != nullptr &&
      services->analytics_service()->analytics_property()->tracking_id() !=
          nullptr) {
    options.set_tracking_id(services->analytics_service()
                                ->analytics_property()
                                ->tracking_id()
                                ->c_str());
  }
}

// Also runs after a failed load. Each value is dereferenced, so every getter has to return a
// string, empty when unset; package name, sender ID and tracking ID are never warned about.
void WarnAboutMissingFields(const AppOptions& options) {
  const struct {
    const char* label;
    const char* value;
  } fields[] = {{"Database URL", options.database_url()},
                {"Storage bucket", options.storage_bucket()},
                {"Project ID", options.project_id()},
                {"API key", options.api_key()},
                {"App ID", options.app_id()}};
  for (const auto& field : fields) {
    if (*field.value == '\0') {
      LogWarning("%s not set in the Firebase config.", field.label);
    }
  }
}

// The parser's own texts quote the file (a misplaced token, a number, a key),
// and the file holds an API key: only the position and one of these fixed
// kinds reach the log.
std::string DescribeParseError(const std::string& parser_error) {
  const struct {
    const char* parser_text;
    const char* kind;
  } kinds[] = {
      {"expecting: ", "unexpected token"},
      {"cannot parse value starting with", "unexpected value"},
      {"invalid number", "invalid number"},
      {"unknown escape code", "invalid escape sequence"},
      {"escape code must be followed by", "invalid escape sequence"},
      {"illegal UTF-8 sequence", "invalid UTF-8"},
      {"illegal Unicode sequence", "invalid Unicode escape"},
      {"illegal character in string constant", "illegal character in a string"},
      {"illegal character", "illegal character"},
      {"end of file in comment", "unterminated comment"},
      {"field set more than once", "field set more than once"},
      {"enum values need to be qualified", "value of the wrong type"},
      {"Cannot assign token", "value of the wrong type"},
      {"type mismatch", "value of the wrong type"},
      {"not a valid value", "value of the wrong type"},
      {"maximum parsing depth", "nested too deep"},
      {"invalid utf-8 byte order mark", "invalid byte order mark"},
      {"input file is empty", "empty file"},
  };
  // "<line>: <column>: error: <text>", or "(<line>, <column>): error: <text>"
  // in the parser's Windows form; only the first error counts.
  static constexpr char kErrorMark[] = "error: ";
  const size_t mark = parser_error.find(kErrorMark);
  if (mark == std::string::npos) {
    return "malformed JSON";
  }
  std::vector<std::string> numbers;
  bool in_number = false;
  // Collects every run of digits before the mark; only the last two are used, so digits earlier in
  // the prefix do not shift line and column.
  for (size_t at = 0; at < mark; ++at) {
    const bool digit =
        std::isdigit(static_cast<unsigned char>(parser_error[at]));
    if (digit && !in_number) {
      numbers.emplace_back();
    }
    if (digit) {
      numbers.back() += parser_error[at];
    }
    in_number = digit;
  }
  const char* kind = "malformed JSON";
  const size_t text = mark + sizeof(kErrorMark) - 1;
  // Prefix match where the first hit wins, so "illegal character in string constant" must stay
  // above the shorter "illegal character"; text matching no entry keeps "malformed JSON".
  for (const auto& candidate : kinds) {
    if (parser_error.compare(text, std::strlen(candidate.parser_text),
                             candidate.parser_text) == 0) {
      kind = candidate.kind;
      break;
    }
  }
  if (numbers.size() < 2) {
    return kind;
  }
  return "line " + numbers[numbers.size() - 2] + ", column " + numbers.back() +
         ": " + kind;
}

}  // namespace

// With both names failing the message lists "[google-services-desktop.json,
// google-services.json]". Stops at the first file that loads, so later names are never opened,
// while `options` keeps what failed attempts set.
bool LoadDefaultOptions(AppOptions& options) {
  std::string failed;
  for (const char* name : kConfigFileNames) {
    if (LoadOptionsFromFile(name, options)) {
      return true;
    }
    failed += failed.empty() ? name : std::string(", ") + name;
  }
  LogError(
      "Unable to load Firebase app options ([%s] are missing or malformed)",
      failed.c_str());
  return false;
}

bool LoadOptionsFromFile(const char* path, AppOptions& options) {
  // Every file problem, a short read included, counts as a missing file and
  // has no message.
  std::string text;
  // The path is converted from UTF-8 to the platform's form; a file over kMaxConfigFileSize bytes
  // fails the read, one of exactly that size loads.
  if (!platform::ReadWholeFile(platform::DefaultFileSystem(),
                               Utf8ToNative(path), kMaxConfigFileSize, &text)
           .ok()) {
    return false;
  }
  return ParseConfig(text.c_str(), options);
}

bool ParseConfig(const char* text, AppOptions& options) {
  // Keys the schema lacks are skipped at any depth instead of failing the parse.
  flatbuffers::IDLOptions parser_options;
  parser_options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(parser_options);
  if (!parser.Parse(kConfigSchemaText)) {
    // The core's fixed texts, kept word for word: the first names the failed
    // check, the "App::CreateFromJsonConfig()" below the core's public entry
    // that reads a configuration text.
    LogError("parse_schema_ok");
    LogAssert("Failed to load Firebase resource schema: %s.",
              parser.error_.c_str());
    return false;
  }
  // The JSON-only entry: the general one would also take schema syntax from
  // the file (and follow its includes).
  if (!parser.ParseJson(text)) {
    LogError(
        "Failed to parse Firebase config: %s. Check the config string passed "
        "to App::CreateFromJsonConfig()",
        DescribeParseError(parser.error_).c_str());
    return false;
  }
  // The built buffer is checked before any accessor reads it: at most 64 levels of nesting, a
  // million tables, and aligned fields.
  flatbuffers::Verifier verifier(parser.builder_.GetBufferPointer(),
                                 parser.builder_.GetSize(), /*max_depth=*/64,
                                 /*max_tables=*/1000000,
                                 /*check_alignment=*/true);
  if (!fbs::VerifyGoogleServicesBuffer(verifier)) {
    LogError(
        "Failed to parse Firebase config: integrity check failed. Check the "
        "config string passed to App::CreateFromJsonConfig()");
    return false;
  }
  const fbs::GoogleServices* config =
      fbs::GetGoogleServices(parser.builder_.GetBufferPointer());

  // A missing project_info skips the client too, while a missing client keeps the project values
  // already set; either way the call fails but the warnings still run.
  bool failed = false;
  if (config->project_info() == nullptr) {
    LogError("'project_info' not found in Firebase config.");
    failed = true;
  } else {
    ReadProjectInfo(*config->project_info(), options);
    if (const fbs::Client* client = ChooseClient(*config)) {
      ReadClient(*client, options);
    } else {
      LogError(
          "'client' data (oauth client ID, API key etc.) not found in Firebase "
          "config.");
      failed = true;
    }
  }
  WarnAboutMissingFields(options);
  return !failed;
}

}  // namespace firebase
