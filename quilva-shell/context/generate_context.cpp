/*
 * Builds the application context once at start from compiled-in data: configuration, assets,
 * window icon, package data, permission manifests and the main window's grants. It fails when the
 * product version does not parse or when grants cannot be resolved from the manifests.
 */
#include "context/generate_context.hpp"

#include <memory>

#include "context/app_config.hpp"
#include "context/main_window_grants.hpp"
#include "context/permission_manifests.hpp"
#include "context/product.hpp"
#include "framework/assets/embedded_assets.hpp"
#include "framework/assets/window_icon.hpp"

namespace quilva {

fw::Result<fw::PackageInfo> package_info() {
  // The version text comes from the build, so a malformed value stops start-up here.
  auto version = fw::parse_semantic_version(kProductVersion);
  if (!version)
    return fw::fail("the product version \"" + std::string(kProductVersion) + "\" does not parse: " + version.error());
  return fw::PackageInfo{std::string(kProductName), std::move(*version), "", "Capa de ventana de QUILVA",
                         "quilva-shell"};
}

fw::Result<fw::AppContext> generate_context(fw::AssetTable assets) {
  fw::AppContext context;
  context.config = app_config();
  // The table is moved onto the heap and owned by the context.
  context.assets = std::make_unique<fw::AssetTable>(std::move(assets));
  context.default_window_icon = fw::default_window_icon(fw::generated_assets::window_icon_ico());
  auto package = package_info();
  if (!package) return fw::fail(package.error());
  context.package_info = std::move(*package);
  context.permission_manifests = permission_manifests();
  // Grants are read from the manifests just stored, so both come from the same data.
  auto grants = main_window_grants(context.permission_manifests);
  if (!grants) return fw::fail(grants.error());
  context.resolved_permissions = std::move(*grants);
  return context;
}

}  // namespace quilva
