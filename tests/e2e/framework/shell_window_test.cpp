// The shell program around the probe page: its page and policy come from the embedded table,
// its window waits hidden and frameless for `ready`, closing it ends the process with 0, and
// a start without a display ends with 101.
#include "harness/desktop_test.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

// wait_for_window finds the shell's window by this exact title.
constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";

// Fixture that launches the shell program with no extra environment.
class ShellWindow : public e2e::DesktopTest {
 protected:
  e2e::Process& start_shell() { return launch(PROBE_SHELL_PATH); }

  // Waits up to 60 s, twice the framework host's 30 s, for the first "loaded" report; on timeout
  // it records a failure and returns an empty object.
  Json wait_loaded() {
    auto loaded = reports().wait_for_type("loaded", 60s);
    if (!loaded) ADD_FAILURE() << "the page did not load";
    return loaded.value_or(Json::object());
  }
};

TEST_F(ShellWindow, ServesItsEmbeddedPageUnderTheContentSecurityPolicyWithItsScriptHashes) {
  start_shell();
  const Json loaded = wait_loaded();
  EXPECT_EQ(loaded["bridge"], "object") << "the page's own module script ran without the bridge";
  EXPECT_EQ(loaded["text"], std::string("página de prueba — ñandú"));
  // Unlike the framework host, whose asset provider supplies no hashes, the shell's policy lists
  // this inline script's hash, so the script must run.
  EXPECT_EQ(loaded["inlineRan"], true) << "the page's inline script did not run though its hash is in the policy";
  EXPECT_EQ(loaded["injectedRan"], false) << "a script made at run time ran despite the policy";
  EXPECT_EQ(loaded["foreignRan"], false) << "a script of another origin ran despite the policy";
}

TEST_F(ShellWindow, KeepsTheWindowHiddenAndFramelessAtItsSizeUntilThePageIsReady) {
  start_shell();
  wait_loaded();
  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  EXPECT_FALSE(window->viewable) << "shown before ready";
  // The window's own size of 1360×860 is already set before ready shows it.
  EXPECT_EQ(window->width, 1360u);
  EXPECT_EQ(window->height, 860u);
  EXPECT_TRUE(x().undecorated(window->id)) << "the window asks for a native frame";
  EXPECT_TRUE(x().icon_size(window->id).has_value()) << "the window has no icon";

  // ready resolves with null and shows the window.
  const Json ready = call("ready");
  EXPECT_EQ(ready["ok"], true) << ready.dump();
  EXPECT_EQ(ready["value"], nullptr);
  ASSERT_TRUE(e2e::wait_until([&] { return x().info(window->id)->viewable; }, 10s)) << "ready did not show the window";
  EXPECT_EQ(x().min_size(window->id), std::make_pair(1024, 700));
  // Centred on the 1920 x 1080 screen and still at its own size.
  EXPECT_TRUE(e2e::wait_until(
      [&] {
        // Centred on 1920×1080: (1920 − 1360) / 2 = 280 and (1080 − 860) / 2 = 110, with the size
        // unchanged.
        auto info = x().info(window->id);
        return info->x == 280 && info->y == 110 && info->width == 1360u && info->height == 860u;
      },
      10s));
}

TEST_F(ShellWindow, ClosingTheWindowFromTheWindowManagerEndsTheProcessWithZero) {
  auto& shell = start_shell();
  wait_loaded();
  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(call("ready")["ok"], true);
  x().request_close(window->id);
  // stderr is printed on failure, so the reason for an unexpected exit code shows up.
  EXPECT_EQ(shell.wait(30s), 0) << shell.stderr_text();
}

TEST_F(ShellWindow, ThePagesCloseCommandEndsTheProcessWithZero) {
  auto& shell = start_shell();
  wait_loaded();
  reports().send(Json{{"kind", "invoke"}, {"name", "close"}, {"args", Json::object()}});
  EXPECT_EQ(shell.wait(30s), 0) << shell.stderr_text();
}

TEST_F(ShellWindow, WithoutADisplayTheStartFailsWith101AndSaysWhy) {
  e2e::Environment env = app_environment();
  env.erase("DISPLAY");
  auto& shell = launch_exact(PROBE_SHELL_PATH, env);
  EXPECT_EQ(shell.wait(30s), 101);
  // With DISPLAY unset, the message names an empty display. With :9999, where no X server answers,
  // it names that display.
  EXPECT_EQ(shell.stderr_text(), "error al iniciar QUILVA: cannot open display: \n");

  env["DISPLAY"] = ":9999";
  auto& elsewhere = launch_exact(PROBE_SHELL_PATH, env);
  EXPECT_EQ(elsewhere.wait(30s), 101);
  EXPECT_EQ(elsewhere.stderr_text(), "error al iniciar QUILVA: cannot open display: :9999\n");
}

}  // namespace
