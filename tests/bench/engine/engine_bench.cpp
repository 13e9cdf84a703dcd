// Timings of the engine supervisor with the shipped constants, against the real stand-in engine:
//   UrlReplyAfterProbeStore  from the probe's store (its "ready") to the reply of a waiting
//                            engine_base_url (goal: within 200 ms; the store answers the wait)
//   FailedAfterEngineDeath   from an outside kill of the engine to "failed" (goal: about 1 s)
//   StartToReady             from restart_engine to "ready"
//   JudgeHealthReply         judging one typical health reply
//   ThreadsDuringUrlWaits    threads of the process while 1000 engine_base_url calls wait for
//                            an engine that never answers, against just before the calls
//                            (counters threads_before and threads_during; goal: flat)
// Each timed case reports its mean as the time, and p50/max as counters (milliseconds).
#include <signal.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_commands.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "engine/health_probe.hpp"
#include "engine/health_reply.hpp"
#include "engine_test_support.hpp"
#include "framework/testing/fake_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace std::chrono_literals;

// One supervisor with a placed stand-in, shut down at the end.
struct Supervisor {
  test_support::TemporaryFolder dir;
  fw::testing::FakeApp app;
  quilva::EngineState& state;
  fw::AppHandle handle;

  Supervisor() : state(app.manage<quilva::EngineState>()), handle(app.handle()) {
    engine_test::place_stub(dir.path());
    app.set_resource_dir(dir.path());
  }
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor() {
    quilva::shutdown_engine(handle);
    test_support::wait_until([&] { return !state.watchdog_running.load(); }, 5s);
  }

  bool ready() { return quilva::stored_base_url(state).has_value(); }
  // The time of the first event after the first `seen` ones, waiting for it.
  std::optional<fw::testing::EmittedEvent> event_after(std::size_t seen) {
    if (!app.wait_for_events("engine-state", seen + 1, 10s)) return std::nullopt;
    return app.events()[seen];
  }
};

// A pause of random length below `most`: spreads the moment of a call over the cycle of the
// poll or watchdog it meets, which otherwise lines up with the start every time.
void random_pause(std::chrono::milliseconds most) {
  static std::mt19937 random(20240611);
  std::uniform_int_distribution<long> pick(0, most.count() - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(pick(random)));
}

void report(benchmark::State& bench, std::vector<double> samples_ms) {
  if (samples_ms.empty()) return;
  std::sort(samples_ms.begin(), samples_ms.end());
  bench.counters["p50_ms"] = samples_ms[samples_ms.size() / 2];
  bench.counters["max_ms"] = samples_ms.back();
}

void UrlReplyAfterProbeStore(benchmark::State& bench) {
  Supervisor supervisor;
  std::vector<double> samples;
  for (auto _ : bench) {
    const std::size_t seen = supervisor.app.events().size();
    quilva::restart_engine(supervisor.handle);
    engine_test::UrlCall call(supervisor.handle, supervisor.state);
    auto url = call.answer(10s);
    const auto replied = call.answered_at();
    // The restart's "starting", then the "ready" that follows the store.
    auto ready = supervisor.event_after(seen + 1);
    if (!url || !*url || !ready || ready->payload != "ready") {
      bench.SkipWithError("the engine did not become ready");
      break;
    }
    const double seconds = std::max(0.0, Seconds(replied - ready->at).count());
    bench.SetIterationTime(seconds);
    samples.push_back(seconds * 1000.0);
  }
  report(bench, samples);
}

void FailedAfterEngineDeath(benchmark::State& bench) {
  Supervisor supervisor;
  std::vector<double> samples;
  for (auto _ : bench) {
    quilva::restart_engine(supervisor.handle);
    if (!test_support::wait_until([&] { return supervisor.ready(); }, 10s)) {
      bench.SkipWithError("the engine did not become ready");
      break;
    }
    random_pause(quilva::kWatchdogPeriod);
    const auto pid = engine_test::recorded_engine_pid(supervisor.state);
    const std::size_t seen = supervisor.app.events().size();
    const auto killed = Clock::now();
    ::kill(*pid, SIGKILL);
    auto failed = supervisor.event_after(seen);
    if (!failed || failed->payload != "failed") {
      bench.SkipWithError("no \"failed\" after the kill");
      break;
    }
    const double seconds = Seconds(failed->at - killed).count();
    bench.SetIterationTime(seconds);
    samples.push_back(seconds * 1000.0);
  }
  report(bench, samples);
}

void StartToReady(benchmark::State& bench) {
  Supervisor supervisor;
  std::vector<double> samples;
  for (auto _ : bench) {
    const std::size_t seen = supervisor.app.events().size();
    const auto began = Clock::now();
    quilva::restart_engine(supervisor.handle);
    auto ready = supervisor.event_after(seen + 1);  // after this start's "starting"
    if (!ready || ready->payload != "ready") {
      bench.SkipWithError("the engine did not become ready");
      break;
    }
    const double seconds = Seconds(ready->at - began).count();
    bench.SetIterationTime(seconds);
    samples.push_back(seconds * 1000.0);
  }
  report(bench, samples);
}

void JudgeHealthReply(benchmark::State& bench) {
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
      "Content-Length: 15\r\nConnection: close\r\n\r\n{\"status\":\"ok\"}";
  for (auto _ : bench) benchmark::DoNotOptimize(quilva::health_reply_succeeds(reply));
}

void ThreadsDuringUrlWaits(benchmark::State& bench) {
  constexpr int kCalls = 1000;
  const engine_test::ScopedEnv silent({{"QUILVA_STUB_MODE", "silent"}});
  Supervisor supervisor;
  for (auto _ : bench) {
    quilva::restart_engine(supervisor.handle);
    const std::size_t before = engine_test::thread_count();
    std::vector<engine_test::UrlCall> calls;
    calls.reserve(kCalls);
    for (int call = 0; call < kCalls; ++call) calls.emplace_back(supervisor.handle, supervisor.state);
    const std::size_t during = engine_test::thread_count();
    // The stop answers every call.
    quilva::stop_engine(supervisor.handle);
    const bool all_answered =
        std::all_of(calls.begin(), calls.end(), [](const auto& call) { return call.answer(10s).has_value(); });
    bench.counters["threads_before"] = static_cast<double>(before);
    bench.counters["threads_during"] = static_cast<double>(during);
    if (!all_answered) bench.SkipWithError("a call was not answered after the stop");
  }
}

BENCHMARK(UrlReplyAfterProbeStore)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(FailedAfterEngineDeath)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(StartToReady)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(JudgeHealthReply);
BENCHMARK(ThreadsDuringUrlWaits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
