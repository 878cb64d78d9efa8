// The top-level window that hosts the engine's view: it creates the view
// controller for its client area, registers the plugins, shows itself once
// the first frame is ready, and lets the engine see every message first.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "embedding/engine_project.h"
#include "embedding/flutter_view_controller.h"
#include "shell/win32_window.h"

class FlutterWindow : public Win32Window {
 public:
  // Keeps its own copy of `project`.
  explicit FlutterWindow(const flutter::EngineProject& project);
  ~FlutterWindow() override;

  flutter::FlutterViewController* view_controller() const {
    return view_controller_.get();
  }

  // Called once, right after the window is first shown with a frame.
  void SetFirstFrameCallback(std::function<void()> callback) {
    first_frame_callback_ = std::move(callback);
  }

 protected:
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam,
                              LPARAM lparam) override;
  bool OnWindowOpened() override;
  void OnWindowDestroyed() override;

 private:
  flutter::EngineProject project_;
  std::unique_ptr<flutter::FlutterViewController> view_controller_;
  std::function<void()> first_frame_callback_;
};
