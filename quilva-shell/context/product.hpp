#pragma once
// The product's identity, fixed when the program is built. One place for the version: the
// project's VERSION in the top CMakeLists.txt, handed in by the build; the configuration, the
// package data, the engine's environment and the update check all read it from here.
#include <string_view>

namespace quilva {

inline constexpr std::string_view kProductName = "QUILVA";
inline constexpr std::string_view kProductVersion = QUILVA_PRODUCT_VERSION;
inline constexpr std::string_view kIdentifier = "quilva.desktop.app";

}  // namespace quilva
