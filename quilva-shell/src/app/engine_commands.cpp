#include "app/engine_commands.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "os/detached_thread.hpp"
#include "os/thread_name.hpp"

namespace quilva {

void wait_for_engine_url(const fw::AppHandle& app, EngineState& state, EngineUrlReply reply) {
  std::optional<std::string> stored;
  std::uint64_t generation = 0;
  state.url.read([&](const EngineUrl& url) {
    stored = url.base_url;
    generation = url.generation;
  });
  if (stored) return reply(std::move(*stored));
  // Whether an engine is recorded is asked once, here: an engine that dies during the wait
  // does not cut it short; a stored URL, a stop or restart, or the deadline ends it.
  if (!engine_recorded(state)) return reply(fw::fail(kEngineUnavailable));

  // The wait must not hold the caller, which is the event loop: the window has to paint, take
  // other commands and close meanwhile. The URL's record keeps the reply and answers it when
  // a change settles it; one thread gives up on all the waits at their deadlines, so a page
  // that asks in a loop costs the shell no thread per call.
  auto answer = [reply = std::move(reply)](std::optional<std::string> url) {
    if (url) return reply(std::move(*url));
    reply(fw::fail(kEngineUnavailable));
  };
  const auto deadline = std::chrono::steady_clock::now() + state.timings.engine_url_wait;
  if (!state.url.wait(generation, deadline, std::move(answer))) return;
  // The deadline thread keeps the application, and with it `state`, alive while it runs.
  auto serve = [app, url = &state.url] {
    os::name_current_thread("engine-url-wait");
    url->serve_deadlines();
  };
  if (!os::start_detached_thread(std::move(serve))) state.url.give_up_waits();
}

void restart_engine(const fw::AppHandle& app) {
  // A live watchdog goes on watching the new process instead of ending when it next wakes.
  if (EngineState* state = app.try_state<EngineState>()) state->stopping.store(false);
  stop_engine(app);
  start_engine(app);
}

std::shared_ptr<EngineCommands> supervised_engine() {
  class SupervisedEngine final : public EngineCommands {
   public:
    void base_url(const fw::AppHandle& app, EngineState& state, EngineUrlReply reply) override {
      wait_for_engine_url(app, state, std::move(reply));
    }
    void restart(const fw::AppHandle& app) override { restart_engine(app); }
  };
  return std::make_shared<SupervisedEngine>();
}

}  // namespace quilva
