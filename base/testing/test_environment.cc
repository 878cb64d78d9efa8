/*
 * Each scoped helper creates or records something in its constructor and undoes it in its
 * destructor; the path helpers convert through UTF-8 so that tests can name files with non-ASCII
 * text.
 */
#include "base/testing/test_environment.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "base/file_system.h"

namespace vellmaris::testing {
namespace fs = std::filesystem;

namespace {

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

// An unset variable gives nullopt, kept apart from one set to an empty value, so the destructor
// can restore either state.
std::optional<std::string> GetVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetVariable(const std::string& name,
                 const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

fs::path PathFromUtf8(const std::string& utf8) { return fs::u8path(utf8); }

std::string PathToUtf8(const fs::path& path) { return path.u8string(); }

ScopedTempDir::ScopedTempDir(const std::string& name) {
  static std::atomic<int> counter{0};
  // Process id, clock reading and counter together keep folders from different processes, and from
  // the same process, apart.
  const auto stamp =
      std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = fs::temp_directory_path() /
          PathFromUtf8(name + "-" + std::to_string(ProcessId()) + "-" +
                       std::to_string(stamp) + "-" + std::to_string(counter++));
  // The throwing overload: a folder that cannot be made throws std::filesystem::filesystem_error
  // out of the constructor.
  fs::create_directories(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(
    std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(GetVariable(name_)) {
  SetVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  SetVariable(name_, previous_);
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const fs::path& path)
    : previous_(fs::current_path()) {
  fs::current_path(path);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

std::string ReadFileBytes(const fs::path& path) {
  std::string bytes;
  const firebase::platform::WholeFileRead read =
      firebase::platform::ReadWholeFile(path.native(), &bytes);
  if (!read.ok()) {
    // A non-fatal failure: the test goes on and gets the returned string.
    ADD_FAILURE() << "Cannot read " << PathToUtf8(path) << ": "
                  << read.cause.ToString();
  }
  return bytes;
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  // Binary mode, so on Windows the bytes are written without line-end translation; trunc replaces
  // any earlier contents.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vellmaris::testing
