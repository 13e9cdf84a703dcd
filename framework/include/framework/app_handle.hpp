#pragma once
// The cloneable handle of the running application.
//
// Thread: any. Managed-state lookup, emission, listening and posting to the main thread are
// safe from every thread; window lookup and the window operations belong to the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "framework/json.hpp"
#include "framework/result.hpp"

namespace fw {

class Window;
struct AppConfig;

namespace detail {
class AppCore;
}

using ListenerId = std::uint64_t;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Managed state by type: null when no state of that type was registered.
  template <class T>
  [[nodiscard]] T* try_state() const {
    return static_cast<T*>(find_state(std::type_index(typeid(T))));
  }
  // Managed state by type, or the framework's error text naming the type.
  template <class T>
  [[nodiscard]] Result<std::reference_wrapper<T>> state() const {
    if (T* found = try_state<T>()) return std::ref(*found);
    return fail(missing_state_text(typeid(T).name()));
  }

  // Sends `event` with `payload` to every web view and to the in-process listeners. The web
  // views get it on the main thread, in emission order; the listeners are called at once on
  // the calling thread, so from another thread they usually hear it before the page does.
  [[nodiscard]] Status emit(std::string_view event, const Json& payload) const;
  ListenerId listen(std::string event, std::function<void(const Json&)> handler) const;
  void unlisten(ListenerId id) const;

  // The folder that holds the running executable.
  [[nodiscard]] Result<std::filesystem::path> resource_dir() const;

  // Main thread only. Null when no window with that label and a web view exists.
  [[nodiscard]] std::shared_ptr<Window> get_webview_window(std::string_view label) const;
  // Main thread only. Every window with a web view, in creation order.
  [[nodiscard]] std::vector<std::shared_ptr<Window>> webview_windows() const;

  // Runs `fn` on the main thread, after what was posted before it.
  void post_to_main(std::function<void()> fn) const;
  // Runs `task` on the async runtime's worker pool; nobody waits for it.
  void spawn(std::function<void()> task) const;

  // Ends the event loop and starts the program again.
  void restart() const;
  // Ends the event loop with this exit code.
  void exit(int code) const;

  [[nodiscard]] const AppConfig& config() const;

  [[nodiscard]] const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  [[nodiscard]] void* find_state(std::type_index type) const;
  [[nodiscard]] static std::string missing_state_text(const char* type_name);

  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace fw
