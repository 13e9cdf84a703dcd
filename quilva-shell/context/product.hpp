#pragma once
// The product's identity, fixed when the program is built. One place for the version: the
// configuration, the package data, the engine's environment and the update check all read it.
#include <string_view>

namespace quilva {

inline constexpr std::string_view kProductName = "QUILVA";
inline constexpr std::string_view kProductVersion = "0.1.10";
inline constexpr std::string_view kIdentifier = "quilva.desktop.app";

}  // namespace quilva
