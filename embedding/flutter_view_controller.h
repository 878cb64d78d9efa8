// Creates an engine, hands it to a view controller of the engine library of
// a given pixel size, and forwards top-level window messages and redraws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "embedding/engine_c_api.h"
#include "embedding/engine_project.h"
#include "embedding/flutter_engine.h"
#include "embedding/flutter_view.h"

namespace flutter {

class FlutterViewController {
 public:
  // Sizes are physical pixels. On failure "Failed to create view
  // controller." goes to standard error and View() is absent.
  FlutterViewController(int32_t width, int32_t height,
                        const EngineProject& project);
  virtual ~FlutterViewController();

  FlutterViewController(const FlutterViewController&) = delete;
  FlutterViewController& operator=(const FlutterViewController&) = delete;

  const std::shared_ptr<FlutterEngine>& Engine() const { return engine_; }
  // Null when creation failed.
  FlutterView* View() const { return view_.get(); }

  void ForceRedraw();

  // The engine's result when it handled the message, else nothing.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message,
                                                  WPARAM wparam, LPARAM lparam);

 private:
  struct ControllerDestroyer {
    void operator()(FlutterDesktopViewController* controller) const {
      // Takes the engine with it.
      FlutterDesktopViewControllerDestroy(controller);
    }
  };

  // Destroyed in reverse: the controller, then the view, then the engine.
  std::shared_ptr<FlutterEngine> engine_;
  std::unique_ptr<FlutterView> view_;
  std::unique_ptr<FlutterDesktopViewController, ControllerDestroyer>
      controller_;
};

}  // namespace flutter
