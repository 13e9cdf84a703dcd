// The engine as the user meets it on the real page: the status line shows the engine's
// address, an engine that dies brings up the failure banner (also one that dies while its
// answer is being read), its "Reintentar" starts a new engine on a new port, and closing the
// window leaves no engine behind. The page is the built
// page folder with a reporter added (page/e2e-reporter.js); the engine is the stand-in.
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <thread>

#include "harness/desktop_test.hpp"
#include "harness/engine_processes.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";
constexpr const char* kUrlPrefix = "http://127.0.0.1:";

using e2e::EngineProcess;

// The engine processes of the shell `shell`: its children, live or ended and not yet waited for.
std::vector<EngineProcess> engines_of(pid_t shell) {
  std::vector<EngineProcess> found;
  for (const auto& engine : e2e::engine_processes())
    if (engine.parent == shell) found.push_back(engine);
  return found;
}

std::vector<EngineProcess> running_engines_of(pid_t shell) {
  std::vector<EngineProcess> running;
  for (const auto& engine : engines_of(shell))
    if (!engine.ended) running.push_back(engine);
  return running;
}

std::string port_of(const std::string& url) {
  return url.starts_with(kUrlPrefix) ? url.substr(std::string(kUrlPrefix).size()) : std::string();
}

class RealPageEngine : public e2e::DesktopTest {
 protected:
  // The page's latest report that satisfies `match`, waiting up to `timeout` for one.
  std::optional<Json> wait_for_page(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout) {
    std::optional<Json> latest;
    e2e::wait_until(
        [&] {
          for (const Json& report : reports().reports())
            if (report.contains("n") && match(report) && (!latest || report["n"] > (*latest)["n"])) latest = report;
          return latest.has_value();
        },
        timeout);
    return latest;
  }

  std::string page_state() {
    std::optional<Json> latest;
    for (const Json& report : reports().reports())
      if (report.contains("n") && (!latest || report["n"] > (*latest)["n"])) latest = report;
    return latest ? latest->dump() : "no report from the page";
  }

  // A real click of the left button at the middle of the page's element `rect` (CSS pixels).
  void click(const e2e::WindowInfo& window, const Json& rect, double scale) {
    const double cx = rect["x"].get<double>() + rect["width"].get<double>() / 2;
    const double cy = rect["y"].get<double>() + rect["height"].get<double>() / 2;
    x().move_pointer(window.x + static_cast<int>(cx * scale), window.y + static_cast<int>(cy * scale));
    x().press_button(1);
    x().release_button(1);
  }
};

TEST_F(RealPageEngine, AfterTheEngineDiesReintentarStartsANewOneAndClosingLeavesNone) {
  auto& shell = launch(REAL_PAGE_SHELL_PATH);
  const pid_t shell_pid = shell.pid();

  // The page asks for the engine's address once its window is shown and shows it.
  auto ready =
      wait_for_page([](const Json& r) { return r["state"] == "ready" && !r["url"].get<std::string>().empty(); }, 60s);
  ASSERT_TRUE(ready.has_value()) << "the status line never showed the engine's address: " << page_state();
  const std::string first_url = (*ready)["url"];
  const std::string first_port = port_of(first_url);
  ASSERT_FALSE(first_port.empty()) << first_url;
  EXPECT_FALSE((*ready)["bannerShown"]);

  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(e2e::wait_until([&] { return x().info(window->id)->viewable; }, 10s)) << "the page never sent ready";

  auto engines = running_engines_of(shell_pid);
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(engines[0].port, first_port) << "the page shows another engine's address";
  const pid_t first_engine = engines[0].pid;

  // The engine dies without a word.
  ASSERT_EQ(::kill(first_engine, SIGKILL), 0);
  auto failed = wait_for_page([](const Json& r) { return r["bannerShown"] == true && r["state"] == "failed"; }, 10s);
  ASSERT_TRUE(failed.has_value()) << "no failure banner after the engine died: " << page_state();
  EXPECT_EQ((*failed)["url"], "") << "the status line still shows the dead engine's address";
  EXPECT_EQ((*failed)["retry"]["text"], "Reintentar");
  EXPECT_TRUE(running_engines_of(shell_pid).empty());

  // The user clicks "Reintentar"; the window may have settled since it was first found.
  window = x().info(window->id);
  ASSERT_TRUE(window.has_value());
  click(*window, (*failed)["retry"], (*failed)["scale"].get<double>());
  auto again = wait_for_page(
      [&](const Json& r) {
        return r["state"] == "ready" && r["url"] != first_url && !r["url"].get<std::string>().empty() &&
               r["n"] > (*failed)["n"];
      },
      30s);
  ASSERT_TRUE(again.has_value()) << "no new engine address after Reintentar: " << page_state();
  const std::string second_port = port_of((*again)["url"]);
  EXPECT_NE(second_port, "");
  EXPECT_NE(second_port, first_port) << "the new engine took the old port";
  EXPECT_FALSE((*again)["bannerShown"]) << "the banner stayed after the engine came back";

  // One engine, the new one, and the dead one waited for.
  EXPECT_TRUE(e2e::wait_until([&] { return engines_of(shell_pid).size() == 1; }, 10s))
      << engines_of(shell_pid).size() << " engine processes, live or ended";
  engines = running_engines_of(shell_pid);
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_NE(engines[0].pid, first_engine);
  EXPECT_EQ(engines[0].port, second_port);
  const pid_t second_engine = engines[0].pid;

  x().request_close(window->id);
  EXPECT_EQ(shell.wait(30s), 0) << shell.stderr_text();
  // Checked at once: the stand-in also ends by itself shortly after its parent is gone, which
  // must not pass for the shell stopping it.
  errno = 0;
  EXPECT_TRUE(::kill(second_engine, 0) == -1 && errno == ESRCH) << "the engine outlived the shell";
}

TEST_F(RealPageEngine, AnEngineThatEndsWhileItsAnswerIsReadIsNeverShownReady) {
  // The engine answers 200 and ends, while a helper of it keeps the answer coming for longer
  // than the watchdog takes to see the end. It starts listening late enough for the page to
  // be listening by then.
  auto& shell = launch(REAL_PAGE_SHELL_PATH, {{"QUILVA_STUB_MODE", "diesanswering"},
                                              {"QUILVA_STUB_LISTEN_DELAY_MS", "8000"},
                                              {"QUILVA_STUB_HOLD_MS", "2500"}});
  auto failed = wait_for_page([](const Json& r) { return r["bannerShown"] == true && r["state"] == "failed"; }, 60s);
  ASSERT_TRUE(failed.has_value()) << "no failure banner after the engine ended: " << page_state();
  EXPECT_EQ((*failed)["url"], "");

  // Past the helper's hold and the probe's reading of it: the page never showed the engine
  // ready, nor its address.
  std::this_thread::sleep_for(5s);
  for (const Json& report : reports().reports()) {
    if (!report.contains("n")) continue;
    EXPECT_NE(report["state"], "ready") << "the ended engine was shown ready: " << report.dump();
    EXPECT_EQ(report["url"], "") << report.dump();
  }
  auto latest = wait_for_page([](const Json&) { return true; }, 0ms);
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ((*latest)["state"], "failed");
  EXPECT_EQ((*latest)["bannerShown"], true);
  EXPECT_TRUE(running_engines_of(shell.pid()).empty());

  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  x().request_close(window->id);
  EXPECT_EQ(shell.wait(30s), 0) << shell.stderr_text();
}

}  // namespace
