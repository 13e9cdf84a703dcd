#pragma once
#include <memory>

#include "../command_set.hpp"
#include "framework/plugins/core/ui_sets.hpp"

namespace fw::core {

class Args;

// "plugin:menu|...": menus, submenus and items as resources of the calling page; menu bars,
// popups; the page hears a choice as the event "menu-event" {id}.
// Thread: main thread.
class MenuPlugin final : public CommandSet {
 public:
  MenuPlugin(std::shared_ptr<ResourceTable> table, std::shared_ptr<UiPlatform> platform);
  [[nodiscard]] Status initialize(const AppHandle& app, const Json& config) override;

 private:
  [[nodiscard]] Result<Json> run(std::string_view command, const InvokeRequest& request, const Args& args);
  // Makes a node (and, for a menu or submenu, the items it lists) from a description; adds
  // nothing to the table.
  [[nodiscard]] Result<std::shared_ptr<MenuNode>> make(const Json& description, const Args& args,
                                                       const std::string& owner, int depth);
  // The nodes an `items` argument names: resource ids of existing items, or descriptions.
  [[nodiscard]] Result<std::vector<std::shared_ptr<MenuNode>>> items_arg(const MenuNode& into, const Args& args,
                                                                         const std::string& owner);
  [[nodiscard]] Result<std::shared_ptr<MenuNode>> node(const Args& args, std::string_view key = "rid") const;
  [[nodiscard]] Result<std::shared_ptr<MenuNode>> holder(const Args& args) const;
  [[nodiscard]] std::shared_ptr<MenuNode> default_menu(const std::string& owner);
  std::shared_ptr<MenuNode> add(const std::string& owner, std::shared_ptr<MenuNode> node);
  // Adds `node` and every node below it that is not in the table yet.
  void adopt(const std::string& owner, const std::shared_ptr<MenuNode>& node);

  std::shared_ptr<ResourceTable> table_;
  std::shared_ptr<UiPlatform> platform_;
};

// What a page is told about a node: {rid, id, kind}.
[[nodiscard]] Json describe(const MenuNode& node);

}  // namespace fw::core
