// The framework on a real display: the asset scheme and its policy, the bridge (replies,
// refusals, frames, reloads), events from many threads, window operations and the way out.
// The host application is host/fw_host.cpp; its page is pages/probe plus the shared driver.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "harness/desktop_test.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

constexpr const char* kHostTitle = "fw host — prueba";

// Fixture that launches the framework host on the probe page and reads back what the page reports
// through the harness's report channel.
class FrameworkHost : public e2e::DesktopTest {
 protected:
  // The host reads its page from the folder in FW_HOST_PAGE_DIR, so this variable decides which
  // page is served.
  e2e::Process& start_host() { return launch(FW_HOST_PATH, {{"FW_HOST_PAGE_DIR", PROBE_PAGE_DIR}}); }

  // Waits for the nth "loaded" report, so after a reload, a crash or a restart a caller passes 2
  // to skip the first page's report. On timeout it records a failure but returns an empty object,
  // so the test keeps going and reports every mismatch.
  Json wait_loaded(std::size_t nth = 1) {
    auto loaded = reports().wait_for_nth("loaded", nth, 30s);
    if (!loaded) ADD_FAILURE() << "the page did not load";
    return loaded.value_or(Json::object());
  }

  // Keeps only the "event" reports and sorts them by their "n" field, so the result follows that
  // numbering rather than the order in which the report list holds them.
  std::vector<Json> events() const {
    std::vector<Json> found;
    // reports() is reached through a non-const this, which is why the cast is here while events()
    // stays const.
    for (const auto& report : const_cast<FrameworkHost*>(this)->reports().reports())
      if (report.value("type", "") == "event") found.push_back(report);
    std::sort(found.begin(), found.end(), [](const Json& a, const Json& b) { return a["n"] < b["n"]; });
    return found;
  }
};

TEST_F(FrameworkHost, ServesTheOwnPageUnderItsPolicyWithTheBridgeInPlace) {
  start_host();
  const Json loaded = wait_loaded();
  EXPECT_EQ(loaded["origin"], "app://localhost");
  EXPECT_EQ(loaded["bridge"], "object");
  EXPECT_EQ(loaded["frozen"], true);
  EXPECT_EQ(loaded["text"], std::string("página de prueba — ñandú")) << "the page's text arrived intact";
  // FolderAssets::policy_hashes returns no hashes, so the page's inline script must stay blocked
  // here. The shell test expects the opposite, because its embedded table lists the hash.
  EXPECT_EQ(loaded["inlineRan"], false) << "an inline script ran though the policy names no hash for it";
  EXPECT_EQ(loaded["injectedRan"], false) << "a script made at run time ran despite the policy";
  EXPECT_EQ(loaded["foreignRan"], false) << "a script of another origin ran despite the policy";
  // The report server also serves /foreign.js; the policy must stop the page before it fetches it,
  // so that path must appear zero times.
  const auto paths = reports().requested_paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/foreign.js"), 0)
      << "the policy let the page fetch a foreign script";
}

TEST_F(FrameworkHost, AnswersCommandsAndRejectsWithPlainTexts) {
  start_host();
  wait_loaded();
  struct Case {
    const char* label;
    const char* name;
    Json args;
    bool ok;
    Json value;
  };
  // "drop" is taken by the host's handle() without any call to its responder, so the framework
  // itself must reject it with the quoted text. "reply_later" resolves from a thread the app
  // spawns 50 ms later. "ECHO" shows that command lookup is case-sensitive. "plugin:event|listen"
  // is granted, so its rejection comes from the missing `handler` argument and not from the ACL.
  const Case cases[] = {
      {"own command", "echo", Json{{"a", 1}, {"b", "ñ"}}, true, Json{{"a", 1}, {"b", "ñ"}}},
      {"answered later from a worker thread", "reply_later", Json{{"ms", 50}}, true, "late"},
      {"unknown command", "nope", Json::object(), false, "Command nope not found"},
      {"taken but never answered", "drop", Json::object(), false, "command drop ended without an answer"},
      {"name differing in case", "ECHO", Json::object(), false, "Command ECHO not found"},
      {"framework command without a grant", "plugin:window|show", Json::object(), false,
       "Command plugin:window|show not allowed by ACL"},
      {"granted framework command, bad arguments", "plugin:event|listen", Json{{"event", "x"}}, false,
       "invalid args `handler` for command `plugin:event|listen`: expected a non-negative whole number"},
  };
  // Each case goes through the page's bridge; a rejection must reach the page as a plain string,
  // which the page reports in isString.
  for (const auto& c : cases) {
    const Json result = call(c.name, c.args);
    EXPECT_EQ(result["ok"], c.ok) << c.label;
    EXPECT_EQ(result["value"], c.value) << c.label;
    if (!c.ok) {
      EXPECT_EQ(result["isString"], true) << c.label << ": a rejection must be a plain string";
    }
  }
}

