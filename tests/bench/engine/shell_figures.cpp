// Figures of the real shell program against hostile stand-in engines, under a private Xvfb (the
// end-to-end harness). A measuring program, not a test: it prints figures and checks no goal.
//
//   ShellMemory.AgainstAnEngineThatStreamsWithoutEnd
//       RSS of the shell at 5, 30 and 60 s while its engine answers every health request with
//       a 503 head and a body without end, as fast as the connection takes it (goal: its own
//       memory flat; the shared image segments follow repainting, not the engine)
//   CloseToExit.WhileTheEngineStarts
//       from the window manager's close request to the shell's exit, while the page's
//       engine_base_url waits for an engine that listens only after 30 s (goal: within 2 s),
//       and whether any engine process outlived the shell
//
//   build/<preset>/tests/bench/engine/engine_shell_figures [--gtest_filter=...]
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/desktop_test.hpp"
#include "harness/engine_processes.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";

// Resident memory of `pid` in KiB, from /proc: all of it, the process's own (heap, stacks) and
// what it shares as memory segments (mostly the X server's shared images the toolkit draws
// into, which come and go with repainting). Zeros when it cannot be read.
struct Resident {
  long total = 0, anonymous = 0, shared_memory = 0;
};
Resident resident_kib(pid_t pid) {
  Resident resident;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) resident.total = std::stol(line.substr(6));
    if (line.starts_with("RssAnon:")) resident.anonymous = std::stol(line.substr(8));
    if (line.starts_with("RssShmem:")) resident.shared_memory = std::stol(line.substr(9));
  }
  return resident;
}

std::vector<pid_t> engines_of(pid_t shell) {
  std::vector<pid_t> found;
  for (const auto& engine : e2e::engine_processes())
    if (engine.parent == shell && !engine.ended) found.push_back(engine.pid);
  return found;
}

class ShellMemory : public e2e::DesktopTest {};

TEST_F(ShellMemory, AgainstAnEngineThatStreamsWithoutEnd) {
  auto& shell = launch(REAL_SHELL_PATH, {{"QUILVA_STUB_MODE", "stream"}});
  const auto started = Clock::now();
  for (const auto at : {5s, 30s, 60s}) {
    std::this_thread::sleep_until(started + at);
    if (!shell.running()) {
      ADD_FAILURE() << "the shell ended: " << shell.stderr_text();
      return;
    }
    const Resident rss = resident_kib(shell.pid());
    std::printf(
        "shell RSS after %2lld s against a streaming engine: %ld KiB (%.1f MiB); its own (anonymous) %ld KiB, "
        "shared segments %ld KiB\n",
        static_cast<long long>(at.count()), rss.total, static_cast<double>(rss.total) / 1024.0, rss.anonymous,
        rss.shared_memory);
    RecordProperty("rss_kib_at_" + std::to_string(at.count()) + "s", static_cast<int>(rss.total));
    RecordProperty("anonymous_kib_at_" + std::to_string(at.count()) + "s", static_cast<int>(rss.anonymous));
  }
}

class CloseToExit : public e2e::DesktopTest {};

TEST_F(CloseToExit, WhileTheEngineStarts) {
  constexpr int kRuns = 5;
  std::vector<double> samples_ms;
  int engines_left = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto& shell = launch(REAL_SHELL_PATH, {{"QUILVA_STUB_LISTEN_DELAY_MS", "30000"}});
    std::optional<e2e::WindowInfo> window;
    // The real page shows its window itself and then asks for the engine's URL.
    const bool shown = e2e::wait_until(
        [&] {
          window = x().find_window(kShellTitle);
          return window && x().info(window->id)->viewable;
        },
        60s);
    if (!shown) {
      ADD_FAILURE() << "the window never showed";
      return;
    }
    std::this_thread::sleep_for(1s);  // the page's engine_base_url is waiting by now
    const auto engines = engines_of(shell.pid());
    const auto asked = Clock::now();
    x().request_close(window->id);
    const auto code = shell.wait(120s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    if (!code) {
      ADD_FAILURE() << "the shell did not end within 120 s of the close";
      return;
    }
    for (pid_t engine : engines) {
      errno = 0;
      if (!(::kill(engine, 0) == -1 && errno == ESRCH)) ++engines_left;
    }
    samples_ms.push_back(ms);
    std::printf("run %d: close to exit %.0f ms (exit code %d)\n", run + 1, ms, *code);
  }
  std::sort(samples_ms.begin(), samples_ms.end());
  std::printf("close to exit while the engine starts: median %.0f ms, max %.0f ms over %d runs; engines left: %d\n",
              samples_ms[samples_ms.size() / 2], samples_ms.back(), kRuns, engines_left);
}

}  // namespace
