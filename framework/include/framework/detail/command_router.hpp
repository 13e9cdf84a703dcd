#pragma once
// Where a page's command call goes, on every platform: first the permission check, then the
// framework's own command groups and the plugins ("plugin:<name>|<command>"), or the program's
// command handler for a name without the "plugin:" prefix. A backend only hands calls in.
//
// Thread: main thread. The plugin list is fixed once the application is built.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/json.hpp"
#include "framework/permissions.hpp"
#include "framework/plugin.hpp"
#include "framework/request.hpp"
#include "framework/result.hpp"

namespace fw::detail {

// A call as a backend received it from a page.
struct PageCall {
  std::string command;
  Json args;
  std::string window_label;
  std::string webview_label;
  // The call comes from the program's own page: the document is on the own origin
  // (is_own_page_url) and the call carries that document's bridge key.
  bool own_page = false;
};

class CommandRouter {
 public:
  CommandRouter() : CommandRouter({}, {}, {}) {}
  CommandRouter(ResolvedPermissions permissions, std::vector<std::unique_ptr<Plugin>> plugins,
                CommandHandler program_commands);

  // A command set of the framework's own, answered before a program plugin of the same name.
  void add_builtin(std::unique_ptr<Plugin> plugin) { builtin_.push_back(std::move(plugin)); }

  // Initialises the framework's own sets, then the program's plugins in the order they were
  // added, each with its entry of AppConfig::plugins; the first error ends the build.
  [[nodiscard]] Status initialize_plugins(const AppHandle& app);

  // The page of the web view `webview_label` ended (replaced, or its window closed): every
  // plugin lets go of what that page made.
  void page_ended(std::string_view webview_label);

  // Checks `call` against the permissions and hands it on; `responder` is answered in every
  // case, now or later by whoever takes the call.
  void dispatch(const AppHandle& app, PageCall call, Responder responder);

  // Hands on a call that passed the check. A call nobody takes is rejected as not found.
  void route(InvokeRequest& request);

  [[nodiscard]] const ResolvedPermissions& permissions() const { return permissions_; }

 private:
  [[nodiscard]] Plugin* find_plugin(std::string_view name) const;

  ResolvedPermissions permissions_;
  // The framework's own command groups, looked up before the program's plugins of the same name.
  std::vector<std::unique_ptr<Plugin>> builtin_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler program_commands_;
};

// Splits "plugin:<group>|<command>"; none when `name` is not of that form.
struct PluginCommand {
  std::string_view group;
  std::string_view command;
};
[[nodiscard]] std::optional<PluginCommand> split_plugin_command(std::string_view name);

// The framework's `event` group, answering these commands.
inline constexpr std::string_view kEventCommands[] = {"listen", "unlisten", "emit", "emit_to"};
[[nodiscard]] std::unique_ptr<Plugin> event_commands();

}  // namespace fw::detail
