#include "engine/engine_supervisor.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "context/product.hpp"
#include "engine/engine_state.hpp"
#include "engine/health_probe.hpp"
#include "engine/watchdog.hpp"
#include "os/detached_thread.hpp"
#include "os/loopback.hpp"
#include "os/process.hpp"

namespace quilva {
namespace {

// Where the engine lives under the resource folder, in order of preference.
constexpr std::array<std::string_view, 2> kEngineLocations = {"engine/QUILVA/QUILVA.exe", "engine/QUILVA.exe"};

// The first location at which anything exists; otherwise the preferred one, and the launch
// decides. Without a resource folder the preferred location is used relative to the working
// directory.
std::filesystem::path find_engine_executable(const fw::AppHandle& app) {
  const auto folder = app.resource_dir();
  if (!folder) return std::filesystem::path(kEngineLocations.front());
  for (std::string_view location : kEngineLocations) {
    std::filesystem::path candidate = *folder / location;
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return *folder / kEngineLocations.front();
}

}  // namespace

void emit_engine_state(const fw::AppHandle& app, std::string_view word) {
  // Nobody acts on a failed emission: the page learns the state from the base URL anyway.
  (void)app.emit(kEngineStateEvent, fw::Json(std::string(word)));
}

void start_engine(fw::AppHandle app) {
  EngineState* state = app.try_state<EngineState>();
  const auto port = os::reserve_loopback_port();
  if (state == nullptr || !port) {
    emit_engine_state(app, kEngineFailed);
    return;
  }

  const std::uint64_t generation = state->generation.fetch_add(1) + 1;
  // From here on only this start's probe may publish a URL, and waits of an earlier start
  // give up.
  state->url.with_locked([&](EngineUrl& url) { url = EngineUrl{generation, true, false, std::nullopt}; });
  emit_engine_state(app, kEngineStarting);

  const std::array<os::EnvVar, 4> variables = {{
      {"QUILVA_ENGINE_ONLY", "1"},
      {"QUILVA_ENGINE_PORT", std::to_string(*port)},
      {"QUILVA_APP_VERSION", std::string(kProductVersion)},
      {"QUILVA_PARENT_PID", std::to_string(os::current_process_id())},
  }};
  auto child = os::spawn(find_engine_executable(app), variables);
  if (!child) {
    // The generation stays raised, so an earlier start's probe can no longer act.
    state->url.with_locked([&](EngineUrl& url) { url.accepting = false; });
    emit_engine_state(app, kEngineFailed);
    return;
  }
  // Both callers stop the engine first, so the slot is empty; a record still there would be
  // let go without ending its process.
  state->child.with_locked(
      [&](std::optional<EngineProcess>& slot) { slot.emplace(EngineProcess{std::move(*child), generation}); });
  state->watchdog_bell.ring();

  // A running watchdog, woken by the bell above, goes on with the new record; otherwise start one.
  if (!state->watchdog_running.exchange(true)) {
    if (!os::start_detached_thread([app] { watch_engine(app); })) state->watchdog_running.store(false);
  }
  if (!os::start_detached_thread([app, generation, port = *port] { probe_engine_health(app, generation, port); })) {
    // Without its probe this start could never become "ready"; say so now rather than never.
    if (state->generation.load() == generation) emit_engine_state(app, kEngineFailed);
  }
}

void stop_engine(const fw::AppHandle& app) {
  EngineState* state = app.try_state<EngineState>();
  if (state == nullptr) return;
  // The record leaves the slot before the process is ended, so the watchdog never sees an
  // engine that the shell itself stops. The lock is held through the wait.
  state->child.with_locked([](std::optional<EngineProcess>& slot) {
    std::optional<EngineProcess> record = std::exchange(slot, std::nullopt);
    if (record) {
      (void)record->process.kill();
      (void)record->process.wait();
    }
  });
  state->watchdog_bell.ring();
  // A probe still running for the stopped engine can no longer publish it, and waits for the
  // URL give up now rather than at their deadline.
  state->url.with_locked([](EngineUrl& url) {
    url.base_url.reset();
    url.accepting = false;
    url.stopped = true;
  });
}

void shutdown_engine(const fw::AppHandle& app) {
  if (EngineState* state = app.try_state<EngineState>()) {
    state->stopping.store(true);
    state->watchdog_bell.ring();
  }
  stop_engine(app);
}

}  // namespace quilva
