/*
 * Builds the four UI command sets around one shared ResourceTable, so images and menus made
 * through their sets can be found by number in the tray set, and the resources set can close any
 * of them.
 */
#include "framework/plugins/core/ui_sets.hpp"

#include "image/image_plugin.hpp"
#include "menu/menu_plugin.hpp"
#include "resources/resources_plugin.hpp"
#include "tray/tray_plugin.hpp"

namespace fw::core {

UiSets make_ui_sets(std::shared_ptr<UiPlatform> platform) {
  UiSets sets;
  sets.table = std::make_shared<ResourceTable>();
  sets.plugins.push_back(std::make_unique<ResourcesPlugin>(sets.table));
  sets.plugins.push_back(std::make_unique<ImagePlugin>(sets.table, platform));
  sets.plugins.push_back(std::make_unique<MenuPlugin>(sets.table, platform));
  sets.plugins.push_back(std::make_unique<TrayPlugin>(sets.table, platform));
  return sets;
}

}  // namespace fw::core
