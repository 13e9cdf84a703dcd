#include "engine/health_probe.hpp"

#include <chrono>
#include <mutex>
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
// ended with an error (the receive time-out of an engine that keeps the connection open);
// empty when the attempt failed before reading.
std::string ask_engine(std::uint16_t port, const EngineTimings& timings) {
  auto stream = os::TcpStream::connect_loopback(port, timings.health_probe_connect_timeout);
  if (!stream) return {};
  // Without the time-out the read still ends when the engine closes; go on without it.
  (void)stream->set_receive_timeout(timings.health_probe_read_timeout);
  if (!stream->send_all(kEngineHealthRequest)) return {};
  std::string reply;
  (void)stream->receive_until_close(reply);
  return reply;
}

}  // namespace

std::string engine_base_url_for(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

void probe_engine_health(fw::AppHandle app, std::uint64_t generation, std::uint16_t port) {
  os::name_current_thread("engine-probe");
  EngineState* state = app.try_state<EngineState>();
  if (state == nullptr) return;
  const EngineTimings timings = state->timings;

  // The deadline is looked at only between attempts: one under way when it passes runs to its
  // end, so the verdict can come a little after it.
  const auto deadline = Clock::now() + timings.health_probe_deadline;
  while (Clock::now() < deadline) {
    if (health_reply_succeeds(ask_engine(port, timings))) {
      // The generation is compared under the base URL's lock: a start raises the counter
      // before it clears the URL under that lock, so a URL stored here is either for the
      // current start or cleared by the newer one, never left behind from an old engine.
      bool stored = false;
      {
        std::lock_guard lock(state->base_url.mutex);
        if (state->generation.load() == generation) {
          state->base_url.value = engine_base_url_for(port);
          stored = true;
        }
      }
      if (stored) emit_engine_state(app, kEngineReady);
      return;
    }
    std::this_thread::sleep_for(timings.health_probe_retry_delay);
  }
  // The engine process and the base URL are left as they are: the engine may still come up,
  // and the next start will take it from there.
  if (state->generation.load() == generation) emit_engine_state(app, kEngineFailed);
}

}  // namespace quilva
