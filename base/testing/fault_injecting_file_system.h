// Test support: a FileSystem that passes every call to another one, except
// the calls it was told to fail. Counts and records the calls it sees, so a
// test can first watch a clean run and then fail each call that run made.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace firebase::platform::testing {

// Every kind of call the interface offers, the calls on open files included.
enum class FileCall {
  kOpenForReading,
  kGetSize,
  kRead,
  kCreateNew,
  kWrite,
  kSync,
  kClose,
  kReplace,
  kRemove,
  kList,
  kTryLock,
};
const char* FileCallName(FileCall call);

class FaultInjectingFileSystem final : public FileSystem {
 public:
  enum class Repeat { kOnce, kFromThenOn };

  // `real` must outlive this object.
  explicit FaultInjectingFileSystem(FileSystem& real = DefaultFileSystem());

  // Makes the `nth` (from 1) call of `call` made after now fail with the
  // system error `code`, and with kFromThenOn every later one too. A failed
  // Write first writes half of its bytes, as a filling disk does.
  void Fail(FileCall call, int nth, int code, Repeat repeat);
  // Makes the `nth` (from 1) call of `call` made after now never return, as
  // a process stopped in the middle of it: only its end ends the call.
  void Stall(FileCall call, int nth);
  // Ends every planned failure and forgets the calls seen.
  void Reset();

  // The calls seen since construction or Reset, in order.
  std::vector<FileCall> calls() const;
  // How many calls failed by plan.
  int failures() const;

  Status OpenForReading(const NativePath& path,
                        std::unique_ptr<ReadableFile>* file) override;
  Status CreateNew(const NativePath& path,
                   std::unique_ptr<WritableFile>* file) override;
  Status Replace(const NativePath& from, const NativePath& to) override;
  Status Remove(const NativePath& path) override;
  Status List(const NativePath& folder,
              std::vector<NativePath>* names) override;
  Status TryLock(const NativePath& path, uint64_t byte,
                 std::unique_ptr<FileLock>* lock) override;

  // Records `call`; a planned failure when it is due, else success.
  Status Enter(FileCall call);

 private:
  struct Plan {
    FileCall call;
    int nth;
    int code;
    Repeat repeat;
    bool stall = false;
    int seen = 0;
    bool spent = false;
  };

  FileSystem& real_;
  mutable std::mutex mutex_;
  std::vector<Plan> plans_;
  std::vector<FileCall> calls_;
  int failures_ = 0;
};

}  // namespace firebase::platform::testing
