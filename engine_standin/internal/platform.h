// What the stand-in needs from the operating system: files, paths, the
// monitor DPI and the view window. One implementation per platform, but for
// reading files, which goes through the app core's platform layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "embedding/engine_c_api.h"

namespace flutter_standin {

// A path of the properties record as UTF-8, with a relative path resolved
// against the folder of the running executable, as a real engine does.
std::string ResolveDataPath(const FlutterDesktopPathChar* path);

bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);
// Absent when the file (a UTF-8 path) cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

UINT MonitorDpi(HMONITOR monitor);

// The platform part of a view: a real child window on Windows, a
// placeholder handle elsewhere.
class ViewWindow {
 public:
  virtual ~ViewWindow() = default;
  virtual HWND hwnd() const = 0;
  // Arranges for FlutterDesktopEngine::DrawFrame to run soon.
  virtual void RequestFrame() = 0;
  virtual void Repaint() = 0;
  virtual bool HandleTopLevelMessage(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam, LRESULT* result) = 0;
  // Called after the first frame and its callback.
  virtual void FirstFrameShown() = 0;
  // Runs the engine's scenario runner again after `delay`.
  virtual void ScheduleRunner(std::chrono::steady_clock::duration delay) = 0;
  // Asks the top-level window to close.
  virtual void CloseTopLevel() = 0;
};

std::unique_ptr<ViewWindow> CreateViewWindow(FlutterDesktopEngine* engine,
                                             int32_t width, int32_t height);

}  // namespace flutter_standin
