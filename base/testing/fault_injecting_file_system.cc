/*
 * Wraps a real FileSystem so that each call first passes through Enter, which records it and
 * checks the test's plans; only a call Enter lets through reaches the real one. Opened files are
 * wrapped too, and their calls go through the same Enter, so this object must outlive every file
 * it hands out. Plans, the call record and the failure count share one mutex, so calls from
 * several threads are recorded in a single order.
 */
#include "base/testing/fault_injecting_file_system.h"

#include <chrono>
#include <thread>
#include <utility>

namespace firebase::platform::testing {
namespace {

class FaultyReadableFile final : public ReadableFile {
 public:
  FaultyReadableFile(std::unique_ptr<ReadableFile> real,
                     FaultInjectingFileSystem& faults)
      : real_(std::move(real)), faults_(faults) {}

  Status GetSize(uint64_t* size) override {
    const Status planned = faults_.Enter(FileCall::kGetSize);
    return planned.ok() ? real_->GetSize(size) : planned;
  }
  Status Read(char* buffer, size_t size, size_t* got) override {
    const Status planned = faults_.Enter(FileCall::kRead);
    return planned.ok() ? real_->Read(buffer, size, got) : planned;
  }

 private:
  std::unique_ptr<ReadableFile> real_;
  FaultInjectingFileSystem& faults_;
};

class FaultyWritableFile final : public WritableFile {
 public:
  FaultyWritableFile(std::unique_ptr<WritableFile> real,
                     FaultInjectingFileSystem& faults)
      : real_(std::move(real)), faults_(faults) {}

  Status Write(const char* data, size_t size) override {
    const Status planned = faults_.Enter(FileCall::kWrite);
    if (!planned.ok()) {
      // What a filling disk takes before it refuses; its own answer adds
      // nothing to the planned one.
      static_cast<void>(real_->Write(data, size / 2));
      return planned;
    }
    return real_->Write(data, size);
  }
  Status Sync() override {
    const Status planned = faults_.Enter(FileCall::kSync);
    return planned.ok() ? real_->Sync() : planned;
  }
  Status Close() override {
    const Status planned = faults_.Enter(FileCall::kClose);
    // The file is closed whatever close reports.
    const Status closed = real_->Close();
    return planned.ok() ? closed : planned;
  }

 private:
  std::unique_ptr<WritableFile> real_;
  FaultInjectingFileSystem& faults_;
};

}  // namespace

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpenForReading:
      return "OpenForReading";
    case FileCall::kGetSize:
      return "GetSize";
    case FileCall::kRead:
      return "Read";
    case FileCall::kCreateNew:
      return "CreateNew";
    case FileCall::kWrite:
      return "Write";
    case FileCall::kSync:
      return "Sync";
    case FileCall::kClose:
      return "Close";
    case FileCall::kReplace:
      return "Replace";
    case FileCall::kRemove:
      return "Remove";
    case FileCall::kList:
      return "List";
    case FileCall::kTryLock:
      return "TryLock";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& real)
    : real_(real) {}

void FaultInjectingFileSystem::Fail(FileCall call, int nth, int code,
                                    Repeat repeat) {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.push_back(Plan{call, nth, code, repeat});
}

void FaultInjectingFileSystem::Stall(FileCall call, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  Plan plan{call, nth, 0, Repeat::kOnce};
  plan.stall = true;
  plans_.push_back(plan);
}

// Counting restarts too: seen lives in the plans being cleared, so a later Fail counts from the
// next call.
void FaultInjectingFileSystem::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.clear();
  calls_.clear();
  failures_ = 0;
}

std::vector<FileCall> FaultInjectingFileSystem::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

int FaultInjectingFileSystem::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

Status FaultInjectingFileSystem::Enter(FileCall call) {
  bool stall = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any plan is checked, so calls() lists failed and stalled calls as well as
    // clean ones.
    calls_.push_back(call);
    // Plans are checked in the order they were added, and the first one due ends the search, so
    // later plans for the same call do not count a call that an earlier plan failed or stalled.
    for (Plan& plan : plans_) {
      if (plan.call != call || plan.spent) {
        continue;
      }
      ++plan.seen;
      // Example: Fail(kWrite, 3, code, kOnce) lets the first two Writes through, fails the third
      // and is then spent; with kFromThenOn the fourth and every later Write fail too.
      if (plan.seen < plan.nth) {
        continue;
      }
      // A kOnce plan fires once; a kFromThenOn plan stays live and, because seen only grows, fires
      // on every later matching call.
      plan.spent = plan.repeat == Repeat::kOnce;
      if (!plan.stall) {
        ++failures_;
        return Status::SystemError(plan.code);
      }
      stall = true;
      break;
    }
  }
  // The sleep happens outside the lock, so other threads keep using this file system while one
  // call never returns; a stalled call is not counted in failures().
  if (stall) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  return Status();
}

Status FaultInjectingFileSystem::OpenForReading(
    const NativePath& path, std::unique_ptr<ReadableFile>* file) {
  Status status = Enter(FileCall::kOpenForReading);
  std::unique_ptr<ReadableFile> real;
  if (status.ok()) {
    status = real_.OpenForReading(path, &real);
  }
  // A planned or real open failure leaves *file untouched.
  if (status.ok()) {
    *file = std::make_unique<FaultyReadableFile>(std::move(real), *this);
  }
  return status;
}

Status FaultInjectingFileSystem::CreateNew(
    const NativePath& path, std::unique_ptr<WritableFile>* file) {
  Status status = Enter(FileCall::kCreateNew);
  std::unique_ptr<WritableFile> real;
  if (status.ok()) {
    status = real_.CreateNew(path, &real);
  }
  if (status.ok()) {
    *file = std::make_unique<FaultyWritableFile>(std::move(real), *this);
  }
  return status;
}

Status FaultInjectingFileSystem::Replace(const NativePath& from,
                                         const NativePath& to) {
  const Status planned = Enter(FileCall::kReplace);
  // Replace, Remove, List and TryLock pass straight through when no plan is due; a failed one
  // never reaches the real file system.
  return planned.ok() ? real_.Replace(from, to) : planned;
}

Status FaultInjectingFileSystem::Remove(const NativePath& path) {
  const Status planned = Enter(FileCall::kRemove);
  return planned.ok() ? real_.Remove(path) : planned;
}

Status FaultInjectingFileSystem::List(const NativePath& folder,
                                      std::vector<NativePath>* names) {
  const Status planned = Enter(FileCall::kList);
  return planned.ok() ? real_.List(folder, names) : planned;
}

Status FaultInjectingFileSystem::TryLock(const NativePath& path, uint64_t byte,
                                         std::unique_ptr<FileLock>* lock) {
  const Status planned = Enter(FileCall::kTryLock);
  return planned.ok() ? real_.TryLock(path, byte, lock) : planned;
}

}  // namespace firebase::platform::testing
