// Long-running reliability check of the engine supervisor against real stand-in engines, with the
// shipped timings (watchdog period 1 s) except a 5 s probe deadline, so that the probes of
// stopped engines are gone before descriptors are counted. Not part of the test suite (it takes
// about a minute); run it by hand or from CI's nightly job:
//
//   build/<dir>/tests/integration/engine/engine_reliability [restarts] [kills]
//
// It checks and reports:
//   - `restarts` restarts in a row leave exactly one engine process, no zombie, no extra
//     descriptor and one watchdog;
//   - `kills` engines killed from outside each give one "failed", within 1.1 s of the kill;
//   - no engine the shell stopped itself is ever reported as "failed".
// Exit code 0 when every check holds.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_commands.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "engine_test_support.hpp"
#include "framework/testing/fake_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

int failures = 0;

void check(bool holds, const std::string& what) {
  std::printf("  [%s] %s\n", holds ? " ok " : "FAIL", what.c_str());
  if (!holds) ++failures;
}

struct Stats {
  double min = 0, mean = 0, p50 = 0, p95 = 0, max = 0;
};

Stats stats_of(std::vector<double> samples) {
  Stats s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.min = samples.front();
  s.max = samples.back();
  s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  s.p50 = samples[samples.size() / 2];
  s.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
  return s;
}

void print_stats(const char* what, const Stats& s) {
  std::printf("  %s: min %.1f ms, mean %.1f ms, p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", what, s.min, s.mean, s.p50,
              s.p95, s.max);
}

std::size_t count_word(const std::vector<std::string>& words, const char* word) {
  return static_cast<std::size_t>(std::count(words.begin(), words.end(), word));
}

bool has_url(quilva::EngineState& state) { return quilva::stored_base_url(state).has_value(); }

}  // namespace

int main(int argc, char** argv) {
  const int restarts = argc > 1 ? std::atoi(argv[1]) : 200;
  const int kills = argc > 2 ? std::atoi(argv[2]) : 50;

  test_support::TemporaryFolder dir;
  engine_test::place_stub(dir.path());
  fw::testing::FakeApp app;
  auto& state = app.manage<quilva::EngineState>();
  state.timings.health_probe_deadline = 5s;
  app.set_resource_dir(dir.path());
  fw::AppHandle handle = app.handle();
  auto words = [&] { return app.event_words("engine-state"); };
  const std::size_t descriptors_before = engine_test::open_descriptor_count();

  // 1. Restarts in a row.
  std::printf("%d restarts in a row\n", restarts);
  quilva::start_engine(handle);
  test_support::wait_until([&] { return has_url(state); }, 10s);
  std::vector<double> restart_ms;
  for (int i = 0; i < restarts; ++i) {
    const auto began = Clock::now();
    quilva::restart_engine(handle);
    restart_ms.push_back(Millis(Clock::now() - began).count());
  }
  const auto last_restart = Clock::now();
  check(test_support::wait_until([&] { return has_url(state); }, 10s), "the last start becomes ready");
  std::printf("  last start to ready: %.1f ms\n", Millis(Clock::now() - last_restart).count());
  print_stats("restart_engine on the calling thread", stats_of(restart_ms));
  // The probes of stopped engines run to their deadline; only then is the descriptor count fair.
  check(test_support::wait_until([] { return engine_test::threads_named("engine-probe") == 0; }, 10s),
        "every probe thread has ended");
  const std::size_t live = engine_test::live_children();
  const std::size_t zombies = engine_test::zombie_children();
  const std::size_t watchdogs = engine_test::threads_named("engine-watchdog");
  const std::size_t descriptors = engine_test::open_descriptor_count();
  check(live == 1, "engine processes alive: " + std::to_string(live));
  check(zombies == 0, "zombies: " + std::to_string(zombies));
  check(watchdogs == 1, "watchdog threads: " + std::to_string(watchdogs));
  // The one engine's record holds its pidfd.
  check(descriptors == descriptors_before + 1, "descriptors: " + std::to_string(descriptors_before) + " before, " +
                                                   std::to_string(descriptors) + " now (the engine's pidfd is one)");
  check(count_word(words(), "failed") == 0,
        "\"failed\" words during the restarts: " + std::to_string(count_word(words(), "failed")));

  // 2. Engines killed from outside.
  std::printf("%d engines killed from outside\n", kills);
  std::vector<double> report_ms;
  int late = 0;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> pause(0, quilva::kWatchdogPeriod.count() - 1);
  for (int i = 0; i < kills; ++i) {
    if (!test_support::wait_until([&] { return has_url(state); }, 10s)) {
      check(false, "engine ready before kill " + std::to_string(i));
      break;
    }
    // Kill at a random point of the watchdog's cycle, not always at the same one.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto pid = engine_test::recorded_engine_pid(state);
    const std::size_t seen = app.events().size();
    const auto killed = Clock::now();
    ::kill(*pid, SIGKILL);
    if (!app.wait_for_events("engine-state", seen + 1, 5s)) {
      check(false, "a word after kill " + std::to_string(i));
      break;
    }
    const auto event = app.events()[seen];
    const double latency = Millis(event.at - killed).count();
    report_ms.push_back(latency);
    if (event.payload != "failed" || latency > 1100.0) ++late;
    quilva::restart_engine(handle);
  }
  test_support::wait_until([&] { return has_url(state); }, 10s);
  const auto all = words();
  print_stats("kill to \"failed\"", stats_of(report_ms));
  check(report_ms.size() == static_cast<std::size_t>(kills) && late == 0,
        "each kill reported as \"failed\" within 1.1 s (" + std::to_string(late) + " late or other)");
  check(count_word(all, "failed") == static_cast<std::size_t>(kills),
        "\"failed\" words in all: " + std::to_string(count_word(all, "failed")) + " for " + std::to_string(kills) +
            " kills and " + std::to_string(restarts + kills) + " restarts");

  // 3. Shutdown leaves nothing behind.
  std::printf("shutdown\n");
  quilva::shutdown_engine(handle);
  check(test_support::wait_until([] { return engine_test::threads_named("engine-watchdog") == 0; }, 5s),
        "the watchdog has ended");
  check(test_support::wait_until([] { return engine_test::threads_named("engine-probe") == 0; }, 10s),
        "every probe thread has ended");
  check(engine_test::live_children() == 0 && engine_test::zombie_children() == 0, "no engine process, no zombie");
  check(engine_test::open_descriptor_count() == descriptors_before,
        "descriptors back to " + std::to_string(descriptors_before) + ": " +
            std::to_string(engine_test::open_descriptor_count()));
  check(count_word(words(), "failed") == static_cast<std::size_t>(kills),
        "no report of the engine stopped at shutdown");

  if (failures == 0)
    std::printf("all checks hold\n");
  else
    std::printf("%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
