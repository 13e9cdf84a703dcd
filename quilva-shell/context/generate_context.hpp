#pragma once
// Puts together everything the application build needs, once, at start.
#include "framework/assets/asset_table.hpp"
#include "framework/context.hpp"
#include "framework/result.hpp"

namespace quilva {

// Runs on the context creation thread. Fails only when the compiled-in data is itself broken
// (the version text does not parse, the window pattern does not compile); a missing or
// unreadable icon only leaves the icon out.
[[nodiscard]] fw::Result<fw::AppContext> generate_context(fw::AssetTable assets);

// The package data shown for the program; fails when the version text does not parse.
[[nodiscard]] fw::Result<fw::PackageInfo> package_info();

}  // namespace quilva
