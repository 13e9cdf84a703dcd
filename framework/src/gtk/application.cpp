// Building and running the application on GTK: open the display, serve the pages, initialise
// the plugins; later create the windows and hand the main thread to the loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "asset_scheme.hpp"
#include "framework/builder.hpp"
#include "framework/plugins/built_in_sets.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"
#include "main_thread.hpp"
#include "os/exit.hpp"
#include "page_painting.hpp"
#include "ui_platform.hpp"

namespace fw {
namespace {

std::string display_error() {
  const char* display = gdk_get_display_arg_name();
  if (!display) display = g_getenv("DISPLAY");
  return std::string("cannot open display: ") + (display ? display : "");
}

void set_default_icon(const WindowIcon& icon) {
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  gtk::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  g_bytes_unref(bytes);
  if (pixbuf) gtk_window_set_default_icon(pixbuf.get());
}

gtk::GtkBackend& gtk_backend_of(detail::AppCore& core) {
  auto* backend = dynamic_cast<gtk::GtkBackend*>(&core.backend());
  if (!backend) {
    std::fprintf(stderr, "the application was not built by this backend\n");
    std::abort();
  }
  return *backend;
}

}  // namespace

Result<App> Builder::build(AppContext context) && {
  // An exception that escapes a handler, a callback of the window system or a thread of ours
  // leaves nothing sound to go on with: end with its message and the failure code rather
  // than abort.
  os::exit_with_failure_on_uncaught_exceptions();
  gtk::mark_main_thread();
  g_set_prgname(program_invocation_short_name);
  // Under a Wayland session GTK would pick its Wayland backend, where a program may neither
  // place its window nor move it under the pointer: placement and the drag's restore would
  // silently do nothing. Through XWayland both work as on any X11 desktop.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail(display_error());
  // GTK took the user's locale; numbers are still written and read the C way everywhere.
  std::setlocale(LC_NUMERIC, "C");

  if (!context.assets) return fail("the application context has no asset provider");
  if (context.default_window_icon) set_default_icon(*context.default_window_icon);

  auto backend = std::make_unique<gtk::GtkBackend>(
      gtk::GtkBackend::ProgramHooks{std::move(setup_), std::move(window_event_handler_)}, gtk::choose_page_painting());
  // The framework's own command sets that make native objects for a page.
  auto ui_platform = std::make_shared<gtk::GtkUiPlatform>();
  core::UiSets sets = core::make_ui_sets(ui_platform);
  states_.emplace_back(std::type_index(typeid(core::ResourceTable)), sets.table);
  gtk::GtkBackend& gtk_backend = *backend;
  ContentSecurityPolicy policy = context.config.csp;
  detail::CommandRouter router(std::move(context.resolved_permissions), std::move(plugins_),
                               std::move(command_handler_));
  for (auto& plugin : sets.plugins) router.add_builtin(std::move(plugin));
  for (auto& plugin : built_in_command_sets()) router.add_builtin(std::move(plugin));
  auto core = std::make_shared<detail::AppCore>(std::move(context.config), std::move(states_), std::move(backend),
                                                std::move(router));
  gtk_backend.attach(core);
  ui_platform->attach(gtk_backend);

  std::shared_ptr<AssetProvider> assets = std::move(context.assets);
  const AppHandle handle(core);
  if (AssetProvider* provider = assets.get()) provider->setup(handle);
  gtk::register_asset_scheme(webkit_web_context_get_default(), std::move(assets), std::move(policy));

  if (auto status = core->router().initialize_plugins(handle); !status) return fail(status.error());
  return App(std::move(core));
}

void App::run(RunEventHandler on_run_event) && { gtk_backend_of(*core_).run(std::move(on_run_event)); }

}  // namespace fw
