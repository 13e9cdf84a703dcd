#pragma once
// What the page in the main window may call of the framework's own command sets: the commands
// of their default sets, from the program's own pages, in the window "main". Nothing else —
// showing, moving, sizing or closing the window and updates go through the program's commands.
#include "framework/permissions.hpp"
#include "framework/result.hpp"

namespace quilva {

// The commands of the default sets that `core`'s default set names, each granted to the window
// "main" for local pages. Fails only on manifests that do not fit together.
[[nodiscard]] fw::Result<fw::ResolvedPermissions> main_window_grants(const fw::PermissionManifests& manifests);

}  // namespace quilva
