#include "context/app_config.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "context/product.hpp"
#include "update_settings.hpp"

namespace quilva {

fw::WindowSettings main_window_settings() {
  fw::WindowSettings window;
  window.label = "main";
  window.url = "index.html";
  window.title = "QUILVA — Asistente Legal Forense";
  window.width = 1360.0;
  window.height = 860.0;
  window.min_width = 1024.0;
  window.min_height = 700.0;
  window.center = true;
  // Hidden until the page reports it has painted (the page's `ready` command shows it).
  window.visible = false;
  // The page draws its own title bar.
  window.decorations = false;
  // Files dragged onto the window reach the page as ordinary drag events.
  window.drag_drop_enabled = false;
  // The page's dark background, shown before its first paint.
  window.background_color = fw::Rgba{6, 13, 9, 255};
  return window;
}

fw::ContentSecurityPolicy content_security_policy() {
  const std::string maker = "https://" + std::string(kMakerDomain) + " https://*." + std::string(kMakerDomain);
  fw::ContentSecurityPolicy csp;
  csp["base-uri"] = std::string("'none'");
  // The engine on the loopback interface and the maker's servers. "ipc:" and
  // "http://ipc.localhost" are kept as the configuration lists them; the bridge here is a
  // WebKit script message handler, which the policy does not govern, so nothing uses them.
  csp["connect-src"] = "'self' ipc: http://ipc.localhost http://127.0.0.1:* http://localhost:* " + maker;
  csp["default-src"] = std::string("'self' customprotocol: asset:");
  csp["font-src"] = std::vector<std::string>{"'self'", "data:"};
  csp["form-action"] = std::string("'self'");
  csp["frame-src"] = std::string("'self' blob: http://127.0.0.1:* http://localhost:*");
  csp["img-src"] = std::string(
      "'self' asset: http://asset.localhost https://asset.localhost blob: data: http://127.0.0.1:* http://localhost:*");
  csp["object-src"] = std::string("'none'");
  csp["script-src"] = std::string("'self'");
  csp["style-src"] = std::string("'self' 'unsafe-inline'");
  csp["worker-src"] = std::string("'self' blob:");
  return csp;
}

// Standard base64 with padding. Written out here: the program links no crypto library for it.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

fw::Json updater_settings() {
  return fw::Json{{"endpoints", fw::Json::array({std::string(kUpdateEndpoint)})},
                  {"pubkey", base64(kUpdatePublicKeyFile)}};
}

fw::AppConfig app_config() {
  fw::AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kProductVersion);
  config.identifier = std::string(kIdentifier);
  config.windows = {main_window_settings()};
  config.csp = content_security_policy();
  config.frontend_dist = "../../frontend/dist";
  config.bundle_icons = {"icons/icon.ico"};
  config.plugins = {{"updater", updater_settings()}};
  return config;
}

}  // namespace quilva
