// The application's top-level native window: per-monitor DPI aware, themed
// like the system's apps in its title bar, with one child window as its
// client content. It knows nothing of the engine; FlutterWindow fills in the
// hooks.
#pragma once

#include "base/win32.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Logical units (96 DPI).
struct WindowPoint {
  int32_t x;
  int32_t y;
};

struct WindowSize {
  int32_t width;
  int32_t height;
};

inline constexpr wchar_t kWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

class Win32Window {
 public:
  Win32Window();
  // Destroys the native window if it still exists; the last window object
  // unregisters the window class.
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, scaled by the DPI of the monitor nearest to
  // `origin`. False if creation failed or OnWindowOpened refused.
  bool Open(const std::wstring& title, const WindowPoint& origin,
            const WindowSize& size);
  // ShowWindow with SW_SHOWNORMAL; true when it returns non-zero (the window
  // was visible before).
  bool ShowNormal();
  // Destroys the native window, if any, and unregisters the class when no
  // window object is left.
  void TearDown();
  // Makes `child` the client content, sized to the client area and focused.
  void AttachContent(HWND child);
  RECT ClientBounds() const;
  void SetQuitWhenClosed(bool quit_when_closed) {
    quit_when_closed_ = quit_when_closed;
  }

  HWND native_handle() const { return native_handle_.get(); }
  HWND content_handle() const { return content_handle_; }

  static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message,
                                           WPARAM wparam, LPARAM lparam);
  // Dark title bar when "AppsUseLightTheme" is 0, light otherwise, untouched
  // when the setting cannot be read.
  static void ApplySystemTheme(HWND hwnd);
  static void EnableNonClientScaling(HWND hwnd);

  // The dark-mode attribute the theme setting asks for: TRUE for dark, FALSE
  // for light, nothing when the setting cannot be read.
  static std::optional<BOOL> DarkModeFromSystemTheme();

  // Existing window objects, with or without a native window.
  static int32_t live_window_count();

 protected:
  virtual LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam,
                                      LPARAM lparam);
  // Called once the native window exists, still hidden.
  virtual bool OnWindowOpened();
  virtual void OnWindowDestroyed();

 private:
  struct WindowDestroyer {
    void operator()(HWND hwnd) const { DestroyWindow(hwnd); }
  };

  bool quit_when_closed_ = false;
  std::unique_ptr<HWND__, WindowDestroyer> native_handle_;
  HWND content_handle_ = nullptr;
};
