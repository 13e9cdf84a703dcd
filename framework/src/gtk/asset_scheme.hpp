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
#include "framework/detail/own_pages.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace fw::gtk {

// The scheme of the program's own origin (framework/detail/own_pages.hpp).
inline constexpr std::string_view kAssetScheme = detail::kOwnScheme;

// Registers the scheme on `context` (secure and CORS-enabled, so module scripts and fetches of
// the page's own files work) and serves it from `assets`. Call before the first web view.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets,
                           ContentSecurityPolicy policy);

}  // namespace fw::gtk
