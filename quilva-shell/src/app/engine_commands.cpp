#include "app/engine_commands.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/detached_thread.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "os/thread_name.hpp"

namespace quilva {
namespace {

using Clock = std::chrono::steady_clock;
using Answer = std::optional<fw::Result<std::string>>;

// What a wait that belongs to the start `generation` makes of the URL's record: an answer, or
// nothing yet. A URL is only ever stored by the current start's probe and withdrawn when its
// engine goes, so a wait that sees one hands out a live address; once its start is overtaken
// or its engine stopped, no URL of its own can come any more.
Answer look_at(const EngineUrl& url, std::uint64_t generation) {
  if (url.generation != generation || url.stopped) return fw::Result<std::string>(fw::fail(kEngineUnavailable));
  if (url.base_url) return fw::Result<std::string>(*url.base_url);
  return std::nullopt;
}

}  // namespace

void wait_for_engine_url(const fw::AppHandle& app, EngineState& state, EngineUrlReply reply) {
  std::optional<std::string> stored;
  std::uint64_t generation = 0;
  state.url.with_locked([&](const EngineUrl& url) {
    stored = url.base_url;
    generation = url.generation;
  });
  if (stored) return reply(std::move(*stored));
  // Whether an engine is recorded is asked once, here: an engine that dies during the wait
  // does not cut it short; a stored URL, a stop or restart, or the deadline ends it.
  if (!engine_recorded(state)) return reply(fw::fail(kEngineUnavailable));

  // The wait must not hold the caller, which is the event loop: the window has to paint, take
  // other commands and close meanwhile. A thread of its own sleeps on the URL's record and is
  // woken by every change to it.
  const auto deadline = Clock::now() + state.timings.engine_url_wait;
  auto wait = [app, state = &state, generation, deadline, reply]() {
    os::name_current_thread("engine-url-wait");
    const Answer answer =
        state->url.wait_until(deadline, [&](const EngineUrl& url) { return look_at(url, generation); });
    reply(answer.value_or(fw::fail(kEngineUnavailable)));
  };
  if (!start_detached_thread(std::move(wait))) reply(fw::fail(kEngineUnavailable));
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