// The probe page holds a same-origin frame. The frame reports whether the bridge is present, what
// came back from its own call attempt, and its text.
TEST_F(FrameworkHost, RefusesACallFromAFrameEvenOfTheSameOrigin) {
  start_host();
  wait_loaded();
  auto frame = reports().wait_for_type("frame", 30s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["hasBridge"], "undefined") << "the page script reached a frame";
  EXPECT_EQ((*frame).value("reply", ""), "0\"Command echo not allowed by ACL\"");
  // The frame's page declares no charset, so its text only compares equal if it was decoded as
  // UTF-8.
  EXPECT_EQ((*frame)["text"], std::string("marco — ñandú"))
      << "a page without a charset of its own was not read as UTF-8";
}

TEST_F(FrameworkHost, RefusesEveryCallFromAPageOfAnotherOriginInTheWindow) {
  start_host();
  wait_loaded();
  // The main window itself is navigated to a page on the report server over http. From there, both
  // an own command and a granted framework command must be refused.
  reports().send(
      Json{{"kind", "navigate"}, {"url", "http://127.0.0.1:" + std::to_string(e2e::kReportPort) + "/foreign-page"}});
  auto foreign = reports().wait_for_type("foreign", 30s);
  ASSERT_TRUE(foreign.has_value());
  EXPECT_EQ((*foreign)["hasBridge"], "undefined") << "the page script reached another origin";
  EXPECT_EQ((*foreign)["own"], "0\"Command echo not allowed by ACL\"");
  EXPECT_EQ((*foreign)["framework"], "0\"Command plugin:event|listen not allowed by ACL\"");
}

TEST_F(FrameworkHost, DeliversEventsInEmissionOrderFromEveryThreadUntilUnlistened) {
  start_host();
  wait_loaded();
  reports().send(Json{{"kind", "listen"}, {"event", "tick"}});
  auto listening = reports().wait_for_type("listening", 15s);
  ASSERT_TRUE(listening && (*listening)["ok"] == true) << (listening ? listening->dump() : "no answer");

  // Each of kThreads workers, plus the thread that handles the command (thread 0), emits
  // kPerThread events: 40 × (3 + 1) = 160 in total.
  constexpr int kPerThread = 40, kThreads = 3, kTotal = kPerThread * (kThreads + 1);
  EXPECT_EQ(call("emit", Json{{"event", "tick"}, {"count", kPerThread}, {"threads", kThreads}})["ok"], true);
  // emit resolves only after every worker is joined, but delivery to the page is asynchronous, so
  // the test polls until the total arrives.
  ASSERT_TRUE(e2e::wait_until([&] { return events().size() >= kTotal; }, 30s)) << "events seen: " << events().size();

  // Only per-thread order is checked. next_seq starts each thread at 0 through the map's default
  // value, so seq must run 0, 1, 2, … within a thread, while threads may interleave freely.
  std::map<int, int> next_seq;
  for (const Json& event : events()) {
    const int thread = event["payload"]["thread"], seq = event["payload"]["seq"];
    EXPECT_EQ(seq, next_seq[thread]) << "thread " << thread << " out of order";
    next_seq[thread] = seq + 1;
  }
  // The count must be exactly kTotal, so an extra delivery fails here even when the order holds.
  EXPECT_EQ(events().size(), static_cast<std::size_t>(kTotal));

  reports().send(Json{{"kind", "unlisten"}, {"event", "tick"}});
  ASSERT_TRUE(reports().wait_for_type("unlistened", 15s));
  EXPECT_EQ(call("emit", Json{{"event", "tick"}, {"count", 5}, {"threads", 0}})["ok"], true);
  // The reply's "events" field is the page's count of events received. It must still be 160 after
  // the 5 emits that follow unlisten.
  EXPECT_EQ(call("echo")["events"], kTotal) << "events arrived after unlisten";
}

