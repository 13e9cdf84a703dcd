#include "main_window_grants.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace quilva {
namespace {

struct CommandSet {
  std::string_view name;  // the set's name without "core:"
  std::initializer_list<std::string_view> commands;  // its default set's commands
};

// The default sets of the nine core command sets.
const CommandSet kDefaultSets[] = {
    {"app",
     {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    // Queries only, plus the internal maximise toggle that the framework's drag-region script
    // uses on a double click.
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "scale_factor", "scene_identifier", "theme", "title"}},
};

constexpr std::string_view kMainWindow = "main";

}  // namespace

fw::Result<fw::ResolvedPermissions> main_window_grants() {
  fw::ResolvedPermissions permissions;
  for (const CommandSet& set : kDefaultSets) {
    for (std::string_view command : set.commands) {
      auto pattern = fw::LabelPattern::compile(kMainWindow);
      if (!pattern)
        return fw::fail("the window pattern \"" + std::string(kMainWindow) + "\" does not compile: " +
                        pattern.error().message + " at " + std::to_string(pattern.error().position));
      fw::PermissionGrant grant;
      grant.origin = fw::PermissionGrant::Origin::Local;
      grant.window_patterns.push_back(std::move(*pattern));
      std::string key = std::string(fw::kPluginPrefix) + std::string(set.name) + "|" + std::string(command);
      permissions.allowed[std::move(key)].push_back(std::move(grant));
    }
  }
  permissions.own_commands_guarded = false;
  return permissions;
}

}  // namespace quilva
