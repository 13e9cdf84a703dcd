#pragma once
// What the page in the main window may call of the framework's own command sets: the commands
// of their default sets, from the program's own pages, in the window "main". Nothing else —
// showing, moving, sizing or closing the window and updates go through the program's commands.
#include "framework/permissions.hpp"
#include "framework/result.hpp"

namespace quilva {

[[nodiscard]] fw::Result<fw::ResolvedPermissions> main_window_grants();

}  // namespace quilva
