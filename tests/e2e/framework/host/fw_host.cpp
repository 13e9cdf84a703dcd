// A small application on the framework alone, for end-to-end tests of the framework's own
// behaviour (bridge, events, permission check, window operations) without the program's
// dispatcher. Of the program it takes only the permission data: its window has the grants of
// the program's main window. Its page comes from the folder in FW_HOST_PAGE_DIR, read at each
// request.
//
// Commands it answers (besides the framework's own):
//   echo {..}                 -> the arguments
//   report_url                -> FW_HOST_REPORT_URL from the environment
//   show                      -> shows the window
//   geometry                  -> {x, y, width, height, maximized, visible, scale}
//   window {op, x?, y?, width?, height?} -> runs one window operation, null or its error
//   emit {event, count, threads} -> emits `count` events {seq} per thread, from that many
//                                worker threads plus the main thread; resolves when all
//                                are emitted
//   reply_later {ms}          -> answers from a worker thread after `ms`
//   restart                   -> ends the loop and starts the program again
//   drop                      -> taken and never answered
//   exit {code}               -> ends the application with that exit code
//   resource_count            -> how many resources the pages' objects hold in the table
//
// FW_HOST_FAIL names a place where the host meets an exception that nobody catches: "loop"
// (work posted to the main thread, as a plugin's callback is), "thread" (a thread of its own),
// "window_event" (the window-event handler, on the close request the setup hook makes) or
// "command" (the command handler, on the page's first command). Or it names a window call a
// thread of its own makes, which only the main thread may: "window_off_thread" (an operation on
// the main window) or "lookup_off_thread" (looking the window up).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "context/main_window_grants.hpp"
#include "context/permission_manifests.hpp"
#include "framework/builder.hpp"
#include "framework/plugins/core/resource_table.hpp"
#include "framework/window.hpp"

namespace {

// The whole file, or none when it cannot be opened.
std::optional<std::vector<std::uint8_t>> read_whole(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[16384];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

class FolderAssets final : public fw::AssetProvider {
 public:
  explicit FolderAssets(std::string folder) : folder_(std::move(folder)) {}
  void setup(const fw::AppHandle&) override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path.find("..") != std::string_view::npos) return std::nullopt;
    return read_whole(folder_ + std::string(path));
  }
  std::span<const fw::StoredAsset> iterate() const override { return {}; }
  std::vector<fw::ScriptHash> policy_hashes(std::string_view) const override { return {}; }

 private:
  std::string folder_;
};

fw::Result<fw::AppContext> make_context() {
  fw::AppContext context;
  context.config.product_name = "fw-host";
  context.config.version = "1.0.0";
  context.config.identifier = "fw.e2e.host";
  fw::WindowSettings window;
  window.title = "fw host — prueba";
  window.width = 800;
  window.height = 600;
  window.min_width = 400;
  window.min_height = 300;
  window.center = true;
  window.visible = false;
  window.decorations = false;
  window.drag_drop_enabled = false;
  window.background_color = fw::Rgba{6, 13, 9, 255};
  context.config.windows.push_back(window);
  context.config.csp = {
      {"default-src", std::string("'self'")},
      {"script-src", std::string("'self'")},
      {"connect-src", std::string("'self' http://127.0.0.1:*")},
      {"style-src", std::string("'self' 'unsafe-inline'")},
  };
  const char* folder = std::getenv("FW_HOST_PAGE_DIR");
  context.assets = std::make_unique<FolderAssets>(folder ? folder : ".");
  // Its window is "main" and gets what the program grants its main window, from the same
  // manifests, so the framework is tested here under the program's own grants.
  auto grants = quilva::main_window_grants(quilva::permission_manifests());
  if (!grants) return fw::fail("the program's grants do not resolve: " + grants.error());
  context.resolved_permissions = std::move(*grants);
  return context;
}

fw::Json geometry(fw::Window& window) {
  fw::Json out = fw::Json::object();
  if (auto p = window.outer_position()) out["x"] = p->x, out["y"] = p->y;
  if (auto s = window.outer_size()) out["width"] = s->width, out["height"] = s->height;
  if (auto m = window.is_maximized()) out["maximized"] = *m;
  if (auto v = window.is_visible()) out["visible"] = *v;
  if (auto f = window.scale_factor()) out["scale"] = *f;
  return out;
}

