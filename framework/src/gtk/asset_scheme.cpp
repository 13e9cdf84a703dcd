#include "asset_scheme.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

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

// A GInputStream over an asset reader: WebKit reads the response through it piece by piece,
// and each piece is decoded straight into WebKit's own read buffer. It is pollable and always
// readable, so GIO serves WebKit's asynchronous reads by calling it in place, with no worker
// thread per piece.
struct AssetStream {
  GInputStream parent;
  AssetReader* reader;  // owned
};
struct AssetStreamClass {
  GInputStreamClass parent_class;
};

// The most a read hands WebKit at once. WebKit asks for 8 KiB and passes each piece to the web
// process as one message; a message over 4 KiB (header included) travels through a
// shared-memory region created, mapped and unmapped for it alone, which costs far more than the
// bytes: a 6 MiB file reached the page in about twice the time. Pieces that fit in the message
// itself take twice as many reads and still arrive sooner.
constexpr gsize kMaxPiece = 3840;

gssize read_asset(AssetStream* stream, void* buffer, gsize count, GError** error) {
  count = std::min(count, kMaxPiece);
  auto read = stream->reader->read(std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), count));
  if (!read) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, read.error().c_str());
    return -1;
  }
  return static_cast<gssize>(*read);
}

gssize asset_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  return read_asset(reinterpret_cast<AssetStream*>(stream), buffer, count, error);
}

gboolean asset_stream_readable(GPollableInputStream*) { return TRUE; }

gssize asset_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return read_asset(reinterpret_cast<AssetStream*>(stream), buffer, count, error);
}

GSource* asset_stream_source(GPollableInputStream* stream, GCancellable* cancellable) {
  // Never waited on (the stream is always readable), but the interface asks for one.
  GSource* base = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, base, cancellable);
  g_source_unref(base);
  return source;
}

GObjectClass* asset_stream_parent_class = nullptr;

void asset_stream_finalize(GObject* object) {
  delete reinterpret_cast<AssetStream*>(object)->reader;
  asset_stream_parent_class->finalize(object);
}

void asset_stream_class_init(gpointer klass, gpointer) {
  asset_stream_parent_class = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  static_cast<GObjectClass*>(klass)->finalize = asset_stream_finalize;
  static_cast<GInputStreamClass*>(klass)->read_fn = asset_stream_read;
}

void asset_stream_init(GTypeInstance* instance, gpointer) {
  reinterpret_cast<AssetStream*>(instance)->reader = nullptr;
}

void asset_stream_pollable_init(gpointer iface, gpointer) {
  auto* pollable = static_cast<GPollableInputStreamInterface*>(iface);
  pollable->is_readable = asset_stream_readable;
  pollable->read_nonblocking = asset_stream_read_nonblocking;
  pollable->create_source = asset_stream_source;
}

GType asset_stream_get_type() {
  static const GType type = [] {
    const GType registered =
        g_type_register_static_simple(G_TYPE_INPUT_STREAM, "FwAssetStream", sizeof(AssetStreamClass),
                                      asset_stream_class_init, sizeof(AssetStream), asset_stream_init, GTypeFlags{});
    static const GInterfaceInfo pollable{asset_stream_pollable_init, nullptr, nullptr};
    g_type_add_interface_static(registered, G_TYPE_POLLABLE_INPUT_STREAM, &pollable);
    return registered;
  }();
  return type;
}

GInputStream* new_asset_stream(std::unique_ptr<AssetReader> reader) {
  auto* stream = static_cast<AssetStream*>(g_object_new(asset_stream_get_type(), nullptr));
  stream->reader = reader.release();
  return &stream->parent;
}

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view media_type,
            std::unique_ptr<AssetReader> body, const std::string* csp) {
  const std::optional<std::size_t> size = body->size();
  GObjectPtr<GInputStream> stream(new_asset_stream(std::move(body)));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), size ? static_cast<gint64>(*size) : -1));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(media_type).c_str());
  if (csp) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The not-found response's body.
class TextReader final : public AssetReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}
  std::optional<std::size_t> size() const override { return text_.size(); }
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    const std::size_t count = std::min(out.size(), text_.size());
    std::copy_n(text_.begin(), count, out.begin());
    text_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view text_;
};

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  FW_ASSERT_MAIN_THREAD();
  const auto& scheme = *static_cast<const SchemeData*>(user_data);
  std::optional<OpenedAsset> asset;
  if (auto path = asset_path(request)) asset = open_asset(*scheme.assets, *path);
  if (!asset) {
    finish(request, 404, "Not Found", "text/plain", std::make_unique<TextReader>("not found"), nullptr);
    return;
  }
  std::string media_type(media_type_for(asset->path));
  // The pages are UTF-8 text; say so, so a page without its own charset declaration is not
  // read in the browser's legacy default encoding.
  if (media_type.starts_with("text/") || media_type.ends_with("json") || media_type == "image/svg+xml")
    media_type += "; charset=utf-8";
  if (media_type.starts_with("text/html")) {
    const std::string csp = write_csp(scheme.policy, scheme.assets->policy_hashes(asset->path));
    finish(request, 200, "OK", media_type, std::move(asset->reader), &csp);
  } else {
    finish(request, 200, "OK", media_type, std::move(asset->reader), nullptr);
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
