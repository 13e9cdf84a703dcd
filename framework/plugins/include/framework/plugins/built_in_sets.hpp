#pragma once
// The command sets the framework offers every page it serves, behind the permission check: a
// page reaches "plugin:<set>|<command>" only where the program's grants let it. The framework
// adds them to every application after the program's own plugins; the program lists none.
// What each command takes and answers is written down in plugins/core/commands.json.
#include <memory>
#include <vector>

#include "framework/plugin.hpp"

namespace fw {

[[nodiscard]] std::vector<std::unique_ptr<Plugin>> built_in_command_sets();

}  // namespace fw
