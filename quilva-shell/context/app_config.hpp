#pragma once
// The configuration compiled into the program: identity, the main window, the page's content
// security policy and the update plugin's settings.
#include <string>
#include <string_view>

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace quilva {

// The maker's web domain; the page may call it and its sub-domains over https.
inline constexpr std::string_view kMakerDomain = "quilva.com.ar";

[[nodiscard]] fw::WindowSettings main_window_settings();
[[nodiscard]] fw::ContentSecurityPolicy content_security_policy();
// {"endpoints": [update manifest URL], "pubkey": base64 of the minisign public-key file}
[[nodiscard]] fw::Json updater_settings();
[[nodiscard]] fw::AppConfig app_config();

// Standard base64 with "=" padding.
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace quilva
