/*
 * Admits or refuses each call from a page, then routes it to a command handler. A call refused by
 * the resolved permissions is rejected at once. An admitted call goes to the plugin group named
 * after the plugin prefix, or to the program's own handler when the name has no prefix. Built-in
 * groups, starting with `event`, are initialised and searched before the program's plugins. The
 * first failed initialisation stops startup.
 */
#include "framework/detail/command_router.hpp"

#include "framework/context.hpp"
#include "framework/detail/own_pages.hpp"

namespace fw::detail {

// The group runs up to the first '|' and the command is everything after it. So the prefix
// followed by "event|listen" gives group "event" and command "listen", and "a|b|c" gives group "a"
// and command "b|c". With no '|' there is no plugin command.
std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

CommandRouter::CommandRouter(ResolvedPermissions permissions, std::vector<std::unique_ptr<Plugin>> plugins,
                             CommandHandler program_commands)
    : permissions_(std::move(permissions)),
      plugins_(std::move(plugins)),
      program_commands_(std::move(program_commands)) {
  // Added here, so `event` is always the first built-in group.
  builtin_.push_back(event_commands());
}

Status CommandRouter::initialize_plugins(const AppHandle& app) {
  for (auto& plugin : builtin_)
    if (auto status = plugin->initialize(app, Json()); !status) return status;
  const auto& settings = app.config().plugins;
  for (auto& plugin : plugins_) {
    auto found = settings.find(std::string(plugin->name()));
    // A program plugin gets the config entry keyed by its name, or an empty one if there is none.
    const Json config = found == settings.end() ? Json() : found->second;
    if (auto status = plugin->initialize(app, config); !status) return status;
  }
  return {};
}

void CommandRouter::dispatch(const AppHandle& app, PageCall call, Responder responder) {
  if (auto access =
          check_command_access(permissions_, {call.command, call.window_label, call.webview_label, call.own_page});
      !access) {
    responder.reject(access.error());
    return;
  }
  // Only the program's own page gets this far, so its origin is known here rather than taken
  // from what the page says.
  InvokeRequest request(std::move(call.command), std::move(call.args), std::move(call.window_label),
                        std::move(call.webview_label), std::string(kOwnOrigin), app, std::move(responder));
  // Reached only after the access check passed.
  route(request);
}

void CommandRouter::page_ended(std::string_view webview_label) {
  for (const auto* list : {&builtin_, &plugins_})
    for (const auto& plugin : *list) plugin->page_ended(webview_label);
}

Plugin* CommandRouter::find_plugin(std::string_view name) const {
  // Built-in groups are searched first, so one of them hides a program plugin of the same name.
  for (const auto* list : {&builtin_, &plugins_})
    for (const auto& plugin : *list)
      if (plugin->name() == name) return plugin.get();
  return nullptr;
}

void CommandRouter::route(InvokeRequest& request) {
  const std::string_view name = request.name();
  if (name.starts_with(kPluginPrefix)) {
    if (auto target = split_plugin_command(name))
      if (Plugin* plugin = find_plugin(target->group); plugin && plugin->handle_command(target->command, request))
        return;
  } else if (program_commands_ && program_commands_(request)) {
    return;
  }
  // Reached for a malformed plugin name, an unknown group, a plugin that declines the command, or
  // a program handler that is missing or declines.
  request.responder().reject(command_not_found_text(name));
}

}  // namespace fw::detail
