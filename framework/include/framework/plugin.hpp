#pragma once
#include <string_view>

#include "framework/app_handle.hpp"
#include "framework/json.hpp"
#include "framework/request.hpp"
#include "framework/result.hpp"

namespace fw {

// A plugin is initialised at the end of the application build, in the order in which it was
// added. Thread: main thread.
class Plugin {
 public:
  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  virtual ~Plugin() = default;

  [[nodiscard]] virtual std::string_view name() const = 0;
  // `config` is the plugin's entry of AppConfig::plugins (null when there is none). An error
  // fails the application build.
  [[nodiscard]] virtual Status initialize(const AppHandle& app, const Json& config) = 0;
  // Calls named "plugin:<name>|<command>" that passed the permission check. Return false to
  // decline (the call is then rejected as not found).
  virtual bool handle_command(std::string_view /*command*/, InvokeRequest& /*request*/) { return false; }
  // The page shown in the web view `webview_label` ended: another page replaced it, or its
  // window closed. What the page made through this plugin ends with it.
  virtual void page_ended(std::string_view /*webview_label*/) {}
};

}  // namespace fw
