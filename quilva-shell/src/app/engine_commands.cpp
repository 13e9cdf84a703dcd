#include "app/engine_commands.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"

namespace quilva {
namespace {

std::optional<std::string> current_url(EngineState& state) {
  std::lock_guard lock(state.base_url.mutex);
  return state.base_url.value;
}

bool engine_recorded(EngineState& state) {
  std::lock_guard lock(state.child.mutex);
  return state.child.value.has_value();
}

}  // namespace

fw::Result<std::string> wait_for_engine_url(EngineState& state) {
  if (auto url = current_url(state)) return *url;
  // Whether an engine is recorded is asked once, here: an engine that dies during the wait
  // does not cut it short; only a stored URL or the deadline ends it.
  if (!engine_recorded(state)) return fw::fail(kEngineUnavailable);

  const auto deadline = std::chrono::steady_clock::now() + state.timings.engine_url_wait;
  for (;;) {
    if (auto url = current_url(state)) return *url;
    if (std::chrono::steady_clock::now() >= deadline) return fw::fail(kEngineUnavailable);
    std::this_thread::sleep_for(state.timings.engine_url_poll_interval);
  }
}

void restart_engine(const fw::AppHandle& app) {
  // A live watchdog goes on watching the new process instead of ending at its next cycle.
  if (EngineState* state = app.try_state<EngineState>()) state->stopping.store(false);
  stop_engine(app);
  start_engine(app);
}

std::shared_ptr<EngineCommands> supervised_engine() {
  class SupervisedEngine final : public EngineCommands {
   public:
    fw::Result<std::string> base_url(EngineState& state) override { return wait_for_engine_url(state); }
    void restart(const fw::AppHandle& app) override { restart_engine(app); }
  };
  return std::make_shared<SupervisedEngine>();
}

}  // namespace quilva