TEST_F(FrameworkHost, AReloadedPageGetsAWorkingBridgeAndNoOldSubscriptions) {
  start_host();
  wait_loaded();
  reports().send(Json{{"kind", "listen"}, {"event", "tick"}});
  ASSERT_TRUE(reports().wait_for_type("listening", 15s));
  reports().send(Json{{"kind", "reload"}});
  // The second "loaded" report comes from the reloaded page.
  wait_loaded(2);
  EXPECT_EQ(call("echo", Json{{"again", true}})["value"], (Json{{"again", true}}));
  EXPECT_EQ(call("emit", Json{{"event", "tick"}, {"count", 3}, {"threads", 0}})["ok"], true);
  // The new page never listened to tick, so its count stays 0 unless a listener of the old page
  // survived the reload.
  EXPECT_EQ(call("echo")["events"], 0) << "a listener of the previous page was called";
}

TEST_F(FrameworkHost, APageStaysCallableWhenALinkItFollowsNeverReplacesIt) {
  start_host();
  wait_loaded();
  // Served as application/octet-stream, the link becomes a download: a load starts but never
  // commits, and the page on screen must keep its bridge.
  reports().send(Json{{"kind", "follow"}, {"url", "/download.bin"}, {"calls", 20}});
  const auto followed = reports().wait_for_type("followed", 30s);
  ASSERT_TRUE(followed) << "the page stopped reporting after following the link";
  // The page made 20 calls while the download was loading; any call that failed would appear in
  // this list.
  EXPECT_EQ((*followed)["failures"], Json::array()) << "calls made while the link loaded failed";
  const auto all = reports().reports();
  // A single "loaded" report means the download never committed a new page in place of the probe.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Json& r) { return r.value("type", "") == "loaded"; }), 1)
      << "the link replaced the page";
}

TEST_F(FrameworkHost, LoadsThePageAgainWhenItsWebProcessDies) {
  auto& host = start_host();
  wait_loaded();
  ASSERT_EQ(call("show")["ok"], true);
  // Linux keeps at most 15 characters of a process name, so "WebKitWebProcess" shows up cut to
  // this form. The call returns how many children it killed.
  ASSERT_GT(e2e::kill_children_named(host.pid(), "WebKitWebProces"), 0) << "no web process found";
  // The host must load the page again by itself, which produces the second "loaded" report.
  wait_loaded(2);
  EXPECT_EQ(call("echo", Json{{"back", true}})["value"], (Json{{"back", true}}));
}

