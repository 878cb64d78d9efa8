/*
 * Builds the engine wrapper and moves ownership of its engine into a new view controller of the
 * engine library. It then wraps the controller's view, and passes redraws and top-level window
 * messages straight through to the controller.
 */
#include "embedding/flutter_view_controller.h"

#include <cstdio>

#include "base/whole_line.h"

namespace flutter {

FlutterViewController::FlutterViewController(int32_t width, int32_t height,
                                             const EngineProject& project)
    : engine_(std::make_shared<FlutterEngine>(project)) {
  // Ownership leaves the wrapper before the controller exists.
  FlutterDesktopEngineRef engine = engine_->HandOverEngine();
  // On success the controller's destroyer takes the engine down with it; on failure View() stays
  // null.
  controller_.reset(FlutterDesktopViewControllerCreate(width, height, engine));
  if (!controller_) {
    vellmaris::WriteWholeLine(stderr, "Failed to create view controller.");
    return;
  }
  view_ = std::make_unique<FlutterView>(
      FlutterDesktopViewControllerGetView(controller_.get()));
}

FlutterViewController::~FlutterViewController() {
  controller_.reset();
  view_.reset();
  engine_.reset();
}

void FlutterViewController::ForceRedraw() {
  FlutterDesktopViewControllerForceRedraw(controller_.get());
}

std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(
    HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Read only when the library reports that it handled the message.
  LRESULT result = 0;
  if (FlutterDesktopViewControllerHandleTopLevelWindowProc(
          controller_.get(), hwnd, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace flutter
