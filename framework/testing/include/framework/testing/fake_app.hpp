#pragma once
// An application without a window system, for tests of the program's logic: managed states,
// a recorded event stream, fake windows, a main-thread queue the test drains, and exit and
// restart requests counted instead of carried out. Tasks run on a real worker pool.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/builder.hpp"
#include "framework/context.hpp"
#include "framework/json.hpp"
#include "framework/plugin.hpp"
#include "framework/request.hpp"
#include "framework/testing/fake_window.hpp"

namespace fw::testing {

struct EmittedEvent {
  std::string name;
  Json payload;
  std::chrono::steady_clock::time_point at;
  std::string window;  // the target window of an emit_to; empty for every web view
};

struct Reply {
  bool ok = false;
  Json value;
};

class FakeApp {
 public:
  explicit FakeApp(AppConfig config = {});
  ~FakeApp();

  // Register managed states before the first handle() call.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto state = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *state;
    pending_states_.emplace_back(std::type_index(typeid(T)), std::move(state));
    return ref;
  }

  // Also before the first handle() call: what the command router hands calls to, and the
  // grants it checks them against.
  void plugin(std::unique_ptr<Plugin> plugin);
  void invoke_handler(CommandHandler handler);
  void permissions(ResolvedPermissions permissions);
  // Initialises the plugins as the application build does.
  [[nodiscard]] Status initialize_plugins();

  AppHandle handle();
  std::shared_ptr<FakeWindow> add_window(std::string label = "main");
  void set_resource_dir(std::filesystem::path dir);
  void set_resource_dir_error(std::string text);

  // Every event that reached the web views, in order (thread-safe copy).
  [[nodiscard]] std::vector<EmittedEvent> events() const;
  [[nodiscard]] std::vector<std::string> event_words(const std::string& name) const;
  // Waits until `count` events named `name` have been emitted, or the time-out passes.
  bool wait_for_events(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_events();

  // Runs what was posted to the main thread so far (on the calling thread).
  std::size_t run_posted();

  [[nodiscard]] int exit_requests() const;
  [[nodiscard]] int restart_requests() const;
  [[nodiscard]] int last_exit_code() const;

  // Makes a request as the bridge would, and a place to read its reply.
  struct ReplySlot {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::optional<Reply> reply;
  };
  struct Call {
    std::shared_ptr<InvokeRequest> request;
    std::shared_ptr<ReplySlot> slot;
    // Waits for the reply (answered from any thread); none when the time-out passes first.
    [[nodiscard]] std::optional<Reply> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    [[nodiscard]] bool answered() const;
  };
  Call call(std::string name, Json args = Json::object(), std::string window_label = "main");
  // A call as a page makes it: through the permission check and the command router, from the
  // web view of the window `window_label`, from the program's own page or another one.
  Call dispatch(std::string name, Json args = Json::object(), std::string window_label = "main", bool own_page = true);

  // The page subscriptions the framework keeps, as "<webview> <event> <id>", in order made.
  [[nodiscard]] std::vector<std::string> page_subscriptions() const;

 public:
  struct Shared;  // shared with the backend, which threads may keep alive after the FakeApp

 private:
  AppConfig config_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> pending_states_;
  std::vector<std::unique_ptr<Plugin>> pending_plugins_;
  CommandHandler pending_handler_;
  ResolvedPermissions pending_permissions_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace fw::testing
