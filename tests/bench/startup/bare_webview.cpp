// The baseline for the start-up, round-trip and large-asset benchmarks: GTK and WebKitGTK
// alone, no framework. One window like the shell's (hidden, frameless, 1360x860), a page served
// from a custom scheme out of BENCH_BARE_PAGE_DIR, and a script message handler with reply. The
// page's first message shows the window; every message is answered at once.
//
//   bench_bare_webview [page folder [piece bytes]]
// With a page folder, that folder's files are read into memory before the window opens and
// served from there: the plain-bytes baseline for serving a large asset. With a piece size,
// they are served through a stream that hands WebKit at most that many bytes per read, as the
// shell does, instead of a GMemoryInputStream.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

GtkWidget* window = nullptr;
std::string page_dir = BENCH_BARE_PAGE_DIR;
std::map<std::string, GBytes*> preloaded;  // by request path; kept for the life of the process
gsize piece_limit = 0;                     // 0: a plain GMemoryInputStream

// A pollable stream over bytes in memory that gives at most `piece_limit` bytes per read.
struct PieceStream {
  GInputStream parent;
  GBytes* bytes;
  gsize offset;
};
struct PieceStreamClass {
  GInputStreamClass parent_class;
};
GObjectClass* piece_stream_parent = nullptr;

gssize piece_read(PieceStream* stream, void* buffer, gsize count) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(stream->bytes, &size));
  count = std::min({count, piece_limit, size - stream->offset});
  std::memcpy(buffer, data + stream->offset, count);
  stream->offset += count;
  return static_cast<gssize>(count);
}

GType piece_stream_get_type() {
  static const GType type = [] {
    const GType registered = g_type_register_static_simple(
        G_TYPE_INPUT_STREAM, "BenchPieceStream", sizeof(PieceStreamClass),
        [](gpointer klass, gpointer) {
          piece_stream_parent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
          static_cast<GObjectClass*>(klass)->finalize = [](GObject* object) {
            g_bytes_unref(reinterpret_cast<PieceStream*>(object)->bytes);
            piece_stream_parent->finalize(object);
          };
          static_cast<GInputStreamClass*>(klass)->read_fn = [](GInputStream* stream, void* buffer, gsize count,
                                                               GCancellable*, GError**) {
            return piece_read(reinterpret_cast<PieceStream*>(stream), buffer, count);
          };
        },
        sizeof(PieceStream), nullptr, GTypeFlags{});
    static const GInterfaceInfo pollable{
        [](gpointer iface, gpointer) {
          auto* table = static_cast<GPollableInputStreamInterface*>(iface);
          table->is_readable = [](GPollableInputStream*) -> gboolean { return TRUE; };
          table->read_nonblocking = [](GPollableInputStream* stream, void* buffer, gsize count, GError**) {
            return piece_read(reinterpret_cast<PieceStream*>(stream), buffer, count);
          };
          table->create_source = [](GPollableInputStream* stream, GCancellable* cancellable) {
            GSource* base = g_timeout_source_new(0);
            GSource* source = g_pollable_source_new_full(stream, base, cancellable);
            g_source_unref(base);
            return source;
          };
        },
        nullptr, nullptr};
    g_type_add_interface_static(registered, G_TYPE_POLLABLE_INPUT_STREAM, &pollable);
    return registered;
  }();
  return type;
}

GInputStream* new_stream(GBytes* data) {
  if (piece_limit == 0) return g_memory_input_stream_new_from_bytes(data);
  auto* stream = static_cast<PieceStream*>(g_object_new(piece_stream_get_type(), nullptr));
  stream->bytes = g_bytes_ref(data);
  stream->offset = 0;
  return &stream->parent;
}

GBytes* read_file(const std::string& name) {
  auto* bytes = new std::vector<char>();
  if (FILE* file = std::fopen(name.c_str(), "rb")) {
    char buffer[16384];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      bytes->insert(bytes->end(), buffer, buffer + got);
    std::fclose(file);
  }
  return g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer owned) { delete static_cast<std::vector<char>*>(owned); }, bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const auto found = preloaded.find(path);
  GBytes* data = found != preloaded.end() ? g_bytes_ref(found->second) : read_file(page_dir + path);
  GInputStream* stream = new_stream(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, path.ends_with(".js") ? "text/javascript" : "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  if (!gtk_widget_get_visible(window)) gtk_widget_show(window);
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "1null");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  if (argc > 1) {
    page_dir = argv[1];
    for (const auto& entry : std::filesystem::directory_iterator(page_dir))
      if (entry.is_regular_file())
        preloaded[std::string("/").append(entry.path().filename().string())] = read_file(entry.path().string());
  }
  if (argc > 2) piece_limit = std::strtoul(argv[2], nullptr, 10);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  gtk_widget_realize(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  return 0;
}
