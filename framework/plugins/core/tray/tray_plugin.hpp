#pragma once
#include <map>
#include <memory>
#include <string>

#include "../command_set.hpp"
#include "framework/plugins/core/ui_sets.hpp"

namespace fw::core {

class Args;

// "plugin:tray|...": tray icons as resources of the calling page, found again by their id;
// the page hears a click on an icon as the event "tray-event" {id, kind, button, position}
// and a choice in its menu as a menu event.
// Thread: main thread.
class TrayPlugin final : public CommandSet {
 public:
  TrayPlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform);
  [[nodiscard]] Status initialize(const AppHandle& app, const Json& config) override;

 private:
  [[nodiscard]] Result<Json> run(std::string_view command, const InvokeRequest& request, const Args& args);
  [[nodiscard]] std::shared_ptr<TrayIcon> by_id(const std::string& id);
  // Reads the fields of `args` that `new` and the setters share into `icon`.
  [[nodiscard]] Status read_fields(const Args& args, TrayIcon& icon) const;

  std::shared_ptr<ResourceTable> table_;
  std::shared_ptr<UiPlatform> platform_;
  std::map<std::string, std::weak_ptr<TrayIcon>, std::less<>> by_id_;
};

}  // namespace fw::core
