/*
 * Wraps one top-level Win32 window that subclasses extend through OnWindowOpened,
 * OnWindowDestroyed and HandleWindowMessage. Open tears down any earlier window and registers the
 * shared class on first use. It then scales the logical origin and size by the DPI of the monitor
 * nearest the origin, creates the window hidden and hands over to OnWindowOpened. StaticWindowProc
 * stores the object in the window's user data at WM_NCCREATE and forwards later messages to it.
 * WM_DESTROY and the destructor both end in TearDown, which unregisters the class once no window
 * object remains.
 */
#include "shell/win32_window.h"

#include <dwmapi.h>

#include "base/no_destructor.h"
#include "embedding/engine_c_api.h"

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;
// The same id the resource test reads as the icon group.
constexpr int kIconResourceId = 101;
// The user's app theme setting; a value of 0 there means dark.
constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";

// Process-wide, shared by every window object; platform thread only.
int32_t window_objects = 0;

// Records whether the class is currently registered. Open reads it, RegisterWindowClass sets it
// and TearDown clears it.
struct WindowClassRegistration {
  bool registered = false;
};

WindowClassRegistration& ClassRegistration() {
  static vellmaris::NoDestructor<WindowClassRegistration> registration;
  return *registration;
}

void RegisterWindowClass() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class = {};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = Win32Window::StaticWindowProc;
  window_class.cbClsExtra = 0;
  window_class.cbWndExtra = 0;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResourceId));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszMenuName = nullptr;
  window_class.lpszClassName = kWindowClassName;
  // A failure shows up as a failed CreateWindowExW.
  RegisterClassW(&window_class);
  // Set even if RegisterClassW failed, so no retry happens until TearDown clears the flag.
  ClassRegistration().registered = true;
}

// Logical units to physical pixels, truncated toward zero.
int32_t Scaled(int32_t logical, double scale) {
  // At 144 dpi the scale is 1.5, so 1280 × 720 becomes 1920 × 1080, and an origin of 11 becomes 16
  // (16.5 truncated).
  return static_cast<int32_t>(logical * scale);
}

}  // namespace

Win32Window::Win32Window() { ++window_objects; }

Win32Window::~Win32Window() {
  // Decremented before TearDown, so when the last object goes, TearDown sees a count of 0 and
  // unregisters the class.
  --window_objects;
  TearDown();
}

int32_t Win32Window::live_window_count() { return window_objects; }

bool Win32Window::Open(const std::wstring& title, const WindowPoint& origin,
                       const WindowSize& size) {
  // A second Open first destroys any window this object already holds.
  TearDown();
  if (!ClassRegistration().registered) {
    RegisterWindowClass();
  }
  // The monitor is chosen from the unscaled origin, before any window exists.
  HMONITOR monitor =
      MonitorFromPoint({origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = FlutterDesktopGetDpiForMonitor(monitor);
  // 96 dpi gives a scale of 1.0.
  const double scale = dpi / 96.0;

  // Without WS_VISIBLE: the window shows only once it has something to show.
  HWND window =
      CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                      Scaled(origin.x, scale), Scaled(origin.y, scale),
                      Scaled(size.width, scale), Scaled(size.height, scale),
                      nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return false;
  }
  ApplySystemTheme(window);
  return OnWindowOpened();
}

bool Win32Window::ShowNormal() {
  return ShowWindow(native_handle(), SW_SHOWNORMAL) != 0;
}

void Win32Window::TearDown() {
  // Runs while the native handle is still valid, so subclasses can release what they attached to
  // it.
  OnWindowDestroyed();
  // The deleter runs with the member already cleared, so the WM_DESTROY it
  // causes destroys nothing twice.
  native_handle_.reset();
  // During WM_DESTROY the object is still counted, so the class is unregistered only from the
  // destructor of the last window object.
  if (window_objects == 0) {
    UnregisterClassW(kWindowClassName, nullptr);
    ClassRegistration().registered = false;
  }
}

void Win32Window::AttachContent(HWND child) {
  content_handle_ = child;
  // Reparented before sizing, because ClientBounds is in the parent's client coordinates: the
  // child starts at (0, 0) and covers the whole area.
  SetParent(child, native_handle());
  const RECT bounds = ClientBounds();
  MoveWindow(child, bounds.left, bounds.top, bounds.right - bounds.left,
             bounds.bottom - bounds.top, TRUE);
  SetFocus(content_handle_);
}

RECT Win32Window::ClientBounds() const {
  RECT bounds = {};
  GetClientRect(native_handle(), &bounds);
  return bounds;
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND hwnd, UINT message,
                                               WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message carrying the CREATESTRUCTW, whose lpCreateParams is the this
  // passed to CreateWindowExW by Open.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    EnableNonClientScaling(hwnd);
    // Owning the handle here makes native_handle() valid for every later message, even before
    // CreateWindowExW returns.
    window->native_handle_.reset(hwnd);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO, for one) have no object.
  auto* window =
      reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window != nullptr) {
    return window->HandleWindowMessage(hwnd, message, wparam, lparam);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam,
                                         LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // The system is destroying the window: let go without destroying it.
      static_cast<void>(native_handle_.release());
      TearDown();
      // When set, this ends the caller's GetMessageW loop.
      if (quit_when_closed_) {
        PostQuitMessage(0);
      }
      return 0;
    case WM_SIZE: {
      // The CS_HREDRAW and CS_VREDRAW class styles repaint the frame, and this keeps the hosted
      // child covering the new client area.
      const RECT bounds = ClientBounds();
      if (content_handle_ != nullptr) {
        MoveWindow(content_handle_, bounds.left, bounds.top,
                   bounds.right - bounds.left, bounds.bottom - bounds.top,
                   TRUE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (content_handle_ != nullptr) {
        SetFocus(content_handle_);
      }
      return 0;
    case WM_DPICHANGED: {
      // lparam points at the rectangle the system suggests for the new DPI; adopting it keeps the
      // window the same logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left,
                   suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      // Re-reading the setting on a colour change lets the title bar follow a theme switch while
      // the window is open.
      ApplySystemTheme(hwnd);
      return 0;
    default:
      return DefWindowProcW(native_handle(), message, wparam, lparam);
  }
}

bool Win32Window::OnWindowOpened() { return true; }

void Win32Window::OnWindowDestroyed() {}

std::optional<BOOL> Win32Window::DarkModeFromSystemTheme() {
  DWORD apps_use_light_theme = 0;
  DWORD size = sizeof(apps_use_light_theme);
  if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD,
                   nullptr, &apps_use_light_theme, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // 0 gives TRUE (a dark title bar) and any nonzero value gives FALSE.
  return apps_use_light_theme == 0 ? TRUE : FALSE;
}

void Win32Window::ApplySystemTheme(HWND hwnd) {
  // If the registry value cannot be read, the window keeps the system's default attribute.
  if (const std::optional<BOOL> dark = DarkModeFromSystemTheme()) {
    const BOOL use_dark_mode = *dark;
    DwmSetWindowAttribute(hwnd, kUseImmersiveDarkMode, &use_dark_mode,
                          sizeof(use_dark_mode));
  }
}

void Win32Window::EnableNonClientScaling(HWND hwnd) {
  // Looked up at run time: older systems lack it.
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) {
    return;
  }
  using EnableNonClientDpiScalingProc = BOOL(WINAPI*)(HWND);
  auto enable =
      reinterpret_cast<EnableNonClientDpiScalingProc>(reinterpret_cast<void*>(
          GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) {
    // Reached from WM_NCCREATE, the message during which this scaling request applies to the new
    // window.
    enable(hwnd);
  }
  FreeLibrary(user32);
}
