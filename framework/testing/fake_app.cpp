/*
 * Backs FakeApp with a FakeBackend that writes into one mutex-guarded Shared block: emitted
 * events, posted main-thread work, windows, page subscriptions and exit requests. FakeApp's
 * accessors read that data back as copies. handle() builds the AppCore lazily on its first call,
 * from the states, plugins, handler and permissions registered beforehand. call() builds an
 * InvokeRequest directly, while dispatch() sends the call through the core's command router. Both
 * route the reply through a Responder into a ReplySlot, which Call::wait blocks on.
 */
#include "framework/testing/fake_app.hpp"

#include <algorithm>
#include <deque>

#include "framework/detail/app_core.hpp"
#include "framework/detail/own_pages.hpp"

namespace fw::testing {

// Held by shared_ptr in both FakeApp and the backend; the mutex and condition variable are mutable
// so that const accessors can lock and wait.
struct FakeApp::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<EmittedEvent> events;
  std::deque<std::function<void()>> posted;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<std::string> page_subscriptions;
  // Starts as a failure until a test sets either a folder or a different error.
  Result<std::filesystem::path> resource_dir = fail("no resource folder");
  int exit_requests = 0;
  int restart_requests = 0;
  int last_exit_code = 0;
};

namespace {

class FakeBackend final : public detail::Backend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeApp::Shared> shared) : shared_(std::move(shared)) {}

  // Notifies after the lock is released, so waiters in wait_for_events can take it at once.
  void emit_to_webviews(std::string_view event, const Json& payload) override {
    {
      std::lock_guard lock(shared_->mutex);
      // Broadcast events carry an empty window field; emit_to_window fills that field with the
      // label.
      shared_->events.push_back({std::string(event), payload, std::chrono::steady_clock::now(), {}});
    }
    shared_->changed.notify_all();
  }
  void emit_to_window(std::string_view label, std::string_view event, const Json& payload) override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->events.push_back({std::string(event), payload, std::chrono::steady_clock::now(), std::string(label)});
    }
    shared_->changed.notify_all();
  }
  void listen_in_page(std::string_view webview, const std::string& event, std::uint64_t id) override {
    std::lock_guard lock(shared_->mutex);
    const std::string entry = std::string(webview) + " " + event + " " + std::to_string(id);
    // Repeating the same web view, event and id adds no second entry.
    if (std::find(shared_->page_subscriptions.begin(), shared_->page_subscriptions.end(), entry) ==
        shared_->page_subscriptions.end())
      shared_->page_subscriptions.push_back(entry);
  }
  void unlisten_in_page(std::string_view webview, const std::string& event, std::uint64_t id) override {
    std::lock_guard lock(shared_->mutex);
    // Removes every entry equal to the text; removing one that is absent does nothing.
    std::erase(shared_->page_subscriptions, std::string(webview) + " " + event + " " + std::to_string(id));
  }
  std::shared_ptr<Window> find_window(std::string_view label) override {
    std::lock_guard lock(shared_->mutex);
    // When labels are duplicated, the first window added wins.
    for (auto& window : shared_->windows)
      if (window->label() == label) return window;
    return nullptr;
  }
  std::vector<std::shared_ptr<Window>> all_windows() override {
    std::lock_guard lock(shared_->mutex);
    return {shared_->windows.begin(), shared_->windows.end()};
  }
  // Work is only queued here; nothing runs until the test calls run_posted.
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(shared_->mutex);
    shared_->posted.push_back(std::move(fn));
  }
  void request_exit(int code, bool restart) override {
    std::lock_guard lock(shared_->mutex);
    // The ternary picks which counter to increment; the exit code is stored either way.
    ++(restart ? shared_->restart_requests : shared_->exit_requests);
    shared_->last_exit_code = code;
  }
  Result<std::filesystem::path> resource_dir() override {
    std::lock_guard lock(shared_->mutex);
    return shared_->resource_dir;
  }

 private:
  std::shared_ptr<FakeApp::Shared> shared_;
};

}  // namespace

FakeApp::FakeApp(AppConfig config) : config_(std::move(config)), shared_(std::make_shared<Shared>()) {}

FakeApp::~FakeApp() = default;

void FakeApp::plugin(std::unique_ptr<Plugin> plugin) { pending_plugins_.push_back(std::move(plugin)); }

void FakeApp::invoke_handler(CommandHandler handler) { pending_handler_ = std::move(handler); }

void FakeApp::permissions(ResolvedPermissions permissions) { pending_permissions_ = std::move(permissions); }

