// The web view command set a page may be granted: which web views exist, where they sit in
// their windows, and the developer tools. Each window holds one web view under its own label,
// filling the window's inner area.
#include "built_in_sets.hpp"
#include "window_values.hpp"

namespace fw::core {

// Builds the `webview` command set; each window holds one web view under its own label, so every
// command finds the web view through its window.
std::unique_ptr<CommandSet> webview_command_set() {
  // label may be left out, and target_window then picks the calling window.
  const ArgSpec label{"label", ArgType::Text, false};
  return std::make_unique<CommandSet>(
      "webview", std::vector<Command>{
                     {"get_all_webviews",
                      {},
                      [](const InvokeRequest& request, const Json&) -> Result<Json> {
                        Json views = Json::array();
                        for (const auto& window : request.app().webview_windows())
                          views.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
                        return views;
                      }},
                     {"webview_position",
                      {label},
                      [](const InvokeRequest& request, const Json& args) -> Result<Json> {
                        auto window = target_window(request, args, "web view");
                        if (!window) return fail(window.error());
                        // The web view fills the window's inner area, so its place in the window
                        // is always the origin; the lookup still runs so that an unknown label is
                        // rejected.
                        return to_json(PhysicalPosition{0, 0});
                      }},
                     {"webview_size",
                      {label},
                      [](const InvokeRequest& request, const Json& args) -> Result<Json> {
                        auto window = target_window(request, args, "web view");
                        if (!window) return fail(window.error());
                        // For the same reason, the web view's size is the window's inner size.
                        auto size = (*window)->inner_size();
                        if (!size) return fail(size.error());
                        return to_json(*size);
                      }},
                     {"internal_toggle_devtools",
                      {label},
                      [](const InvokeRequest& request, const Json& args) -> Result<Json> {
                        auto window = target_window(request, args, "web view");
                        if (!window) return fail(window.error());
                        if (auto toggled = (*window)->toggle_devtools(); !toggled)
                          return fail(request.name() + ": " + toggled.error());
                        return Json(nullptr);
                      }},
                 });
}

}  // namespace fw::core
