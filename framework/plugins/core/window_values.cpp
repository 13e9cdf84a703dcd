#include "window_values.hpp"

#include <algorithm>

namespace fw::core {

Result<std::shared_ptr<Window>> target_window(const InvokeRequest& request, const Json& args, std::string_view noun) {
  const std::string label = args.contains("label") ? args.at("label").get<std::string>() : request.window_label();
  if (auto window = request.app().get_webview_window(label)) return window;
  return fail(request.name() + ": there is no " + std::string(noun) + " labelled `" + label + "`");
}

Json to_json(const PhysicalPosition& position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json to_json(const PhysicalSize& size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json to_json(const Monitor& monitor) {
  return Json{{"name", monitor.name.empty() ? Json(nullptr) : Json(monitor.name)},
              {"position", to_json(monitor.position)},
              {"size", to_json(monitor.size)},
              {"scaleFactor", monitor.scale_factor},
              {"workArea", Json{{"position", to_json(monitor.work_area_position)}, {"size", to_json(monitor.work_area_size)}}}};
}

Json to_json(const std::optional<Monitor>& monitor) { return monitor ? to_json(*monitor) : Json(nullptr); }

std::optional<Monitor> monitor_at(std::span<const Monitor> monitors, double x, double y) {
  for (const Monitor& monitor : monitors) {
    const double left = monitor.position.x, top = monitor.position.y;
    if (x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height) return monitor;
  }
  return std::nullopt;
}

std::optional<Monitor> monitor_of(std::span<const Monitor> monitors, PhysicalPosition position, PhysicalSize size) {
  const Monitor* best = nullptr;
  std::int64_t best_area = 0;
  for (const Monitor& monitor : monitors) {
    const std::int64_t left = std::max<std::int64_t>(position.x, monitor.position.x);
    const std::int64_t top = std::max<std::int64_t>(position.y, monitor.position.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{position.x} + size.width, std::int64_t{monitor.position.x} + monitor.size.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{position.y} + size.height,
                                                       std::int64_t{monitor.position.y} + monitor.size.height);
    const std::int64_t area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
    if (area > best_area) best = &monitor, best_area = area;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace fw::core
