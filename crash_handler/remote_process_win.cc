#include "crash_handler/remote_process_win.h"

#include <dbghelp.h>

#include <tlhelp32.h>

#include "base/scoped_handle.h"
#include "base/text.h"

namespace vellmaris::crash {

using firebase::platform::ScopedHandle;

bool ReadRemote(HANDLE process, uint64_t address, void* into, size_t size) {
  SIZE_T read = 0;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in another process
  const auto* remote = reinterpret_cast<const void*>(address);
  return address != 0 &&
         ReadProcessMemory(process, remote, into, size, &read) && read == size;
}

std::vector<Module> ListModules(HANDLE process) {
  // One snapshot: asking module by module reads the host's loader list
  // again for every module, seconds for the bundle's forty under load.
  ScopedHandle snapshot(CreateToolhelp32Snapshot(
      TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, GetProcessId(process)));
  std::vector<Module> modules;
  if (!snapshot) {
    return modules;
  }
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!Module32FirstW(snapshot.get(), &entry)) {
    return modules;
  }
  do {
    modules.push_back({firebase::NativeToUtf8(entry.szModule), entry.szExePath,
                       reinterpret_cast<uint64_t>(entry.modBaseAddr),
                       entry.modBaseSize});
  } while (Module32NextW(snapshot.get(), &entry));
  return modules;
}

Frame FrameAt(uint64_t address, const std::vector<Module>& modules) {
  for (const Module& module : modules) {
    if (address >= module.base && address - module.base < module.size) {
      return {module.name, address - module.base};
    }
  }
  return {std::string(), address};
}

void PrepareDebugHelp(HANDLE process) {
  SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS |
                SYMOPT_NO_PROMPTS);
  // Without invading the process: under Wine that would also read every
  // Unix library of the host, and with DBGHELP_NOLIVE set (see the
  // handler's start) it is refused.
  SymInitializeW(process, nullptr, FALSE);
}

namespace {

// The walk in progress: dbghelp's callbacks take no context of their own.
// Modules are made known to dbghelp only when the walk reaches them, a
// handful instead of the host's forty.
struct Walk {
  HANDLE process = nullptr;
  const std::vector<Module>* modules = nullptr;
  std::vector<bool> known;
};
thread_local Walk* walk = nullptr;

// The base of the module holding `address`, made known to dbghelp.
DWORD64 CALLBACK KnownModuleBase(HANDLE process, DWORD64 address) {
  for (size_t i = 0; walk != nullptr && i < walk->modules->size(); ++i) {
    const Module& module = (*walk->modules)[i];
    if (address >= module.base && address - module.base < module.size) {
      if (!walk->known[i]) {
        walk->known[i] = true;
        SymLoadModuleExW(process, nullptr, module.path.c_str(), nullptr,
                         module.base, static_cast<DWORD>(module.size), nullptr,
                         0);
      }
      return module.base;
    }
  }
  return 0;
}

void* CALLBACK FunctionTable(HANDLE process, DWORD64 address) {
  KnownModuleBase(process, address);
  return SymFunctionTableAccess64(process, address);
}

}  // namespace

// Whether `address` follows a call instruction in a module, as a return
// address on the stack does: call rel32 (E8), or call r/m64 (FF /2) in its
// two- to seven-byte forms.
bool FollowsCall(HANDLE process, uint64_t address,
                 const std::vector<Module>& modules) {
  constexpr int kLongestCall = 7;
  uint8_t code[kLongestCall] = {};
  if (FrameAt(address, modules).module.empty() ||
      !ReadRemote(process, address - kLongestCall, code, sizeof(code))) {
    return false;
  }
  if (code[kLongestCall - 5] == 0xE8) {
    return true;
  }
  for (const int length : {2, 3, 4, 6, 7}) {
    const uint8_t* call = code + kLongestCall - length;
    if (call[0] == 0xFF && ((call[1] >> 3) & 7) == 2) {
      return true;
    }
  }
  return false;
}

std::vector<Frame> WalkStack(HANDLE process, HANDLE thread, CONTEXT context,
                             const std::vector<Module>& modules,
                             size_t max_frames) {
  Walk this_walk{process, &modules, std::vector<bool>(modules.size())};
  walk = &this_walk;
  std::vector<Frame> frames;
  // Where the crash lies in no function that has unwind information (a
  // call through a bad pointer, an assembly routine such as the stack
  // probe that large frames call), the walker would take whatever is on
  // top of the stack for the return address. The caller's return address
  // is the first word near the top that follows a call.
  if (FunctionTable(process, context.Rip) == nullptr) {
    constexpr int kSearchedWords = 64;
    uint64_t words[kSearchedWords] = {};
    ReadRemote(process, context.Rsp, words, sizeof(words));
    frames.push_back(FrameAt(context.Rip, modules));
    int found = 0;
    while (found < kSearchedWords &&
           !FollowsCall(process, words[found], modules)) {
      ++found;
    }
    if (found == kSearchedWords) {
      walk = nullptr;
      return frames;
    }
    context.Rip = words[found];
    context.Rsp += (found + 1) * sizeof(uint64_t);
  }
  STACKFRAME64 frame = {};
  frame.AddrPC.Offset = context.Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context.Rsp;
  frame.AddrStack.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  uint64_t last_stack = 0;
  while (frames.size() < max_frames &&
         StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame,
                     &context, nullptr, FunctionTable, KnownModuleBase,
                     nullptr)) {
    // After the first frame, 0 or a stack that stops growing ends the walk.
    if (last_stack != 0 &&
        (frame.AddrPC.Offset == 0 || frame.AddrStack.Offset <= last_stack)) {
      break;
    }
    last_stack = frame.AddrStack.Offset;
    frames.push_back(FrameAt(frame.AddrPC.Offset, modules));
  }
  walk = nullptr;
  return frames;
}

}  // namespace vellmaris::crash