fw::Status window_op(fw::Window& window, const fw::Json& args) {
  const std::string op = args.value("op", "");
  if (op == "maximize") return window.maximize();
  if (op == "unmaximize") return window.unmaximize();
  if (op == "minimize") return window.minimize();
  if (op == "unminimize") return window.unminimize();
  if (op == "show") return window.show();
  if (op == "close") return window.close();
  if (op == "focus") return window.set_focus();
  if (op == "drag") return window.start_dragging();
  if (op == "set_position") return window.set_position({args.value("x", 0), args.value("y", 0)});
  if (op == "set_size") return window.set_size({args.value("width", 0u), args.value("height", 0u)});
  return fw::fail("unknown op " + op);
}

std::string failure_place() {
  const char* where = std::getenv("FW_HOST_FAIL");
  return where ? where : "";
}

fw::Status set_up(const fw::AppHandle& app) {
  const std::string where = failure_place();
  if (where == "loop") {
    app.post_to_main([] { throw std::runtime_error("fallo en el bucle"); });
  } else if (where == "thread") {
    std::thread([] { throw std::runtime_error("fallo en un hilo"); }).detach();
  } else if (where == "window_event") {
    if (auto window = app.get_webview_window("main")) (void)window->close();
  } else if (where == "window_off_thread") {
    std::thread([window = app.get_webview_window("main")] {
      if (window) (void)window->inner_size();
    }).detach();
  } else if (where == "lookup_off_thread") {
    std::thread([app] { (void)app.get_webview_window("main"); }).detach();
  }
  return {};
}

bool handle(fw::InvokeRequest& request) {
  if (failure_place() == "command") throw std::runtime_error("fallo al despachar");
  const std::string& name = request.name();
  const fw::Responder& responder = request.responder();
  if (name == "echo") {
    responder.resolve(request.args());
  } else if (name == "report_url") {
    const char* url = std::getenv("FW_HOST_REPORT_URL");
    responder.resolve(url ? url : "");
  } else if (name == "show" || name == "geometry" || name == "window") {
    auto window = request.window();
    if (!window) return responder.reject(window.error()), true;
    if (name == "geometry") return responder.resolve(geometry(**window)), true;
    auto status = name == "show" ? (*window)->show() : window_op(**window, request.args());
    if (!status) return responder.reject(status.error()), true;
    responder.resolve(name == "window" ? geometry(**window) : fw::Json());
  } else if (name == "emit") {
    const std::string event = request.args().value("event", "tick");
    const int count = request.args().value("count", 10);
    const int threads = request.args().value("threads", 1);
    const fw::AppHandle app = request.app();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([app, event, count, t] {
        for (int i = 0; i < count; ++i) (void)app.emit(event, fw::Json{{"thread", t + 1}, {"seq", i}});
      });
    for (int i = 0; i < count; ++i) (void)app.emit(event, fw::Json{{"thread", 0}, {"seq", i}});
    for (auto& worker : workers) worker.join();
    responder.resolve(nullptr);
  } else if (name == "reply_later") {
    const int ms = request.args().value("ms", 10);
    request.app().spawn([responder, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      responder.resolve("late");
    });
  } else if (name == "restart") {
    request.app().restart();
    responder.resolve(nullptr);
  } else if (name == "drop") {
    // Taken and never answered.
  } else if (name == "resource_count") {
    auto table = request.app().state<fw::core::ResourceTable>();
    if (!table) return responder.reject(table.error()), true;
    responder.resolve(table->get().size());
  } else if (name == "exit") {
    request.app().exit(request.args().value("code", 0));
    responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  fw::Builder builder;
  builder.invoke_handler(handle).setup(set_up).on_window_event(
      [](const fw::AppHandle&, fw::Window& window, const fw::WindowEvent& event) {
        if (event.kind == fw::WindowEventKind::CloseRequested) {
          if (failure_place() == "window_event") throw std::runtime_error("fallo en un evento\nde ventana");
          std::printf("close-requested %s\n", window.label().c_str());
        }
        std::fflush(stdout);
      });
  auto context = make_context();
  if (!context) {
    std::fprintf(stderr, "error starting the host: %s\n", context.error().c_str());
    return 101;
  }
  auto app = std::move(builder).build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "error starting the host: %s\n", app.error().c_str());
    return 101;
  }
  std::move(*app).run([](const fw::AppHandle&, const fw::RunEvent& event) {
    if (event.kind == fw::RunEventKind::Exit) std::printf("exit %d\n", event.exit_code);
    std::fflush(stdout);
  });
}
