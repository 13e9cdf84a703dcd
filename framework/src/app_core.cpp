/*
 * Runs background tasks on detached threads and holds the application's shared core, which the
 * public handle forwards every call to. The pool and its threads share one reference-counted block
 * holding the mutex, task queue and thread counts, so a thread can outlive the pool object. Idle
 * threads wait a limited time for work and then end; the destructor waits for them after the queue
 * drains. The core owns the config, one state object per type, the backend, the command router and
 * a locked listener table. Emitting an event reaches the web views through the backend first and
 * the in-process listeners second.
 */
#include "framework/detail/app_core.hpp"

#include <algorithm>

#include "framework/window.hpp"
#include "os/detached_thread.hpp"

namespace fw::detail {

namespace {
// The pool whose task the current thread runs, if any.
thread_local const void* current_pool = nullptr;
}  // namespace

// Each worker thread keeps its own copy of `shared_`, so the block lives until the last thread
// ends.
WorkerPool::WorkerPool(std::chrono::milliseconds idle_limit) : shared_(std::make_shared<Shared>()) {
  shared_->idle_limit = idle_limit;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(shared_->mutex);
  // This is set under the lock and every waiting worker is woken. Workers leave only once the
  // queue is empty, which is why queued tasks still run.
  shared_->closing = true;
  shared_->ready.notify_all();
  // Queued tasks still run. Inside one of our own tasks this thread ends once the task returns.
  const unsigned own = current_pool == shared_.get() ? 1 : 0;
  // `threads` drops as each worker ends, and each `ended` wake rechecks it under the lock. Inside
  // a pool task, waiting for zero would never return, because this thread decrements only after
  // the destructor returns.
  shared_->ended.wait(lock, [&] { return shared_->threads == own; });
}

void WorkerPool::spawn(std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  // `idle` counts workers blocked in the wait. If they are at least as many as the queued tasks,
  // one of them takes this task and no thread is started. For example, with 2 idle and 1 queued, a
  // worker is woken; with 0 idle and 1 queued, a thread is started.
  if (shared_->tasks.size() <= shared_->idle) {
    shared_->ready.notify_one();
    return;
  }
  // When the system refuses another thread, the task waits for the next thread that is free.
  if (os::start_detached_thread([shared = shared_] { work(shared); })) ++shared_->threads;
}

void WorkerPool::work(const std::shared_ptr<Shared>& shared) {
  // Lets the destructor tell whether it runs inside one of this pool's tasks.
  current_pool = shared.get();
  std::unique_lock lock(shared->mutex);
  for (;;) {
    // The thread counts as idle only while it waits, which is what `spawn` compares against.
    ++shared->idle;
    const bool woken =
        shared->ready.wait_for(lock, shared->idle_limit, [&] { return shared->closing || !shared->tasks.empty(); });
    // An empty queue here means either the idle limit ran out or the pool is closing, so the
    // thread ends. A closing pool with tasks left still hands them out first.
    --shared->idle;
    if (shared->tasks.empty()) {
      if (!woken || shared->closing) break;
      continue;
    }
    std::function<void()> task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    // The task runs unlocked, so it may spawn more tasks and other workers keep taking work.
    lock.unlock();
    task();
    // The task may hold the application's last handle: it is let go before the lock is taken
    // again, since letting go may destroy the pool.
    task = nullptr;
    lock.lock();
  }
  // Done under the lock so the destructor's check sees the new count.
  --shared->threads;
  shared->ended.notify_all();
}

AppCore::AppCore(AppConfig config, StateList states, std::unique_ptr<Backend> backend, CommandRouter router)
    : config_(std::move(config)), backend_(std::move(backend)), router_(std::move(router)) {
  // When a type appears twice, the later state replaces the earlier one.
  for (auto& [type, state] : states) states_.insert_or_assign(type, std::move(state));
}

// Type-erased; the caller casts to the type it asked for. Returns null for an unmanaged type.
void* AppCore::find_state(std::type_index type) const {
  auto found = states_.find(type);
  return found == states_.end() ? nullptr : found->second.get();
}

ListenerId AppCore::listen(std::string event, std::function<void(const Json&)> handler) {
  // The handler is shared so that `notify_listeners` can hold it while calling it outside the
  // lock.
  Listener listener{std::move(event), std::make_shared<std::function<void(const Json&)>>(std::move(handler))};
  return listeners_.with_locked([&](Listeners& listeners) {
    const ListenerId id = listeners.next++;
    listeners.by_id.emplace(id, std::move(listener));
    return id;
  });
}

// An unknown id does nothing. A handler already collected by a running notify still runs that
// once.
void AppCore::unlisten(ListenerId id) {
  listeners_.with_locked([&](Listeners& listeners) { listeners.by_id.erase(id); });
}

// Event names must match exactly.
void AppCore::notify_listeners(std::string_view event, const Json& payload) {
  // Handlers run without the lock, so a handler may listen or unlisten.
  std::vector<std::shared_ptr<std::function<void(const Json&)>>> matching;
  listeners_.with_locked([&](const Listeners& listeners) {
    for (const auto& [id, listener] : listeners.by_id)
      if (listener.event == event) matching.push_back(listener.handler);
  });
  for (const auto& handler : matching) (*handler)(payload);
}

}  // namespace fw::detail

namespace fw {

void* AppHandle::find_state(std::type_index type) const { return core_->find_state(type); }

std::string AppHandle::missing_state_text(const char* type_name) {
  return std::string("state not managed for type ") + type_name;
}

// Always reports success.
Status AppHandle::emit(std::string_view event, const Json& payload) const {
  core_->backend().emit_to_webviews(event, payload);
  core_->notify_listeners(event, payload);
  return {};
}

ListenerId AppHandle::listen(std::string event, std::function<void(const Json&)> handler) const {
  return core_->listen(std::move(event), std::move(handler));
}

void AppHandle::unlisten(ListenerId id) const { core_->unlisten(id); }

Result<std::filesystem::path> AppHandle::resource_dir() const { return core_->backend().resource_dir(); }

std::shared_ptr<Window> AppHandle::get_webview_window(std::string_view label) const {
  return core_->backend().find_window(label);
}

std::vector<std::shared_ptr<Window>> AppHandle::webview_windows() const { return core_->backend().all_windows(); }

void AppHandle::post_to_main(std::function<void()> fn) const { core_->backend().post_to_main(std::move(fn)); }

void AppHandle::spawn(std::function<void()> task) const { core_->pool().spawn(std::move(task)); }

// Exit code 0, with the flag that asks the backend to start the program again.
void AppHandle::restart() const { core_->backend().request_exit(0, true); }

void AppHandle::exit(int code) const { core_->backend().request_exit(code, false); }

const AppConfig& AppHandle::config() const { return core_->config(); }

}  // namespace fw
