// engine_base_url asked while the engine is still starting, on the real shell: the window still
// shows, paints and answers other commands, the URL comes once the engine is up, and a close
// during the wait ends the shell and its engine. The page (pages/engine-wait) calls nothing by
// itself; it runs what the test sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "harness/desktop_test.hpp"
#include "harness/engine_processes.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";

bool near_colour(std::uint32_t pixel, std::uint32_t expected) {
  for (int shift : {16, 8, 0}) {
    const int got = static_cast<int>((pixel >> shift) & 0xFFu);
    const int want = static_cast<int>((expected >> shift) & 0xFFu);
    if (std::abs(got - want) > 2) return false;
  }
  return true;
}

// Whether something accepts connections on 127.0.0.1:`port`.
bool listening(const std::string& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port.c_str())));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool gone(pid_t pid) {
  errno = 0;
  return ::kill(pid, 0) == -1 && errno == ESRCH;
}

class EngineWait : public e2e::DesktopTest {
 protected:
  // Starts the shell with the stand-in set up by `engine` and waits until its page takes
  // commands and its one engine runs.
  void start_shell(const e2e::Environment& engine) {
    shell_ = &launch(ENGINE_WAIT_SHELL_PATH, engine);
    auto loaded = reports().wait_for_type("loaded", 60s);
    ASSERT_TRUE(loaded.has_value()) << "the page did not load";
    ASSERT_EQ((*loaded)["bridge"], "object");
    ASSERT_TRUE(e2e::wait_until([&] { return running_engines().size() == 1; }, 10s)) << "no engine was started";
    engine_ = running_engines().front();
  }

  // Waits for the shell's window, tells the page is ready and waits until the window shows.
  void show_window(std::optional<e2e::WindowInfo>& window) {
    window = wait_for_window(kShellTitle);
    ASSERT_TRUE(window.has_value());
    const Json ready = call("ready");
    EXPECT_EQ(ready["ok"], true) << ready.dump();
    ASSERT_TRUE(e2e::wait_until([&] { return x().info(window->id)->viewable; }, 10s))
        << "ready did not show the window";
    window = x().info(window->id);
  }

  std::vector<e2e::EngineProcess> running_engines() const {
    std::vector<e2e::EngineProcess> running;
    for (const auto& engine : e2e::engine_processes())
      if (engine.parent == shell_->pid() && !engine.ended) running.push_back(engine);
    return running;
  }

  Json call(const std::string& name, Json args = Json::object()) {
    auto result = reports().invoke(name, std::move(args));
    if (!result) ADD_FAILURE() << "no answer to " << name << " while engine_base_url waits";
    return result.value_or(Json::object());
  }

  // The page's result for the command sent as `id`, if it has come.
  std::optional<Json> result_of(int id, std::chrono::milliseconds timeout) {
    return reports().wait_for([&](const Json& r) { return r["type"] == "result" && r["id"] == id; }, timeout);
  }

  e2e::Process* shell_ = nullptr;
  e2e::EngineProcess engine_;
};

TEST_F(EngineWait, TheWindowShowsPaintsAndAnswersWhileTheUrlIsAwaitedAndTheUrlFollowsTheEngine) {
  // The engine listens only after a while: long enough for the window to do its work first.
  ASSERT_NO_FATAL_FAILURE(start_shell({{"QUILVA_STUB_LISTEN_DELAY_MS", "15000"}}));
  const int url_call = reports().send(Json{{"kind", "invoke"}, {"name", "engine_base_url"}, {"args", Json::object()}});

  std::optional<e2e::WindowInfo> window;
  ASSERT_NO_FATAL_FAILURE(show_window(window));

  const Json set = call("set_background", Json{{"color", "#F4F7F4"}});
  EXPECT_EQ(set["ok"], true) << set.dump();
  // Well away from the page's one line of text.
  const int px = window->x + 700, py = window->y + 600;
  EXPECT_TRUE(e2e::wait_until([&] { return near_colour(x().pixel(px, py), 0xF4F7F4u); }, 10s))
      << "the window did not repaint: " << std::hex << x().pixel(px, py);
  const Json maximized = call("is_maximized");
  EXPECT_EQ(maximized["value"], false) << maximized.dump();

  // All of that happened while the URL was still awaited (checked in this order: no answer
  // yet, and then the engine not yet listening, so none could have been due).
  const bool answered_early = result_of(url_call, 0ms).has_value();
  if (listening(engine_.port)) GTEST_SKIP() << "the engine came up before the window's work was done";
  EXPECT_FALSE(answered_early) << "engine_base_url answered before the engine was up";

  auto url = result_of(url_call, 60s);
  ASSERT_TRUE(url.has_value()) << "no URL after the engine came up";
  EXPECT_EQ((*url)["ok"], true) << url->dump();
  EXPECT_EQ((*url)["value"], "http://127.0.0.1:" + engine_.port);

  x().request_close(window->id);
  EXPECT_EQ(shell_->wait(10s), 0) << shell_->stderr_text();
  EXPECT_TRUE(gone(engine_.pid)) << "the engine outlived the shell";
}

TEST_F(EngineWait, ACloseWhileTheUrlIsAwaitedEndsTheShellAndItsEngine) {
  // An engine that never listens: the URL wait would run for its whole length.
  ASSERT_NO_FATAL_FAILURE(start_shell({{"QUILVA_STUB_MODE", "silent"}}));
  const int url_call = reports().send(Json{{"kind", "invoke"}, {"name", "engine_base_url"}, {"args", Json::object()}});
  std::optional<e2e::WindowInfo> window;
  ASSERT_NO_FATAL_FAILURE(show_window(window));
  EXPECT_FALSE(result_of(url_call, 0ms).has_value()) << "answered without an engine URL";

  x().request_close(window->id);
  // Generous: a close that waited for the URL wait to end would take far longer.
  const auto code = shell_->wait(10s);
  ASSERT_TRUE(code.has_value()) << "the shell did not end after the close";
  EXPECT_EQ(*code, 0) << shell_->stderr_text();
  // Checked at once: the stand-in also ends by itself shortly after its parent is gone, which
  // must not pass for the shell stopping it.
  EXPECT_TRUE(gone(engine_.pid)) << "the engine outlived the shell";
}

}  // namespace
