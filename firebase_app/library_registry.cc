/*
 * Keeps a process-wide map from library name to version, and a user-agent text rebuilt from it
 * whenever an entry changes; each entry point takes registry_mutex, and the first call that writes
 * creates the registry. Since the map is a std::map, the text lists names in bytewise order,
 * whatever the order they were registered in.
 */
#include "firebase_app/library_registry.h"

#include <map>
#include <memory>

#include "base/no_destructor.h"
#include "firebase_app/log.h"
#include "firebase_app/registry_mutex.h"

namespace firebase {
namespace {

struct LibraryRegistry {
  std::map<std::string, std::string> libraries;
  std::string user_agent;
  bool defaults_registered = false;

  // Joins "name/version" pairs with single spaces: {a: 0, b: 1} appends "a/0 b/1 " and the
  // trailing space is dropped; an empty map leaves an empty string.
  void RebuildUserAgent() {
    user_agent.clear();
    for (const auto& [name, version] : libraries) {
      user_agent.append(name).append("/").append(version).append(" ");
    }
    if (!user_agent.empty()) {
      user_agent.pop_back();
    }
  }
};

// Created by the first registration, under registry_mutex.
std::unique_ptr<LibraryRegistry>& Registry() {
  static vellmaris::NoDestructor<std::unique_ptr<LibraryRegistry>> registry;
  return *registry;
}

LibraryRegistry& EnsureRegistry() {
  auto& registry = Registry();
  if (!registry) {
    registry = std::make_unique<LibraryRegistry>();
  }
  return *registry;
}

}  // namespace

void RegisterLibrary(const char* name, const char* version) {
  MutexLock lock(registry_mutex());
  LibraryRegistry& registry = EnsureRegistry();
  // Only an identical non-empty version skips the rebuild; an entry whose version is empty is
  // replaced without a warning.
  bool changed = true;
  auto found = registry.libraries.find(name);
  if (found != registry.libraries.end() && !found->second.empty()) {
    if (found->second == version) {
      changed = false;
    } else {
      LogWarning(
          "Library %s is already registered with version %s. This will be "
          "overridden with version %s.",
          name, found->second.c_str(), version);
    }
  }
  registry.libraries[name] = version;
  if (changed) {
    registry.RebuildUserAgent();
  }
}

void RegisterDefaultLibraries() {
  // Each RegisterLibrary call below takes this same mutex again, on the same thread, while it is
  // held here.
  MutexLock lock(registry_mutex());
  if (Registry() && Registry()->defaults_registered) {
    return;
  }
  EnsureRegistry();
  RegisterLibrary("fire-cpp", "13.5.0");
  RegisterLibrary("fire-cpp-os", "windows");
  RegisterLibrary("fire-cpp-arch", "x86_64");
  RegisterLibrary("fire-cpp-stl", "MD");
  RegisterLibrary("fire-cpp-buildsrc", "github_action_built");
  Registry()->defaults_registered = true;
}

std::string GetUserAgent() {
  MutexLock lock(registry_mutex());
  return Registry() ? Registry()->user_agent : std::string();
}

}  // namespace firebase
