/*
 * Writes a whole file through a uniquely named temporary in the same folder: create, write, sync,
 * close, then replace the target, retrying only replaces refused for sharing. Temporary names hold
 * the writer's process identity and a per-process count, and WriterOf parses them back so that a
 * sweep can remove the temporaries of ended writers. Each failure after the create removes the
 * temporary or reports it as leftover.
 */
#include "base/atomic_file_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "base/process_identity.h"

namespace firebase::platform {
namespace {

constexpr size_t kMaxStemLength = 32;
constexpr char kTemporarySuffix[] = ".tmp";

bool IsSeparator(NativePath::value_type unit) {
#ifdef _WIN32
  return unit == '/' || unit == '\\';
#else
  return unit == '/';
#endif
}

// Up to kMaxStemLength units of `name`, not cut inside a character.
NativePath Stem(const NativePath& name) {
  size_t length = std::min(name.size(), kMaxStemLength);
#ifdef _WIN32
  // A high surrogate without its low one.
  if (length < name.size() && length > 0 && name[length - 1] >= 0xD800 &&
      name[length - 1] <= 0xDBFF) {
    // Dropping the lone high surrogate leaves 31 units instead of half a character.
    --length;
  }
#else
  // A UTF-8 continuation byte where the cut would fall.
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
    // Steps back until the cut falls before a lead byte: a 3-byte character at units 30 to 32 is
    // dropped whole, leaving 30.
    --length;
  }
#endif
  return name.substr(0, length);
}

std::string Hex(uint64_t value) {
  char text[17];
  // Lowercase hex without leading zeros; 17 bytes hold the 16 digits of any 64-bit value plus the
  // terminator, and WriterOf accepts just these digits.
  std::snprintf(text, sizeof(text), "%" PRIx64, value);
  return text;
}

NativePath TemporaryFor(const NativePath& path) {
  // Shared by all threads; the atomic increment keeps two writes of one process from picking the
  // same name.
  static std::atomic<uint64_t> count{0};
  size_t name_start = path.size();
  // Walks back to the last separator, so only the file's own name is shortened and the folder is
  // kept whole.
  while (name_start > 0 && !IsSeparator(path[name_start - 1])) {
    --name_start;
  }
  return path.substr(0, name_start) + Stem(path.substr(name_start)) +
         Utf8ToNative("." + FormatProcessIdentity(CurrentProcess()) + "." +
                      Hex(++count) + kTemporarySuffix);
}

// The writer named in a temporary's name; false for any other name.
bool WriterOf(const NativePath& name, ProcessIdentity* writer) {
  const NativePath suffix = Utf8ToNative(kTemporarySuffix);
  if (name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const NativePath rest = name.substr(0, name.size() - suffix.size());
  // The last two dots are taken as the bounds of the count and of the writer's identity.
  const size_t count_dot = rest.rfind('.');
  if (count_dot == NativePath::npos || count_dot == 0 ||
      count_dot + 1 == rest.size()) {
    return false;
  }
  const size_t writer_dot = rest.rfind('.', count_dot - 1);
  if (writer_dot == NativePath::npos || writer_dot == 0) {
    return false;
  }
  for (size_t i = count_dot + 1; i < rest.size(); ++i) {
    const auto unit = rest[i];
    // Only lowercase hex digits, as Hex writes them, are accepted, so a name like
    // "file.<id>.2A.tmp" is not a temporary.
    if (!((unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f'))) {
      return false;
    }
  }
  return ParseProcessIdentity(
      NativeToUtf8(rest.substr(writer_dot + 1, count_dot - writer_dot - 1)),
      writer);
}

constexpr auto kReplacePause = std::chrono::milliseconds(5);

}  // namespace

AtomicWrite WriteFileAtomically(FileSystem& files, const NativePath& path,
                                const void* data, size_t size) {
  AtomicWrite result;
  const NativePath temporary = TemporaryFor(path);
  std::unique_ptr<WritableFile> file;
  Status status = files.CreateNew(temporary, &file);
  if (!status.ok()) {
    result.failed = AtomicWrite::Step::kCreate;
    result.cause = status;
    return result;
  }
  // The file is released first so that its open handle does not stand in the way of removing the
  // temporary.
  const auto fail = [&](AtomicWrite::Step step, const Status& cause) {
    file.reset();
    result.failed = step;
    result.cause = cause;
    const Status removed = files.Remove(temporary);
    if (!removed.ok()) {
      result.leftover = temporary;
      result.leftover_cause = removed;
    }
    return result;
  };
  status = file->Write(static_cast<const char*>(data), size);
  if (!status.ok()) {
    return fail(AtomicWrite::Step::kWrite, status);
  }
  // On the disk before it takes the file's place, so a crash leaves the old
  // file or the new one.
  status = file->Sync();
  if (!status.ok()) {
    return fail(AtomicWrite::Step::kSync, status);
  }
  status = file->Close();
  if (!status.ok()) {
    return fail(AtomicWrite::Step::kClose, status);
  }
  // Only a sharing refusal is retried, kReplacePause apart, up to kReplaceAttempts tries: with 400
  // tries, about 2 s pass before the write gives up.
  for (;;) {
    ++result.replace_attempts;
    status = files.Replace(temporary, path);
    if (status.ok()) {
      return result;
    }
    if (!IsSharingRefusal(status) ||
        result.replace_attempts == kReplaceAttempts) {
      return fail(AtomicWrite::Step::kReplace, status);
    }
    std::this_thread::sleep_for(kReplacePause);
  }
}

TemporarySweep SweepAbandonedTemporaries(FileSystem& files,
                                         const NativePath& folder) {
  TemporarySweep sweep;
  std::vector<NativePath> names;
  sweep.listed = files.List(folder, &names);
  if (!sweep.listed.ok()) {
    return sweep;
  }
  for (const NativePath& name : names) {
    ProcessIdentity writer;
    if (!WriterOf(name, &writer) || StateOf(writer) != ProcessState::kEnded) {
      continue;
    }
    NativePath leftover = folder;
    leftover += '/';
    leftover += name;
    const Status removed = files.Remove(leftover);
    if (removed.ok()) {
      ++sweep.removed;
    } else if (!IsFileMissing(removed)) {
      sweep.unremoved.emplace_back(leftover, removed);
    }
  }
  return sweep;
}

}  // namespace firebase::platform
