#include "engine/watchdog.hpp"

#include <cstdint>
#include <optional>
#include <thread>

#include "engine/detached_thread.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "os/thread_name.hpp"

namespace quilva {
namespace {

// Looks at the recorded process without waiting. When it has ended (or the look failed,
// which counts the same) its record is dropped and the start that launched it is given back.
// The lock is held only for the look and the drop.
std::optional<std::uint64_t> recorded_engine_ended(EngineState& state) {
  return state.child.with_locked([](std::optional<EngineProcess>& slot) -> std::optional<std::uint64_t> {
    if (!slot || slot->process.try_wait() == os::ExitQuery::Running) return std::nullopt;
    const std::uint64_t generation = slot->generation;
    slot.reset();
    return generation;
  });
}

}  // namespace

void watch_engine(fw::AppHandle app) {
  os::name_current_thread("engine-watchdog");
  EngineState* state = app.try_state<EngineState>();
  if (state == nullptr) return;
  const auto period = state->timings.watchdog_period;

  std::optional<std::uint64_t> ended;
  while (!ended) {
    std::this_thread::sleep_for(period);
    if (state->stopping.load()) {
      state->watchdog_running.store(false);
      return;
    }
    // An empty slot or a running process: look again next cycle. The same thread goes on
    // watching whatever a restart records meanwhile.
    ended = recorded_engine_ended(*state);
  }

  // Withdraw the ended engine's URL and shut out its probe, which may have its answer in hand
  // and would otherwise publish a dead address after this "failed". A newer start that came
  // in meanwhile owns the URL now and is left alone.
  state->url.with_locked([&](EngineUrl& url) {
    if (url.generation != *ended) return;
    url.base_url.reset();
    url.accepting = false;
  });
  emit_engine_state(app, kEngineFailed);
  state->watchdog_running.store(false);

  // A start may have recorded a new process after the look above and found this watchdog
  // still running, so it started none: hand over to a successor.
  if (engine_recorded(*state) && !state->watchdog_running.exchange(true)) {
    if (!start_detached_thread([app] { watch_engine(app); })) state->watchdog_running.store(false);
  }
}

}  // namespace quilva
