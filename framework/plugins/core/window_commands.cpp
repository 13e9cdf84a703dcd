// The window command set a page may be granted: queries about a window (its own by default)
// and the maximise toggle that a drag region calls on a double click.
#include "built_in_sets.hpp"
#include "window_values.hpp"

namespace fw::core {
namespace {

using WindowRead = std::function<Result<Json>(Window&, const Json& args)>;

// A command about one window: `label` picks it, the calling window when left out.
Command about_window(std::string_view name, WindowRead read, std::vector<ArgSpec> more = {}) {
  // label comes first and may be left out; a command's own fields are appended after it.
  std::vector<ArgSpec> fields{{"label", ArgType::Text, false}};
  fields.insert(fields.end(), more.begin(), more.end());
  // The read is moved into the lambda, so each command owns its own query.
  return {name, std::move(fields),
          [read = std::move(read)](const InvokeRequest& request, const Json& args) -> Result<Json> {
            auto window = target_window(request, args);
            // A failed lookup ends the call before read runs, so read always gets an existing
            // window.
            if (!window) return fail(window.error());
            return read(**window, args);
          }};
}

// A failing platform query becomes a failed call with the same text; a value becomes its JSON form
// from window_values.
template <class T>
Result<Json> as_json(Result<T> value) {
  if (!value) return fail(std::move(value.error()));
  return to_json(*value);
}

// For values Json can hold directly, such as numbers, booleans and text, with no to_json overload.
template <class T>
Result<Json> plain(Result<T> value) {
  if (!value) return fail(std::move(value.error()));
  return Json(*value);
}

// Queries whose answer is a plain value of the window.
template <auto Query>
Command flag(std::string_view name) {
  // Query is a member-function pointer called on the target window: flag<&Window::is_focused>
  // answers with what is_focused() returns.
  return about_window(name, [](Window& window, const Json&) { return plain((window.*Query)()); });
}

// Platform concepts that a desktop window does not have.
Command absent(std::string_view name, std::string what) {
  // Every call fails, for example with `plugin:window|activity_name: activities exist on no
  // desktop platform`.
  return about_window(name, [name, what](Window&, const Json&) -> Result<Json> {
    return fail("plugin:window|" + std::string(name) + ": " + what + " exist on no desktop platform");
  });
}

// Serves a drag region's double click: checks that the window may be maximised, then flips it
// between maximised and restored; any platform failure ends the call with that failure's text.
Result<Json> toggle_maximize(Window& window) {
  // A window that may not be maximised ignores the double click, as a native title bar does.
  auto maximizable = window.is_maximizable();
  if (!maximizable) return fail(maximizable.error());
  // The answer is null either way, so the page cannot tell an ignored toggle from a done one.
  if (!*maximizable) return Json(nullptr);
  auto maximized = window.is_maximized();
  if (!maximized) return fail(maximized.error());
  // A maximised window is restored, any other is maximised.
  auto done = *maximized ? window.unmaximize() : window.maximize();
  if (!done) return fail(done.error());
  return Json(nullptr);
}

}  // namespace

// Builds the `window` command set; every command but get_all_windows goes through about_window and
// so takes an optional label.
std::unique_ptr<CommandSet> window_command_set() {
  return std::make_unique<CommandSet>(
      "window",
      std::vector<Command>{
          {"get_all_windows",
           {},
           [](const InvokeRequest& request, const Json&) -> Result<Json> {
             Json labels = Json::array();
             // Only the labels, in the order webview_windows gives them.
             for (const auto& window : request.app().webview_windows()) labels.push_back(window->label());
             return labels;
           }},
          flag<&Window::scale_factor>("scale_factor"),
          about_window("inner_position", [](Window& w, const Json&) { return as_json(w.inner_position()); }),
          about_window("outer_position", [](Window& w, const Json&) { return as_json(w.outer_position()); }),
          about_window("inner_size", [](Window& w, const Json&) { return as_json(w.inner_size()); }),
          about_window("outer_size", [](Window& w, const Json&) { return as_json(w.outer_size()); }),
          flag<&Window::is_fullscreen>("is_fullscreen"),
          flag<&Window::is_minimized>("is_minimized"),
          flag<&Window::is_maximized>("is_maximized"),
          flag<&Window::is_focused>("is_focused"),
          flag<&Window::is_decorated>("is_decorated"),
          flag<&Window::is_resizable>("is_resizable"),
          flag<&Window::is_maximizable>("is_maximizable"),
          flag<&Window::is_minimizable>("is_minimizable"),
          flag<&Window::is_closable>("is_closable"),
          flag<&Window::is_visible>("is_visible"),
          flag<&Window::is_enabled>("is_enabled"),
          flag<&Window::title>("title"),
          about_window("current_monitor", [](Window& w, const Json&) { return as_json(w.current_monitor()); }),
          about_window("primary_monitor", [](Window& w, const Json&) { return as_json(w.primary_monitor()); }),
          about_window("monitor_from_point",
                       [](Window& w, const Json& args) -> Result<Json> {
                         auto monitors = w.available_monitors();
                         if (!monitors) return fail(monitors.error());
                         // x and y come from the declared Number fields; a point on no monitor
                         // answers null through the optional to_json.
                         return to_json(monitor_at(*monitors, args.at("x").get<double>(), args.at("y").get<double>()));
                       },
                       {{"x", ArgType::Number}, {"y", ArgType::Number}}),
          about_window("available_monitors",
                       [](Window& w, const Json&) -> Result<Json> {
                         // Every monitor the platform reports for the window, in its order, each
                         // in to_json's monitor form.
                         auto monitors = w.available_monitors();
                         if (!monitors) return fail(monitors.error());
                         Json list = Json::array();
                         for (const Monitor& monitor : *monitors) list.push_back(to_json(monitor));
                         return list;
                       }),
          about_window("cursor_position",
                       [](Window& w, const Json&) -> Result<Json> {
                         auto cursor = w.cursor_position();
                         if (!cursor) return fail(cursor.error());
                         return Json{{"x", cursor->x}, {"y", cursor->y}};
                       }),
          about_window("theme",
                       [](Window& w, const Json&) -> Result<Json> {
                         auto theme = w.theme();
                         if (!theme) return fail(theme.error());
                         // Any theme other than Dark is reported as `light`.
                         return *theme == Theme::Dark ? "dark" : "light";
                       }),
          flag<&Window::is_always_on_top>("is_always_on_top"),
          absent("activity_name", "activities"),
          absent("scene_identifier", "scenes"),
          about_window("internal_toggle_maximize", [](Window& w, const Json&) { return toggle_maximize(w); }),
      });
}

}  // namespace fw::core
