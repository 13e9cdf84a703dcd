#pragma once
// The asset protocol: the application's pages and every file they load are served from the
// asset provider under one origin of our own, with the page's Content-Security-Policy on every
// HTML response.
//
// Thread: main thread (WebKit calls the scheme handler there).
#include <memory>
#include <string>
#include <string_view>

#include "framework/assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace fw::gtk {

inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetOrigin = "app://localhost";

// The address a window's `url` setting loads: a relative or root-relative path names an asset
// ("index.html" -> "app://localhost/index.html"); an absolute URL is taken as it is.
[[nodiscard]] std::string page_url(std::string_view url);

// True when `uri` lies on the application's own origin.
[[nodiscard]] bool is_app_url(std::string_view uri);

// Registers the scheme on `context` (secure and CORS-enabled, so module scripts and fetches of
// the page's own files work) and serves it from `assets`. Call before the first web view.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets,
                           ContentSecurityPolicy policy);

}  // namespace fw::gtk
