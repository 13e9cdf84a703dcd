#include "app/second_instance.hpp"

#include "framework/window.hpp"

namespace quilva {

void on_second_instance(const fw::AppHandle& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  auto window = app.get_webview_window("main");
  if (!window) return;
  // Each step runs whatever the previous one returned; nothing is reported.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace quilva
