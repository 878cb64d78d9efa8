// Test support: a temporary folder, an environment variable and a working
// directory, each restored when the object goes away.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vellmaris::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds on destruction. `name` may hold non-ASCII UTF-8.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& name = "vellmaris");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ScopedEnvironmentVariable {
 public:
  // An absent value unsets the variable.
  ScopedEnvironmentVariable(std::string name,
                            const std::optional<std::string>& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) =
      delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& path);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// A path from UTF-8 text, and back.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// The whole file as bytes; a file that cannot be read fails the test.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes);

}  // namespace vellmaris::testing
