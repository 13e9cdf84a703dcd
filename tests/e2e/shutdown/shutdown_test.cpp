// A logout (SIGHUP), a terminal's Ctrl-C (SIGINT) or a plain `kill` (SIGTERM) ends the program
// as closing its window does: the engine is stopped and the process ends with 0.
#include <signal.h>
#include <string.h>
#include <sys/types.h>

#include <cerrno>

#include "harness/desktop_test.hpp"
#include "harness/engine_processes.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";

// The live engine processes in the process group of the shell `shell` (the harness starts each
// program as the leader of a group of its own).
std::vector<pid_t> engines_of(pid_t shell) {
  std::vector<pid_t> found;
  for (const auto& engine : e2e::engine_processes())
    if (!engine.ended && engine.group == shell) found.push_back(engine.pid);
  return found;
}

class Shutdown : public e2e::DesktopTest {};

TEST_F(Shutdown, ATerminationSignalStopsTheEngineAndEndsWithZeroAsAClose) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto& shell = launch(QUILVA_SHELL_PATH);
    auto window = wait_for_window(kShellTitle, 60s);
    ASSERT_TRUE(window.has_value()) << "the program made no window";
    ASSERT_TRUE(e2e::wait_until([&] { return x().info(window->id) && x().info(window->id)->viewable; }, 30s))
        << "the page never sent ready";
    ASSERT_TRUE(e2e::wait_until([&] { return engines_of(shell.pid()).size() == 1; }, 30s)) << "no engine";
    const pid_t engine = engines_of(shell.pid()).front();

    // To the shell alone, as the session manager or `kill` would send it.
    ASSERT_EQ(::kill(shell.pid(), signal_number), 0);
    EXPECT_EQ(shell.wait(30s), 0) << shell.stderr_text();
    // Checked at once: the stand-in also ends by itself shortly after its parent is gone, which
    // must not pass for the shell stopping it.
    errno = 0;
    EXPECT_TRUE(::kill(engine, 0) == -1 && errno == ESRCH) << "the engine outlived the shell";
  }
}

}  // namespace
