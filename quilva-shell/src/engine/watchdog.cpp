#include "engine/watchdog.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include "engine/detached_thread.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "os/thread_name.hpp"

namespace quilva {
namespace {

// Looks at the recorded process without waiting. True when it has ended (or the look failed,
// which counts the same); its record is then dropped. The lock is held only for the look and
// the drop.
bool recorded_engine_ended(EngineState& state) {
  std::lock_guard lock(state.child.mutex);
  if (!state.child.value) return false;
  if (state.child.value->try_wait() == os::ExitQuery::Running) return false;
  state.child.value.reset();
  return true;
}

bool engine_recorded(EngineState& state) {
  std::lock_guard lock(state.child.mutex);
  return state.child.value.has_value();
}

}  // namespace

void watch_engine(fw::AppHandle app) {
  os::name_current_thread("engine-watchdog");
  EngineState* state = app.try_state<EngineState>();
  if (state == nullptr) return;
  const auto period = state->timings.watchdog_period;

  for (;;) {
    std::this_thread::sleep_for(period);
    if (state->stopping.load()) {
      state->watchdog_running.store(false);
      return;
    }
    // An empty slot or a running process: look again next cycle. The same thread goes on
    // watching whatever a restart records meanwhile.
    if (recorded_engine_ended(*state)) break;
  }

  {
    std::lock_guard lock(state->base_url.mutex);
    state->base_url.value.reset();
  }
  emit_engine_state(app, kEngineFailed);
  state->watchdog_running.store(false);

  // A start may have recorded a new process after the look above and found this watchdog
  // still running, so it started none: hand over to a successor.
  if (engine_recorded(*state) && !state->watchdog_running.exchange(true)) {
    if (!start_detached_thread([app] { watch_engine(app); })) state->watchdog_running.store(false);
  }
}

}  // namespace quilva
