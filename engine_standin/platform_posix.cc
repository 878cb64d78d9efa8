// The stand-in on POSIX: file types through the C library and a placeholder
// view without a window. Data paths written the Windows way (backslashes) are
// accepted, since the host code that builds them is shared.
#include "engine_standin/internal/platform.h"

#include <unistd.h>

#include <sys/stat.h>

#include "base/program_path.h"
#include "engine_standin/internal/engine.h"

namespace flutter_standin {
namespace {

void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Path(const char16_t* path) {
  std::string out;
  for (; *path != 0; ++path) {
    char32_t unit = *path;
    if (unit >= 0xD800 && unit <= 0xDBFF && path[1] >= 0xDC00 &&
        path[1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (path[1] - 0xDC00);
      ++path;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = 0xFFFD;
    }
    AppendUtf8(unit == '\\' ? U'/' : unit, &out);
  }
  return out;
}

std::string ExecutableFolder() {
  firebase::NativePath program;
  if (!firebase::platform::ProgramPath(&program).ok()) {
    return ".";
  }
  return firebase::platform::FolderOf(program);
}

// A handle-sized placeholder: the native build has no windows.
class PlaceholderView final : public ViewWindow {
 public:
  HWND hwnd() const override {
    return reinterpret_cast<HWND>(const_cast<PlaceholderView*>(this));
  }
  void RequestFrame() override {}
  void Repaint() override {}
  bool HandleTopLevelMessage(HWND hwnd, UINT message, WPARAM wparam,
                             LPARAM lparam, LRESULT* result) override {
    // WM_GETMINMAXINFO: the windowed stand-in sets a minimum size there.
    if (message == 0x0024) {
      *result = 0;
      return true;
    }
    return false;
  }
  void FirstFrameShown() override {}
  void ScheduleRunner(std::chrono::steady_clock::duration delay) override {}
  void CloseTopLevel() override {}
};

}  // namespace

std::string ResolveDataPath(const FlutterDesktopPathChar* path) {
  std::string utf8 = Utf8Path(path);
  if (!utf8.empty() && utf8.front() == '/') {
    return utf8;
  }
  return ExecutableFolder() + "/" + utf8;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

UINT MonitorDpi(HMONITOR monitor) { return 96; }

std::unique_ptr<ViewWindow> CreateViewWindow(FlutterDesktopEngine* engine,
                                             int32_t width, int32_t height) {
  return std::make_unique<PlaceholderView>();
}

}  // namespace flutter_standin
