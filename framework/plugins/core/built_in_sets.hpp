#pragma once
// One factory per built-in command set; built_in_sets.cpp puts them together.
#include <memory>

#include "command_set.hpp"

namespace fw::core {

[[nodiscard]] std::unique_ptr<CommandSet> app_command_set();
[[nodiscard]] std::unique_ptr<CommandSet> path_command_set();
[[nodiscard]] std::unique_ptr<CommandSet> webview_command_set();
[[nodiscard]] std::unique_ptr<CommandSet> window_command_set();

}  // namespace fw::core
