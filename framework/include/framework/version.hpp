#pragma once
#include <string_view>

namespace fw {

// The framework's own version, which pages can ask for; the program's is in its configuration.
inline constexpr std::string_view kFrameworkVersion = "0.4.0";

}  // namespace fw
