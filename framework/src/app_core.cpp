#include "framework/detail/app_core.hpp"

#include <algorithm>

#include "framework/window.hpp"

namespace fw::detail {

WorkerPool::WorkerPool(unsigned threads) : queue_(std::make_shared<Queue>()) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([queue = queue_] { work(queue); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closing = true;
  }
  queue_->ready.notify_all();
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();  // we are inside one of our own tasks; it ends once the task returns
    else
      thread.join();
  }
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->ready.notify_one();
}

void WorkerPool::work(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue->mutex);
      queue->ready.wait(lock, [&] { return queue->closing || !queue->tasks.empty(); });
      if (queue->tasks.empty()) return;  // closing and drained
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    task();
  }
}

namespace {
unsigned pool_size() {
  // Update tasks are few and mostly wait on the network; a handful of threads is plenty.
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}
}  // namespace

AppCore::AppCore(AppConfig config, StateList states, std::unique_ptr<Backend> backend, CommandRouter router)
    : config_(std::move(config)), backend_(std::move(backend)), router_(std::move(router)), pool_(pool_size()) {
  for (auto& [type, state] : states) states_.insert_or_assign(type, std::move(state));
}

void* AppCore::find_state(std::type_index type) const {
  auto found = states_.find(type);
  return found == states_.end() ? nullptr : found->second.get();
}

ListenerId AppCore::listen(std::string event, std::function<void(const Json&)> handler) {
  Listener listener{std::move(event), std::make_shared<std::function<void(const Json&)>>(std::move(handler))};
  return listeners_.with_locked([&](Listeners& listeners) {
    const ListenerId id = listeners.next++;
    listeners.by_id.emplace(id, std::move(listener));
    return id;
  });
}

void AppCore::unlisten(ListenerId id) {
  listeners_.with_locked([&](Listeners& listeners) { listeners.by_id.erase(id); });
}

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

void AppHandle::restart() const { core_->backend().request_exit(0, true); }

void AppHandle::exit(int code) const { core_->backend().request_exit(code, false); }

const AppConfig& AppHandle::config() const { return core_->config(); }

}  // namespace fw
