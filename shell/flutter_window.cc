#include "shell/flutter_window.h"

#include <optional>

#include "shell/plugin_registrant.h"

FlutterWindow::FlutterWindow(const flutter::EngineProject& project)
    : project_(project) {}

FlutterWindow::~FlutterWindow() {
  // Before the base part tears down the native window.
  view_controller_.reset();
}

bool FlutterWindow::OnWindowOpened() {
  if (!Win32Window::OnWindowOpened()) {
    return false;
  }
  // Physical pixels: Open has already scaled the window.
  const RECT bounds = ClientBounds();
  view_controller_ = std::make_unique<flutter::FlutterViewController>(
      bounds.right - bounds.left, bounds.bottom - bounds.top, project_);
  if (!view_controller_->Engine() || view_controller_->View() == nullptr) {
    return false;
  }
  RegisterAllPlugins(view_controller_->Engine().get());
  AttachContent(view_controller_->View()->GetHWND());
  // Shown only once there is a frame to show, never empty.
  view_controller_->Engine()->SetNextFrameCallback([this] {
    ShowNormal();
    if (first_frame_callback_) {
      first_frame_callback_();
    }
  });
  view_controller_->ForceRedraw();
  return true;
}

void FlutterWindow::OnWindowDestroyed() {
  if (view_controller_) {
    // Cleared first: the engine's shutdown must not find it half-destroyed.
    std::unique_ptr<flutter::FlutterViewController> released =
        std::move(view_controller_);
    released.reset();
  }
  Win32Window::OnWindowDestroyed();
}

LRESULT FlutterWindow::HandleWindowMessage(HWND hwnd, UINT message,
                                           WPARAM wparam, LPARAM lparam) {
  if (view_controller_) {
    const std::optional<LRESULT> result =
        view_controller_->HandleTopLevelWindowProc(hwnd, message, wparam,
                                                   lparam);
    if (result) {
      return *result;
    }
  }
  if (message == WM_FONTCHANGE && view_controller_) {
    view_controller_->Engine()->ReloadSystemFonts();
  }
  return Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
}