TEST_F(FrameworkHost, StartsHiddenAndCarriesOutWindowOperationsBeforeTheyReturn) {
  start_host();
  wait_loaded();
  // Geometry is read before the window has ever been shown; the host asks for an 800×600 window,
  // centred and hidden.
  const Json before = call("geometry")["value"];
  EXPECT_EQ(before["visible"], false);
  EXPECT_EQ(before["width"], 800);
  EXPECT_EQ(before["height"], 600);
  // Centring on the harness's 1920×1080 screen gives x = (1920 − 800) / 2 = 560 and y = (1080 −
  // 600) / 2 = 240. The X server is later checked for the same values.
  EXPECT_EQ(before["x"], (1920 - 800) / 2) << "not centred";
  EXPECT_EQ(before["y"], (1080 - 600) / 2) << "not centred";
  auto window = wait_for_window(kHostTitle);
  ASSERT_TRUE(window.has_value());
  EXPECT_FALSE(window->viewable) << "shown before anyone asked";
  // The host sets decorations to false, so the X window must ask for no frame.
  EXPECT_TRUE(x().undecorated(window->id));

  ASSERT_EQ(call("show")["ok"], true);
  ASSERT_TRUE(e2e::wait_until([&] { return x().info(window->id)->viewable; }, 10s));
  // The 400×300 minimum from the host's window settings, as the X server reports it once the
  // window is shown.
  EXPECT_EQ(x().min_size(window->id), std::make_pair(400, 300));
  EXPECT_TRUE(e2e::wait_until(
      [&] {
        auto i = x().info(window->id);
        return i->x == 560 && i->y == 240;
      },
      5s));

  // Each answer is the geometry read right after the operation, in the same call.
  const Json maximized = call("window", Json{{"op", "maximize"}})["value"];
  EXPECT_EQ(maximized["maximized"], true);
  EXPECT_TRUE(e2e::wait_until([&] { return x().info(window->id)->width == 1920; }, 10s)) << "never maximized";
  const Json restored = call("window", Json{{"op", "unmaximize"}})["value"];
  EXPECT_EQ(restored["maximized"], false);
  // The answer is read in the same call, right after unmaximize, so it must already be the
  // restored 800×600 at x 560 and not the 1920-wide size still on screen.
  EXPECT_EQ(restored["width"], 800) << "outer_size right after unmaximize is not the restored size";
  EXPECT_EQ(restored["height"], 600);
  EXPECT_EQ(restored["x"], 560);
  EXPECT_TRUE(e2e::wait_until([&] { return x().info(window->id)->width == 800; }, 10s)) << "never restored";

  const Json moved = call("window", Json{{"op", "set_position"}, {"x", 100}, {"y", 50}})["value"];
  EXPECT_EQ(moved["x"], 100);
  EXPECT_EQ(moved["y"], 50);
  EXPECT_TRUE(e2e::wait_until(
      [&] {
        auto i = x().info(window->id);
        return i->x == 100 && i->y == 50;
      },
      10s));
  // A request for 100×100 is raised to the 400×300 minimum, and the answer must report the size
  // that was actually applied.
  const Json shrunk = call("window", Json{{"op", "set_size"}, {"width", 100}, {"height", 100}})["value"];
  EXPECT_EQ(shrunk["width"], 400) << "the minimum size does not hold";
  EXPECT_EQ(shrunk["height"], 300);
  EXPECT_TRUE(e2e::wait_until([&] { return x().info(window->id)->width == 400; }, 10s));
}

TEST_F(FrameworkHost, ClosingTheLastWindowFromTheWindowManagerEndsWithZero) {
  auto& host = start_host();
  wait_loaded();
  auto window = wait_for_window(kHostTitle);
  ASSERT_TRUE(window.has_value());
  x().request_close(window->id);
  EXPECT_EQ(host.wait(20s), 0);
  // The host prints "close-requested <label>" from its window-event handler and "exit <code>" from
  // its run-event callback, flushing after each. This exact text shows that the close went through
  // the handler before the loop ended with 0.
  EXPECT_EQ(host.stdout_text(), "close-requested main\nexit 0\n");
}

TEST_F(FrameworkHost, TheWindowsCloseOperationTakesTheSameRoadAndStillAnswers) {
  auto& host = start_host();
  wait_loaded();
  const Json closed = call("window", Json{{"op", "close"}});
  // The operation closes the window the page lives in, yet the page's call must still get its
  // answer.
  EXPECT_EQ(closed["ok"], true) << "the page got no answer before its window went";
  EXPECT_EQ(host.wait(20s), 0);
  // The output matches a close from the window manager, so window.close() also raises
  // CloseRequested on the main window.
  EXPECT_EQ(host.stdout_text(), "close-requested main\nexit 0\n");
}

TEST_F(FrameworkHost, PaintsTheBackgroundColourWhereThePageHasNone) {
  start_host();
  wait_loaded();
  ASSERT_EQ(call("show")["ok"], true);
  auto window = wait_for_window(kHostTitle);
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(e2e::wait_until([&] { return x().info(window->id)->viewable; }, 10s));
  // The probe page sets no background of its own, so the view's colour shows through.
  EXPECT_TRUE(e2e::wait_until([&] { return x().pixel(window->x + 400, window->y + 500) == 0x060D09u; }, 10s))
      << std::hex << x().pixel(window->x + 400, window->y + 500);
}

