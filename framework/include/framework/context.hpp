#pragma once
// What the program hands to the application build: configuration, embedded pages, icon,
// package data and permission data. Built once, never changed afterwards.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/assets.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "framework/permissions.hpp"
#include "framework/result.hpp"

namespace fw {

// Settings of one window. Defaults are the framework's.
struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "";
  double width = 800.0;   // logical pixels
  double height = 600.0;  // logical pixels
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool create = true;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool drag_drop_enabled = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool shadow = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
  std::optional<Rgba> background_color;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  ContentSecurityPolicy csp;
  std::string frontend_dist;              // build-time only
  std::vector<std::string> bundle_icons;  // packaging only
  std::unordered_map<std::string, Json> plugins;
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" without leading zeros in the numbers.
[[nodiscard]] Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  std::unique_ptr<AssetProvider> assets;
  std::optional<WindowIcon> default_window_icon;
  PackageInfo package_info;
  PermissionManifests permission_manifests;
  ResolvedPermissions resolved_permissions;
};

}  // namespace fw
