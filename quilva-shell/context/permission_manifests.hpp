#pragma once
// The permission manifests of every command set the framework offers to the page: the nine
// core sets, the `core` aggregate of their default sets, and the update plugin's set. The
// framework checks the page's plugin calls against the grants (main_window_grants.hpp), which
// are exactly the commands of the core default sets; the manifests travel with them in the
// application context so the two can be read side by side.
//
// The program defines no permissions of its own: its twelve commands are not plugin commands,
// even where a window command of the framework has the same name.
#include "framework/permissions.hpp"

namespace quilva {

// Built from constant data; the same on every call. Each command `x_y` of a set has the
// permissions `allow-x-y` (allowing it) and `deny-x-y` (denying it).
[[nodiscard]] fw::PermissionManifests permission_manifests();

}  // namespace quilva
