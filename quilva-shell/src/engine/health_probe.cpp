#include "engine/health_probe.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "engine/health_reply.hpp"
#include "os/loopback.hpp"
#include "os/thread_name.hpp"

namespace quilva {
namespace {

using Clock = std::chrono::steady_clock;

// One attempt: connect, send the request, read to the end. The bytes read, also when reading
// ended early (an engine that keeps the connection open and falls quiet); empty when the
// attempt failed before reading. The reading stops at the attempt's size and time limits, and
// at the probe's own deadline, so no engine can hold the probe or fill the shell's memory; a
// character those limits cut in two is left out rather than counted against the engine.
std::string ask_engine(std::uint16_t port, const EngineTimings& timings, Clock::time_point probe_deadline) {
  const auto attempt_deadline = std::min(Clock::now() + timings.health_probe_attempt_limit, probe_deadline);
  auto stream = os::TcpStream::connect_loopback(port, timings.health_probe_connect_timeout);
  if (!stream) return {};
  if (!stream->send_all(kEngineHealthRequest)) return {};
  std::string reply;
  reply.reserve(std::min<std::size_t>(timings.health_probe_reply_limit, 1024));
  const auto end = stream->receive_bounded(reply, timings.health_probe_reply_limit, timings.health_probe_read_timeout,
                                           attempt_deadline);
  if (end == os::TcpStream::ReadEnd::Limit || end == os::TcpStream::ReadEnd::Deadline)
    reply.resize(without_cut_character(reply).size());
  return reply;
}

}  // namespace

std::string engine_base_url_for(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

void probe_engine_health(fw::AppHandle app, std::uint64_t generation, std::uint16_t port) {
  os::name_current_thread("engine-probe");
  EngineState* state = app.try_state<EngineState>();
  if (state == nullptr) return;
  const EngineTimings timings = state->timings;

  // The deadline is looked at between attempts, and an attempt's reading ends at it, so the
  // verdict comes at most one connect time-out after it.
  const auto deadline = Clock::now() + timings.health_probe_deadline;
  while (Clock::now() < deadline) {
    if (health_reply_succeeds(ask_engine(port, timings, deadline))) {
      // Checked and stored under the URL's lock: a start raises the counter before it resets
      // the URL under that lock, and a stop or the watchdog closes it there, so a URL stored
      // here belongs to the current start's engine while that engine is still thought alive.
      // "ready" goes out before the lock is let go: the watchdog's "failed" for this engine
      // needs the same lock first, so it can only come after, and the page's last word about
      // an ended engine is "failed". Emitting only queues the event for the web views, and
      // nothing in the program listens to it in-process, so nothing waits on this lock. The
      // calls waiting for the URL get it on this thread once the lock is let go.
      state->url.with_locked([&](EngineUrl& url) {
        if (state->generation.load() != generation || url.generation != generation || !url.accepting) return;
        url.base_url = engine_base_url_for(port);
        emit_engine_state(app, kEngineReady);
      });
      return;
    }
    std::this_thread::sleep_for(timings.health_probe_retry_delay);
  }
  // The engine process and the base URL are left as they are: the engine may still come up,
  // and the next start will take it from there.
  if (state->generation.load() == generation) emit_engine_state(app, kEngineFailed);
}

}  // namespace quilva
