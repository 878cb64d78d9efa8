// The stand-in on Windows: files by UTF-16 path, the monitor's real DPI, and
// a real child view window that paints what the application is doing.
#include "engine_standin/internal/platform.h"

#include "base/win32.h"

#include <shellscalingapi.h>

#include <string>

#include "base/program_path.h"
#include "base/text.h"
#include "engine_standin/internal/engine.h"

namespace flutter_standin {
namespace {

// The window class name is registered once per process and used only by Create below.
constexpr wchar_t kViewClassName[] = L"VELLMARIS_ENGINE_STANDIN_VIEW";
// These private messages let engine calls hand work to the view's window procedure, so drawing,
// starting the application and advancing the scenario run later on the thread that owns the window
// instead of inside the caller.
constexpr UINT kFrameMessage = WM_APP + 1;
constexpr UINT kStartMessage = WM_APP + 2;
constexpr UINT kRunnerMessage = WM_APP + 3;
// Only this one timer id is used, so a later SetTimer replaces a pending one and KillTimer in the
// window procedure cancels whichever is set.
constexpr UINT_PTR kRunnerTimer = 1;
// The size below which the top-level window cannot be dragged: what the
// stand-in does with WM_GETMINMAXINFO, so that the "engine handled it" path
// of the host is exercised for real.
constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;

// A drive path such as "C:\data" or "C:/data" is absolute, and so is anything starting with a
// slash or backslash, which covers "\\server\share"; a drive-relative "C:data" counts as relative.
bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' &&
          (path[2] == L'\\' || path[2] == L'/')) ||
         (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

// Falls back to "." when the program path can't be found, so a relative data path then resolves
// against the current directory.
std::wstring ExecutableFolder() {
  firebase::NativePath program;
  if (!firebase::platform::ProgramPath(&program).ok()) {
    return L".";
  }
  return firebase::platform::FolderOf(program);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Gives INVALID_FILE_ATTRIBUTES for a missing or unreachable path, which both callers check before
// testing the directory bit.
DWORD Attributes(const std::string& path) {
  return GetFileAttributesW(firebase::Utf8ToNative(path).c_str());
}

class Win32View final : public ViewWindow {
 public:
  explicit Win32View(FlutterDesktopEngine* engine) : engine_(engine) {}
  ~Win32View() override {
    if (hwnd_ != nullptr) {
      // Clearing the user data before DestroyWindow keeps WM_NCDESTROY, and any other message sent
      // during destruction, from reaching this object while it is being torn down.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
    if (font_ != nullptr) {
      DeleteObject(font_);
    }
  }

  bool Create(int32_t width, int32_t height) {
    // The function-local static registers the class once, thread-safely; if registration fails,
    // every later Create fails too without trying again.
    static const bool registered = [] {
      WNDCLASSW window_class = {};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = WindowProc;
      window_class.hInstance = ThisModule();
      window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      window_class.lpszClassName = kViewClassName;
      return RegisterClassW(&window_class) != 0;
    }();
    if (!registered) {
      return false;
    }
    // A message-only child until the host attaches it to its window.
    hwnd_ =
        CreateWindowExW(0, kViewClassName, L"vellmaris view",
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
                        height, HWND_MESSAGE, nullptr, ThisModule(), this);
    return hwnd_ != nullptr;
  }

  HWND hwnd() const override { return hwnd_; }

  // Each call posts its own message, so DrawFrame runs once per request, later, on the window's
  // thread.
  void RequestFrame() override { PostMessageW(hwnd_, kFrameMessage, 0, 0); }

  void Repaint() override { InvalidateRect(hwnd_, nullptr, TRUE); }

  bool HandleTopLevelMessage(HWND hwnd, UINT message, WPARAM wparam,
                             LPARAM lparam, LRESULT* result) override {
    // Only WM_GETMINMAXINFO is answered; with a zero lparam there is no MINMAXINFO to fill, so the
    // message is left to the host.
    if (message != WM_GETMINMAXINFO || lparam == 0) {
      return false;
    }
    // The minimum is scaled from 96 DPI to the top-level window's DPI: at 144 DPI it becomes 480
    // by 360 pixels, and without a window it stays 320 by 240.
    const UINT dpi = hwnd != nullptr ? GetDpiForWindow(hwnd) : 96;
    auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
    limits->ptMinTrackSize.x = MulDiv(kMinimumWidth, static_cast<int>(dpi), 96);
    limits->ptMinTrackSize.y =
        MulDiv(kMinimumHeight, static_cast<int>(dpi), 96);
    *result = 0;
    return true;
  }

  void FirstFrameShown() override {
    // The root's outer position and size go to the transcript only when the view sits inside a
    // separate, visible top-level window.
    HWND root = GetAncestor(hwnd_, GA_ROOT);
    if (root != nullptr && root != hwnd_ && IsWindowVisible(root)) {
      RECT rect = {};
      GetWindowRect(root, &rect);
      engine_->AddTranscriptLine("window " + std::to_string(rect.left) + " " +
                                 std::to_string(rect.top) + " " +
                                 std::to_string(rect.right - rect.left) + " " +
                                 std::to_string(rect.bottom - rect.top));
    }
    // The application starts once the host's message loop runs.
    PostMessageW(hwnd_, kStartMessage, 0, 0);
  }

  // Rounding up means the runner is never woken early: 1.2 ms becomes a 2 ms timer, while a zero
  // or negative delay posts a message instead.
  void ScheduleRunner(std::chrono::steady_clock::duration delay) override {
    const auto milliseconds =
        std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    if (milliseconds <= 0) {
      PostMessageW(hwnd_, kRunnerMessage, 0, 0);
    } else {
      SetTimer(hwnd_, kRunnerTimer, static_cast<UINT>(milliseconds), nullptr);
    }
  }

  // Posting WM_CLOSE lets the top-level window go through its usual close handling; a view that is
  // its own root does nothing.
  void CloseTopLevel() override {
    HWND root = GetAncestor(hwnd_, GA_ROOT);
    if (root != nullptr && root != hwnd_) {
      PostMessageW(root, WM_CLOSE, 0, 0);
    }
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
    // WM_NCCREATE is the first message that carries the CreateWindowExW parameter, so the
    // Win32View pointer is stored then; messages before it find no object and go straight to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self =
        reinterpret_cast<Win32View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      switch (message) {
        case kFrameMessage:
          self->engine_->DrawFrame();
          return 0;
        case kStartMessage:
          self->engine_->StartApplication();
          return 0;
        case kRunnerMessage:
        // The immediate message and the timer both end here; killing the timer first makes it fire
        // once, since a Windows timer otherwise repeats.
        case WM_TIMER:
          KillTimer(hwnd, kRunnerTimer);
          self->RunScenario();
          return 0;
        case WM_PAINT:
          self->Paint();
          return 0;
        case WM_NCDESTROY:
          // Destroyed with its parent before the stand-in let go of it.
          SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
          self->hwnd_ = nullptr;
          // Breaks instead of returning so DefWindowProcW still handles WM_NCDESTROY.
          break;
        // The parent's DPI changed, so the font is rebuilt for the new DPI and the whole window is
        // repainted with it.
        case WM_DPICHANGED_AFTERPARENT:
          self->UpdateFont();
          InvalidateRect(hwnd, nullptr, TRUE);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // While AdvanceApplication returns a wait, the runner schedules itself again after it; once it
  // returns nothing, the runner stops calling itself.
  void RunScenario() {
    if (auto wait = engine_->AdvanceApplication()) {
      ScheduleRunner(*wait);
    }
  }

  // A negative height asks for a 10-point character height at the window's DPI: at 96 DPI,
  // MulDiv(10, 96, 72) rounds 13.33 to 13, giving -13.
  void UpdateFont() {
    if (font_ != nullptr) {
      DeleteObject(font_);
    }
    const int dpi = static_cast<int>(GetDpiForWindow(hwnd_));
    font_ = CreateFontW(-MulDiv(10, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                        FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        FIXED_PITCH | FF_MODERN, L"Courier New");
  }

  // The header, then as many of the latest transcript lines as fit.
  void Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The font is made on the first paint if no DPI change has made it yet.
    if (font_ == nullptr) {
      UpdateFont();
    }
    HGDIOBJ old_font = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    // An 8-pixel margin at 96 DPI, scaled with the window: 12 pixels at 144 DPI.
    const int margin = MulDiv(8, static_cast<int>(GetDpiForWindow(hwnd_)), 96);
    RECT area = {client.left + margin, client.top + margin,
                 client.right - margin, client.bottom - margin};
    const UINT format = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

    SetTextColor(dc, RGB(0x20, 0x40, 0x80));
    const std::wstring header =
        L"vellmaris \u2014 engine stand-in: what the application does";
    // The header is measured on a copy of the area, so its wrapped height plus one margin can push
    // the transcript area down.
    RECT measured = area;
    DrawTextW(dc, header.c_str(), -1, &measured, format | DT_CALCRECT);
    DrawTextW(dc, header.c_str(), -1, &area, format);
    area.top += (measured.bottom - measured.top) + margin;

    // Measure from the newest line backwards, then draw oldest first.
    std::vector<std::pair<std::wstring, int>> visible;
    // Lines are measured newest first against the height left, stopping at the first that doesn't
    // fit, so the newest lines stay on screen with no gap between them; the kept lines are then
    // drawn in reverse, oldest at the top.
    int height_left = area.bottom - area.top;
    for (auto line = engine_->window_lines().rbegin();
         line != engine_->window_lines().rend(); ++line) {
      std::wstring text = firebase::Utf8ToNative(*line);
      RECT size = area;
      DrawTextW(dc, text.c_str(), -1, &size, format | DT_CALCRECT);
      const int height = size.bottom - size.top;
      if (height > height_left) {
        break;
      }
      height_left -= height;
      visible.emplace_back(std::move(text), height);
    }
    SetTextColor(dc, RGB(0, 0, 0));
    for (auto line = visible.rbegin(); line != visible.rend(); ++line) {
      RECT row = area;
      row.bottom = row.top + line->second;
      DrawTextW(dc, line->first.c_str(), -1, &row, format);
      area.top += line->second;
    }
    // Putting the old font back before EndPaint leaves font_ unselected, so UpdateFont or the
    // destructor can delete it.
    SelectObject(dc, old_font);
    EndPaint(hwnd_, &paint);
  }

  FlutterDesktopEngine* engine_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace

// A relative path such as "data\app.json" becomes the executable's folder, a backslash and that
// path, before it is converted to UTF-8.
std::string ResolveDataPath(const FlutterDesktopPathChar* path) {
  std::wstring wide(path);
  if (!IsAbsolute(wide)) {
    wide = ExecutableFolder() + L"\\" + wide;
  }
  return firebase::NativeToUtf8(wide);
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Anything that exists and is not a directory counts as a file.
bool IsFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A null monitor, a failed query or a zero result gives USER_DEFAULT_SCREEN_DPI instead.
UINT MonitorDpi(HMONITOR monitor) {
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  if (monitor != nullptr &&
      SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) &&
      dpi_x != 0) {
    return dpi_x;
  }
  return USER_DEFAULT_SCREEN_DPI;
}

std::unique_ptr<ViewWindow> CreateViewWindow(FlutterDesktopEngine* engine,
                                             int32_t width, int32_t height) {
  auto view = std::make_unique<Win32View>(engine);
  // If the class can't be registered or the window can't be made, the caller gets null and the
  // view is destroyed along with its unique_ptr.
  if (!view->Create(width, height)) {
    return nullptr;
  }
  return view;
}

}  // namespace flutter_standin
