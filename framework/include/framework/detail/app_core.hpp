#pragma once
// The shared core behind every AppHandle: configuration, managed states, in-process
// listeners, the command router, the worker pool and the platform backend.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/context.hpp"
#include "framework/detail/command_router.hpp"
#include "framework/detail/locked.hpp"
#include "framework/json.hpp"
#include "framework/result.hpp"

namespace fw {
class Window;
}

namespace fw::detail {

// What a platform provides to the core. Implemented by the GTK backend and by the testing fakes.
class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Any thread. Delivers to the page listeners of every web view, in emission order.
  virtual void emit_to_webviews(std::string_view event, const Json& payload) = 0;
  // Any thread. The same, for the web views of the window labelled `label` only.
  virtual void emit_to_window(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Main thread. The page subscriptions of the web view labelled `webview`; they end with the
  // page that made them.
  virtual void listen_in_page(std::string_view webview, const std::string& event, std::uint64_t id) = 0;
  virtual void unlisten_in_page(std::string_view webview, const std::string& event, std::uint64_t id) = 0;
  // Main thread.
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
  // Main thread. In creation order.
  virtual std::vector<std::shared_ptr<Window>> all_windows() = 0;
  // Any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Any thread: end the event loop with `code`; with `restart`, start the program again.
  virtual void request_exit(int code, bool restart) = 0;
  virtual Result<std::filesystem::path> resource_dir() = 0;
};

// The async runtime: every spawned task starts at once on a thread of its own, whatever the
// other tasks are doing, so a task that waits on the network for long (a stalled download)
// never holds up another. A thread that finishes its task takes the next queued one or waits
// for one; one that waits longer than `idle_limit` ends, so idle threads do not pile up.
//
// A task may hold the last handle of the application, so the pool can be destroyed on one of
// its own threads: the threads share a block that outlives the pool, and the destructor waits
// for every other thread's task to end, never for the thread it runs on.
class WorkerPool {
 public:
  static constexpr std::chrono::milliseconds kIdleLimit{10'000};
  explicit WorkerPool(std::chrono::milliseconds idle_limit = kIdleLimit);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();
  void spawn(std::function<void()> task);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;  // a task was queued, or the pool is closing
    std::condition_variable ended;  // a thread ended
    std::deque<std::function<void()>> tasks;
    unsigned threads = 0;  // started and not yet ended
    unsigned idle = 0;     // of those, waiting for a task
    bool closing = false;
    std::chrono::milliseconds idle_limit{};
  };
  static void work(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

// Thread: as each member says. The configuration and the managed states are read-only after
// the build and read from any thread; the listeners live under their own lock.
class AppCore {
 public:
  using StateList = std::vector<std::pair<std::type_index, std::shared_ptr<void>>>;
  AppCore(AppConfig config, StateList states, std::unique_ptr<Backend> backend, CommandRouter router = {});

  [[nodiscard]] const AppConfig& config() const { return config_; }
  [[nodiscard]] void* find_state(std::type_index type) const;
  [[nodiscard]] Backend& backend() const { return *backend_; }
  WorkerPool& pool() { return pool_; }
  // Main thread.
  [[nodiscard]] CommandRouter& router() { return router_; }

  // Any thread.
  ListenerId listen(std::string event, std::function<void(const Json&)> handler);
  void unlisten(ListenerId id);
  void notify_listeners(std::string_view event, const Json& payload);

 private:
  // Read-only after the build: any thread.
  AppConfig config_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::unique_ptr<Backend> backend_;  // its members say their threads
  // Main thread.
  CommandRouter router_;
  // Any thread; the pool keeps its own queue under its own lock.
  WorkerPool pool_;

  // Any thread, under the listeners' lock.
  struct Listener {
    std::string event;
    std::shared_ptr<std::function<void(const Json&)>> handler;
  };
  struct Listeners {
    std::map<ListenerId, Listener> by_id;
    ListenerId next = 1;
  };
  Locked<Listeners> listeners_;
};

}  // namespace fw::detail
