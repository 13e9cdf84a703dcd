#include "engine/watchdog.hpp"

#include <cstdint>
#include <optional>

#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "os/detached_thread.hpp"
#include "os/thread_name.hpp"

namespace quilva {
namespace {

// What one look at the record found: no engine, the start whose engine has ended, or a running
// engine with a handle on its end to sleep on (empty where the system has none).
struct Look {
  std::optional<std::uint64_t> ended;
  bool running = false;
  os::ProcessEnd end;
};

// Looks at the recorded process without waiting. When it has ended (or the look failed,
// which counts the same) its record is dropped and the start that launched it is given back.
// The lock is held only for the look and the drop.
Look look_at_recorded_engine(EngineState& state) {
  return state.child.with_locked([](std::optional<EngineProcess>& slot) -> Look {
    if (!slot) return {};
    if (slot->process.try_wait() == os::ExitQuery::Running) return {std::nullopt, true, slot->process.end_handle()};
    const std::uint64_t generation = slot->generation;
    slot.reset();
    return {generation, false, {}};
  });
}

}  // namespace

void watch_engine(fw::AppHandle app) {
  os::name_current_thread("engine-watchdog");
  EngineState* state = app.try_state<EngineState>();
  if (state == nullptr) return;
  const auto period = state->timings.watchdog_period;

  // Sleeps between looks until the engine ends or the record or `stopping` changes (each rings
  // the bell), so a quiet engine costs the shell no wake-ups.
  std::optional<std::uint64_t> ended;
  for (;;) {
    if (state->stopping.load()) {
      state->watchdog_running.store(false);
      // A restart right after the close may have cleared `stopping` and recorded its engine
      // while this thread still counted as running, so it started no watchdog: go on here.
      if (state->stopping.load() || !engine_recorded(*state) || state->watchdog_running.exchange(true)) return;
      continue;
    }
    // An empty slot or a running process: sleep until something changes. The same thread goes
    // on watching whatever a restart records meanwhile.
    Look look = look_at_recorded_engine(*state);
    if (look.ended) {
      ended = look.ended;
      break;
    }
    state->watchdog_bell.wait(look.running ? &look.end : nullptr, period);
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
    if (!os::start_detached_thread([app] { watch_engine(app); })) state->watchdog_running.store(false);
  }
}

}  // namespace quilva
