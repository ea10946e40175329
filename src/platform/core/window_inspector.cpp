#include "platform/core/window_inspector.h"

#include <cassert>

#include "platform/core/runtime.h"

namespace wendro {
WindowInspector* window_inspector(const AppHandle& app) {
  assert(on_main_thread());
  port::Port* p = app.port();
  return p != nullptr ? p->window_inspector() : nullptr;
}

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y) {
  for (const auto& m : monitors) {
    const double left = m.position.x;
    const double top = m.position.y;
    if (x >= left && y >= top && x < left + m.size.width && y < top + m.size.height) return m;
  }
  return std::nullopt;
}

nlohmann::json to_json(const PhysicalPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json to_json(const PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json to_json(const MonitorInfo& monitor) {
  return {
      {"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr)},
      {"position", to_json(monitor.position)},
      {"size", to_json(monitor.size)},
      {"workArea", {{"position", to_json(monitor.work_position)}, {"size", to_json(monitor.work_size)}}},
      {"scaleFactor", monitor.scale_factor},
  };
}

nlohmann::json to_json(const std::optional<MonitorInfo>& monitor) {
  return monitor ? to_json(*monitor) : nlohmann::json(nullptr);
}

}  // namespace wendro
