#include "context/permission_manifests.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quilva {
namespace {

struct CommandSet {
  std::string_view manifest;
  // The commands of the default set, in the set's order.
  std::vector<std::string_view> default_commands;
  // The set's other commands, which no default set lets through.
  std::vector<std::string_view> other_commands;
};

// The command sets, by manifest name. Per set, the default set is what a window gets when it is
// granted the set's default; main_window_grants.cpp grants exactly the nine core ones.
const std::vector<CommandSet>& command_sets() {
  static const std::vector<CommandSet> sets = {
      {"core:app",
       {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"},
       // Showing, hiding, ending or restarting the application is for the program, not the page.
       {"app_show", "app_hide", "exit", "restart", "set_app_theme", "default_window_icon", "set_dock_visibility",
        "remove_data_store"}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"core:menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"},
       {}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
       {}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       // Creating, changing, showing, hiding and closing web views.
       {"create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide",
        "set_webview_position", "set_webview_size", "set_webview_focus", "set_webview_zoom",
        "set_webview_background_color", "set_webview_auto_resize", "webview_navigate", "reparent",
        "clear_all_browsing_data"}},
      {"core:window",
       // The window queries, and the internal maximise toggle of the framework's drag regions.
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "activity_name",
        "scene_identifier",   "internal_toggle_maximize"},
       // Everything that changes a window. minimize, close, toggle_maximize and start_dragging
       // (and is_maximized above) share their names with the program's own commands but are the
       // framework's; no permission here governs the program's commands.
       {"create",
        "show",
        "hide",
        "close",
        "destroy",
        "center",
        "set_position",
        "set_size",
        "set_min_size",
        "set_max_size",
        "set_size_constraints",
        "minimize",
        "unminimize",
        "maximize",
        "unmaximize",
        "toggle_maximize",
        "set_focus",
        "set_focusable",
        "set_title",
        "set_background_color",
        "start_dragging",
        "start_resize_dragging",
        "set_icon",
        "set_enabled",
        "set_resizable",
        "set_maximizable",
        "set_minimizable",
        "set_closable",
        "set_decorations",
        "set_shadow",
        "set_effects",
        "set_always_on_top",
        "set_always_on_bottom",
        "set_visible_on_all_workspaces",
        "set_content_protected",
        "set_fullscreen",
        "set_simple_fullscreen",
        "set_skip_taskbar",
        "set_cursor_grab",
        "set_cursor_visible",
        "set_cursor_icon",
        "set_cursor_position",
        "set_ignore_cursor_events",
        "request_user_attention",
        "set_progress_bar",
        "set_badge_count",
        "set_badge_label",
        "set_overlay_icon",
        "set_title_bar_style",
        "set_theme",
        "set_opacity"}},
      {"updater", {"check", "download", "install", "download_and_install"}, {}},
  };
  return sets;
}

// The `core` aggregate: the default sets of the nine core command sets, by qualified name.
constexpr std::string_view kCoreManifest = "core";
constexpr std::array<std::string_view, 9> kCoreDefaultMembers = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

constexpr std::string_view kDefaultSetName = "default";

// "allow-" or "deny-" and the command, with every '_' written as '-'.
std::string permission_name(std::string_view kind, std::string_view command) {
  std::string name(kind);
  name += command;
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(kind.size()), name.end(), '_', '-');
  return name;
}

fw::PermissionSet default_set(std::vector<std::string> members) {
  return fw::PermissionSet{std::string(kDefaultSetName), "", std::move(members)};
}

void add_command(fw::PermissionManifest& manifest, std::string_view command) {
  fw::Permission allow{permission_name("allow-", command), {std::string(command)}, {}, std::nullopt};
  fw::Permission deny{permission_name("deny-", command), {}, {std::string(command)}, std::nullopt};
  std::string allow_key = allow.identifier;
  std::string deny_key = deny.identifier;
  manifest.permissions.emplace(std::move(allow_key), std::move(allow));
  manifest.permissions.emplace(std::move(deny_key), std::move(deny));
}

}  // namespace

fw::PermissionManifests permission_manifests() {
  fw::PermissionManifests manifests;

  fw::PermissionManifest core;
  core.default_set = default_set({kCoreDefaultMembers.begin(), kCoreDefaultMembers.end()});
  manifests.emplace(std::string(kCoreManifest), std::move(core));

  for (const CommandSet& set : command_sets()) {
    fw::PermissionManifest manifest;
    std::vector<std::string> members;
    for (std::string_view command : set.default_commands) {
      members.push_back(permission_name("allow-", command));
      add_command(manifest, command);
    }
    for (std::string_view command : set.other_commands) add_command(manifest, command);
    manifest.default_set = default_set(std::move(members));
    manifests.emplace(std::string(set.manifest), std::move(manifest));
  }
  return manifests;
}

}  // namespace quilva
