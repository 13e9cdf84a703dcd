#include "asset_scheme.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "gobject_ptr.hpp"
#include "main_thread.hpp"

namespace fw::gtk {
namespace {

struct SchemeData {
  std::shared_ptr<const AssetProvider> assets;
  ContentSecurityPolicy policy;
};

constexpr std::string_view kHost = "localhost";

// The asset path of a request, percent-decoded; none when the request is not for our host or
// its path cannot be decoded.
std::optional<std::string> asset_path(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  std::optional<std::string> path;
  if (host && std::string_view(host) == kHost) {
    // Decoding "%2F" into a folder separator is refused: asset paths are names, not escapes.
    GCharPtr decoded(g_uri_unescape_string(g_uri_get_path(uri), "/"));
    if (decoded) path = *decoded.get() ? std::string(decoded.get()) : std::string("/");
  }
  g_uri_unref(uri);
  return path;
}

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view media_type,
            std::vector<std::uint8_t> body, const std::string* csp) {
  // The body moves into the stream without a copy; the GBytes frees it.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                             owned);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(media_type).c_str());
  if (csp) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  FW_ASSERT_MAIN_THREAD();
  const auto& scheme = *static_cast<const SchemeData*>(user_data);
  std::optional<ResolvedAsset> asset;
  if (auto path = asset_path(request)) asset = resolve_asset(*scheme.assets, *path);
  if (!asset) {
    static constexpr std::string_view kNotFound = "not found";
    finish(request, 404, "Not Found", "text/plain", std::vector<std::uint8_t>(kNotFound.begin(), kNotFound.end()),
           nullptr);
    return;
  }
  std::string media_type(media_type_for(asset->path));
  // The pages are UTF-8 text; say so, so a page without its own charset declaration is not
  // read in the browser's legacy default encoding.
  if (media_type.starts_with("text/") || media_type.ends_with("json") || media_type == "image/svg+xml")
    media_type += "; charset=utf-8";
  if (media_type.starts_with("text/html")) {
    const std::string csp = write_csp(scheme.policy, scheme.assets->policy_hashes(asset->path));
    finish(request, 200, "OK", media_type, std::move(asset->bytes), &csp);
  } else {
    finish(request, 200, "OK", media_type, std::move(asset->bytes), nullptr);
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets,
                           ContentSecurityPolicy policy) {
  const std::string scheme(kAssetScheme);
  auto* data = new SchemeData{std::move(assets), std::move(policy)};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, data,
                                         [](gpointer owned) { delete static_cast<SchemeData*>(owned); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace fw::gtk