Status FakeApp::initialize_plugins() {
  const AppHandle app = handle();
  return core_->router().initialize_plugins(app);
}

AppHandle FakeApp::handle() {
  // Built once: states, plugins, handler and permissions are moved out on the first call, so
  // anything registered afterwards never reaches the core.
  if (!core_) {
    detail::CommandRouter router(std::move(pending_permissions_), std::move(pending_plugins_),
                                 std::move(pending_handler_));
    core_ = std::make_shared<detail::AppCore>(config_, std::move(pending_states_),
                                              std::make_unique<FakeBackend>(shared_), std::move(router));
  }
  return AppHandle(core_);
}

std::vector<std::string> FakeApp::page_subscriptions() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->page_subscriptions;
}

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string label) {
  auto window = std::make_shared<FakeWindow>(std::move(label));
  std::lock_guard lock(shared_->mutex);
  shared_->windows.push_back(window);
  return window;
}

void FakeApp::set_resource_dir(std::filesystem::path dir) {
  std::lock_guard lock(shared_->mutex);
  shared_->resource_dir = std::move(dir);
}

void FakeApp::set_resource_dir_error(std::string text) {
  std::lock_guard lock(shared_->mutex);
  shared_->resource_dir = fail(std::move(text));
}

std::vector<EmittedEvent> FakeApp::events() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->events;
}

std::vector<std::string> FakeApp::event_words(const std::string& name) const {
  std::vector<std::string> words;
  for (const auto& event : events())
    if (event.name == name)
      words.push_back(event.payload.is_string() ? event.payload.get<std::string>() : event.payload.dump());
  return words;
}

bool FakeApp::wait_for_events(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  // The predicate recounts all stored events, including those emitted before the wait, so call
  // clear_events first to count only new ones. Returns false on time-out.
  return shared_->changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& event : shared_->events)
      if (event.name == name) ++seen;
    return seen >= count;
  });
}

void FakeApp::clear_events() {
  std::lock_guard lock(shared_->mutex);
  shared_->events.clear();
}

std::size_t FakeApp::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(shared_->mutex);
      // Each function runs outside the lock so it may post more work, which this same loop then
      // runs; the returned count includes that work.
      if (shared_->posted.empty()) return ran;
      fn = std::move(shared_->posted.front());
      shared_->posted.pop_front();
    }
    fn();
    ++ran;
  }
}

int FakeApp::exit_requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->exit_requests;
}

int FakeApp::restart_requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->restart_requests;
}

int FakeApp::last_exit_code() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->last_exit_code;
}

namespace {
Responder reply_into(const std::shared_ptr<FakeApp::ReplySlot>& slot) {
  return Responder([slot](bool ok, Json value) {
    {
      std::lock_guard lock(slot->mutex);
      // The slot is captured by shared_ptr, so a late reply still has somewhere to land after the
      // Call is gone.
      slot->reply = Reply{ok, std::move(value)};
    }
    slot->changed.notify_all();
  });
}
}  // namespace

FakeApp::Call FakeApp::call(std::string name, Json args, std::string window_label) {
  auto slot = std::make_shared<ReplySlot>();
  Responder responder = reply_into(slot);
  // Skips the router and its permission check; the same label is given for web view and window,
  // and the page origin is the program's own.
  auto request = std::make_shared<InvokeRequest>(std::move(name), std::move(args), window_label, window_label,
                                                 std::string(detail::kOwnOrigin), handle(), std::move(responder));
  return Call{std::move(request), std::move(slot)};
}

FakeApp::Call FakeApp::dispatch(std::string name, Json args, std::string window_label, bool own_page) {
  auto slot = std::make_shared<ReplySlot>();
  Responder responder = reply_into(slot);
  const AppHandle app = handle();
  // The handle() call above makes sure core_ exists before the router is used.
  core_->router().dispatch(app, {std::move(name), std::move(args), window_label, window_label, own_page},
                           std::move(responder));
  // No request is kept, so only the slot's wait and answered apply.
  return Call{nullptr, std::move(slot)};
}

std::optional<Reply> FakeApp::Call::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(slot->mutex);
  // A reply set before the wait began satisfies the predicate at once. After a time-out the slot
  // is still read, giving an empty result if nothing arrived.
  slot->changed.wait_for(lock, timeout, [&] { return slot->reply.has_value(); });
  return slot->reply;
}

bool FakeApp::Call::answered() const {
  std::lock_guard lock(slot->mutex);
  return slot->reply.has_value();
}

}  // namespace fw::testing
