// What the window plugin reads from a native window and the screen beyond the port's own window
// interface: geometry, states, title, theme, monitors and the pointer. The port hands it out
// (Port::window_inspector); without one these queries answer an error.
//
// Threads: looked up and called on the main thread only. Coordinates are physical pixels.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/core/app.h"
#include "platform/core/port.h"

namespace wendro {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;  // the area that panels and docks leave free
  PhysicalSize work_size;
  double scale_factor = 1.0;
};

struct WindowInfo {
  double scale_factor = 1.0;
  PhysicalPosition inner_position;  // the client area on the screen
  PhysicalPosition outer_position;  // with the window manager's frame
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  bool fullscreen = false;
  bool minimized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  bool always_on_top = false;
  std::string title;
  std::optional<std::string> theme;  // "light" or "dark"; nothing when the desktop does not say
  std::optional<MonitorInfo> current_monitor;
  PhysicalPosition webview_position;  // the window's webview inside its client area
  PhysicalSize webview_size;
};

class WindowInspector {
 public:
  virtual ~WindowInspector() = default;
  virtual Result<WindowInfo> window_info(port::Window& window) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
};

// Main thread: the inspector of the application's port; null without a port or when it has none.
WindowInspector* window_inspector(const AppHandle& app);

// The monitor whose area holds the point, or nothing.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y);

// The page's forms: {x, y}, {width, height}, {name, position, size, workArea: {position, size},
// scaleFactor}; a missing monitor is null.
nlohmann::json to_json(const PhysicalPosition& position);
nlohmann::json to_json(const PhysicalSize& size);
nlohmann::json to_json(const MonitorInfo& monitor);
nlohmann::json to_json(const std::optional<MonitorInfo>& monitor);

}  // namespace wendro
