// What reaches the disk, seen at the system calls: this test binary's import
// slots for FlushFileBuffers and MoveFileExW are pointed at recorders, so
// the product's calls are recorded as made.
#include "base/atomic_file_writer.h"

#include "base/win32.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/test_environment.h"

namespace firebase::platform {
namespace {

std::mutex calls_mutex;
std::vector<std::string> calls;

using FlushFunction = BOOL(WINAPI*)(HANDLE);
using MoveFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
// Set before the swapped slots are used, so that the recorders can reach the real functions.
FlushFunction real_flush = nullptr;
MoveFunction real_move = nullptr;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(calls_mutex);
  calls.push_back(call);
}

BOOL WINAPI RecordingFlush(HANDLE file) {
  Record("FlushFileBuffers");
  return real_flush(file);
}

BOOL WINAPI RecordingMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // Recorded separately from a plain move, so the check can tell whether the rename used
  // MOVEFILE_WRITE_THROUGH, which returns only once the move has reached the disk.
  Record((flags & MOVEFILE_WRITE_THROUGH) != 0 ? "MoveFileExW write-through"
                                               : "MoveFileExW");
  return real_move(from, to, flags);
}

// The slot of this program's import table through which it calls
// `function` of kernel32.
void** ImportSlot(const char* function) {
  // The running executable's own image, whose import table holds the slots its calls go through;
  // the DOS header's e_lfanew leads to the NT headers and so to that table.
  auto* image = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
           image + imports.VirtualAddress);
       module->Name != 0; ++module) {
    // Module names are compared without case, since an import table may spell kernel32 in any
    // case.
    if (_stricmp(reinterpret_cast<const char*>(image + module->Name),
                 "kernel32.dll") != 0) {
      continue;
    }
    // OriginalFirstThunk lists the imported names and FirstThunk the addresses the loader filled
    // in, in the same order, so both advance together.
    auto* names =
        reinterpret_cast<IMAGE_THUNK_DATA*>(image + module->OriginalFirstThunk);
    auto* slots =
        reinterpret_cast<IMAGE_THUNK_DATA*>(image + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // Imports by ordinal carry no name to match, so they are skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        continue;
      }
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          image + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) ==
          0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  // Null when this binary does not import the function by name from kernel32, which the caller
  // asserts against.
  return nullptr;
}

// Puts `replacement` in `slot` for the object's lifetime.
class SlotSwap {
 public:
  SlotSwap(void** slot, void* replacement) : slot_(slot) {
    DWORD was = 0;
    // The import table may sit in read-only memory, so the slot is made writable for the swap and
    // its old protection is put back.
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &was);
    original_ = *slot_;
    *slot_ = replacement;
    VirtualProtect(slot_, sizeof(void*), was, &was);
  }
  // Puts the real function back when the object leaves scope.
  ~SlotSwap() {
    DWORD was = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &was);
    *slot_ = original_;
    VirtualProtect(slot_, sizeof(void*), was, &was);
  }
  SlotSwap(const SlotSwap&) = delete;
  SlotSwap& operator=(const SlotSwap&) = delete;
  void* original() const { return original_; }

 private:
  void** slot_;
  void* original_ = nullptr;
};

TEST(AtomicFileWriterWinTest, FileAndItsNewNameReachTheDisk) {
  void** flush_slot = ImportSlot("FlushFileBuffers");
  void** move_slot = ImportSlot("MoveFileExW");
  ASSERT_NE(flush_slot, nullptr);
  ASSERT_NE(move_slot, nullptr);
  vellmaris::testing::ScopedTempDir folder("vellmaris-atomic-disk");
  const std::wstring path = (folder.path() / L"file").native();
  AtomicWrite written;
  {
    const SlotSwap flush(flush_slot, reinterpret_cast<void*>(&RecordingFlush));
    const SlotSwap move(move_slot, reinterpret_cast<void*>(&RecordingMove));
    real_flush = reinterpret_cast<FlushFunction>(flush.original());
    real_move = reinterpret_cast<MoveFunction>(move.original());
    // Only calls made while both swaps are in place are recorded, and the slots are restored
    // before any assertion runs.
    written = WriteFileAtomically(DefaultFileSystem(), path, "bytes", 5);
  }
  ASSERT_TRUE(written.ok()) << written.cause.ToString();
  std::lock_guard<std::mutex> lock(calls_mutex);
  // The file's buffers are flushed before the move, and the move itself is write-through.
  EXPECT_EQ(calls, (std::vector<std::string>{"FlushFileBuffers",
                                             "MoveFileExW write-through"}));
}

}  // namespace
}  // namespace firebase::platform