TEST_F(FrameworkHost, DragsTheWindowFromTheButtonPressInThePage) {
  start_host();
  wait_loaded();
  ASSERT_EQ(call("show")["ok"], true);
  auto window = wait_for_window(kHostTitle);
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(e2e::wait_until(
      [&] {
        auto i = x().info(window->id);
        return i->viewable && i->x == 560;
      },
      10s));
  // With no button held, start_dragging fails, and the host rejects with that error's text as a
  // plain string.
  EXPECT_EQ(call("window", Json{{"op", "drag"}})["value"], "no mouse button is held down on the window")
      << "a drag started without a press";

  // Below the page's frame, on the page itself.
  x().move_pointer(window->x + 300, window->y + 400);
  // The press must reach the page before drag is asked for, because the drag needs a held button;
  // the mousedown report confirms it.
  x().press_button(1);
  ASSERT_TRUE(reports().wait_for_type("mousedown", 10s)) << "the page never saw the press";
  const Json drag = call("window", Json{{"op", "drag"}});
  EXPECT_EQ(drag["ok"], true) << drag.dump();
  // The window manager's move loop now follows the pointer while the button is held.
  x().move_pointer(window->x + 350, window->y + 440);
  x().move_pointer(window->x + 400, window->y + 500);
  x().release_button(1);
  // The pointer moved 100 right and 100 down from the press, so the window must move from 560,240
  // to 660,340.
  EXPECT_TRUE(e2e::wait_until(
      [&] {
        auto i = x().info(window->id);
        return i->x == 660 && i->y == 340;
      },
      10s))
      << "window at " << x().info(window->id)->x << "," << x().info(window->id)->y;
}

TEST_F(FrameworkHost, AnExitRequestEndsTheProcessWithItsCode) {
  auto& host = start_host();
  wait_loaded();
  // Sent as an invoke through the page, so the request travels the bridge. The host calls
  // app.exit(7), and its Exit run event prints the code.
  reports().send(Json{{"kind", "invoke"}, {"name", "exit"}, {"args", {{"code", 7}}}});
  EXPECT_EQ(host.wait(20s), 7);
  // No close-requested line appears, because an exit request ends the loop without a window close.
  EXPECT_EQ(host.stdout_text(), "exit 7\n");
}

TEST_F(FrameworkHost, ARestartRunsTheExitEventsAndStartsTheSameProgramAgain) {
  auto& host = start_host();
  wait_loaded();
  reports().send(Json{{"kind", "invoke"}, {"name", "restart"}, {"args", Json::object()}});
  wait_loaded(2);
  // The same Process object must still be running after the second load; the program did not
  // simply end.
  EXPECT_TRUE(host.running()) << "the program ended instead of starting again";
  // Only the first run's Exit line is on stdout so far; the second run has printed nothing yet.
  EXPECT_EQ(host.stdout_text(), "exit 0\n");
  EXPECT_EQ(call("echo", Json{{"after", "restart"}})["value"], (Json{{"after", "restart"}}));
  auto window = wait_for_window(kHostTitle);
  ASSERT_TRUE(window.has_value());
  x().request_close(window->id);
  EXPECT_EQ(host.wait(20s), 0);
  // The first run's line stays, and the second run appends its close and exit lines to the same
  // stdout.
  EXPECT_EQ(host.stdout_text(), "exit 0\nclose-requested main\nexit 0\n");
}

TEST_F(FrameworkHost, ARestartAfterTheProgramFileWasReplacedStartsTheNewFile) {
  // A copy of the host whose file the test replaces while it runs, as an update would.
  const auto program = artifacts() / "replaceable-host";
  // overwrite_existing lets the copy succeed when the artifacts folder already holds one from an
  // earlier run.
  std::filesystem::copy_file(FW_HOST_PATH, program, std::filesystem::copy_options::overwrite_existing);
  auto& host = launch(program, {{"FW_HOST_PAGE_DIR", PROBE_PAGE_DIR}});
  wait_loaded();
  const auto replacement = artifacts() / "replacement";
  {
    std::ofstream script(replacement);
    // The new file is a shell script that prints one line, so its output shows which file the
    // restart started.
    script << "#!/bin/sh\necho the new program\n";
  }
  // owner_all includes execute permission, without which the restart could not run the script.
  std::filesystem::permissions(replacement, std::filesystem::perms::owner_all);
  // The rename makes the path name the script while the host started from the old file is still
  // running.
  std::filesystem::rename(replacement, program);

  reports().send(Json{{"kind", "invoke"}, {"name", "restart"}, {"args", Json::object()}});
  EXPECT_EQ(host.wait(20s), 0);
  // The old run's Exit line comes before the script's line, so the exit events ran before the new
  // file was started.
  EXPECT_EQ(host.stdout_text(), "exit 0\nthe new program\n");
}

}  // namespace
