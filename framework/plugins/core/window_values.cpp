/*
 * Finds the window a call is about from an optional label, and turns positions, sizes and monitors
 * into JSON objects; monitor_at finds the monitor that holds a point.
 */
#include "window_values.hpp"

#include <algorithm>

namespace fw::core {

Result<std::shared_ptr<Window>> target_window(const InvokeRequest& request, const Json& args, std::string_view noun) {
  const std::string label = args.contains("label") ? args.at("label").get<std::string>() : request.window_label();
  if (auto window = request.app().get_webview_window(label)) return window;
  // Example: webview_size with the label `x` and no such window fails with the command's name and
  // "there is no web view labelled `x`".
  return fail(request.name() + ": there is no " + std::string(noun) + " labelled `" + label + "`");
}

Json to_json(const PhysicalPosition& position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json to_json(const PhysicalSize& size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json to_json(const Monitor& monitor) {
  return Json{
      {"name", monitor.name.empty() ? Json(nullptr) : Json(monitor.name)},
      {"position", to_json(monitor.position)},
      {"size", to_json(monitor.size)},
      {"scaleFactor", monitor.scale_factor},
      {"workArea", Json{{"position", to_json(monitor.work_area.position)}, {"size", to_json(monitor.work_area.size)}}}};
}

Json to_json(const std::optional<Monitor>& monitor) { return monitor ? to_json(*monitor) : Json(nullptr); }

std::optional<Monitor> monitor_at(std::span<const Monitor> monitors, double x, double y) {
  for (const Monitor& monitor : monitors) {
    const double left = monitor.position.x, top = monitor.position.y;
    // Left and top edges count as inside, right and bottom as outside: a monitor at x 0 and width
    // 1920 holds x 1919.5 but not 1920, which goes to a neighbour starting there; the first match
    // in the list wins.
    if (x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height) return monitor;
  }
  return std::nullopt;
}

}  // namespace fw::core
