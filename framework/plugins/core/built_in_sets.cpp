/*
 * Collects the app, path, webview and window command sets, each from its own factory, into one
 * list of plugins in that order.
 */
#include "framework/plugins/built_in_sets.hpp"

#include "built_in_sets.hpp"

namespace fw {

std::vector<std::unique_ptr<Plugin>> built_in_command_sets() {
  std::vector<std::unique_ptr<Plugin>> sets;
  sets.push_back(core::app_command_set());
  sets.push_back(core::path_command_set());
  sets.push_back(core::webview_command_set());
  sets.push_back(core::window_command_set());
  return sets;
}

}  // namespace fw
