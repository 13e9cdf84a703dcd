// The native commands as the page meets them on a real display: near-miss names, rejections
// as plain texts, the window shown only by `ready`, maximising and restoring, the background
// colour behind a transparent page, and the placement of a window that straddles two monitors.
// The page (pages/commands) calls nothing by itself; it runs what the test sends.
#include <cstdint>
#include <cstdlib>

#include "harness/desktop_test.hpp"
#include "two_monitor_display.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";

// Where the shell's window appears on the 1920 x 1080 screen: centred, at its own size.
constexpr int kCentredX = 280, kCentredY = 110;
constexpr unsigned kWidth = 1360, kHeight = 860;

bool near_colour(std::uint32_t pixel, std::uint32_t expected) {
  for (int shift : {16, 8, 0}) {
    const int got = static_cast<int>((pixel >> shift) & 0xFFu);
    const int want = static_cast<int>((expected >> shift) & 0xFFu);
    if (std::abs(got - want) > 2) return false;
  }
  return true;
}

bool has_geometry(const std::optional<e2e::WindowInfo>& info, int x, int y, unsigned width, unsigned height) {
  return info && info->viewable && info->x == x && info->y == y && info->width == width && info->height == height;
}

std::string describe(const std::optional<e2e::WindowInfo>& info) {
  if (!info) return "no window";
  return std::to_string(info->width) + "x" + std::to_string(info->height) + "+" + std::to_string(info->x) + "+" +
         std::to_string(info->y) + (info->viewable ? " shown" : " hidden");
}

class Commands : public e2e::DesktopTest {
 protected:
  void TearDown() override {
    if (HasFailure() && two_monitors_) two_monitors_->screenshot(artifacts() / "two-monitors.png");
    e2e::DesktopTest::TearDown();  // ends the shell before its display goes
    two_monitors_.reset();
  }

  // Starts the shell and waits until its page takes commands.
  void start_shell(const e2e::Environment& extra = {}) {
    launch(COMMANDS_SHELL_PATH, extra);
    auto loaded = reports().wait_for_type("loaded", 60s);
    ASSERT_TRUE(loaded.has_value()) << "the page did not load";
    ASSERT_EQ((*loaded)["bridge"], "object");
  }

  // Sends `ready` and waits until the window is on screen at the given place and size.
  void show_at(const e2e::XDisplay& x, unsigned long window, int left, int top) {
    const Json ready = call("ready");
    ASSERT_EQ(ready["ok"], true) << ready.dump();
    EXPECT_EQ(ready["value"], nullptr);
    EXPECT_TRUE(e2e::wait_until([&] { return has_geometry(x.info(window), left, top, kWidth, kHeight); }, 10s))
        << describe(x.info(window));
  }

  std::unique_ptr<e2e::TwoMonitorDisplay> two_monitors_;
};

TEST_F(Commands, DeclinesNearMissNamesAndRejectsWithPlainTextsWhileTheWindowStaysHidden) {
  start_shell();
  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());

  struct Case {
    const char* label;
    const char* name;
    Json args;
    std::string text;  // the whole rejection, or (argument errors) a part of it
    bool whole;
  };
  const Case cases[] = {
      {"ready in another case", "Ready", Json::object(), "Command Ready not found", true},
      {"ready with a trailing blank", "ready ", Json::object(), "Command ready  not found", true},
      {"set_background without color", "set_background", Json::object(), "`color`", false},
      {"set_background with a number", "set_background", Json{{"color", 0xF4F7F4}}, "`color`", false},
      {"five digits", "set_background", Json{{"color", "#12345"}}, "color inválido", true},
      {"a pair that is not hexadecimal", "set_background", Json{{"color", "#GG0000"}}, "invalid digit found in string",
       true},
  };
  for (const Case& c : cases) {
    const Json result = call(c.name, c.args);
    EXPECT_EQ(result["ok"], false) << c.label;
    EXPECT_EQ(result["isString"], true) << c.label << ": the rejection is not a plain string: " << result.dump();
    const std::string text = result["value"].is_string() ? result["value"].get<std::string>() : result["value"].dump();
    if (c.whole) {
      EXPECT_EQ(text, c.text) << c.label;
    } else {
      EXPECT_NE(text.find(c.text), std::string::npos) << c.label << ": " << text;
    }
  }

  // A command answered after the near misses: by now a window they had shown would be mapped.
  const Json maximized = call("is_maximized");
  EXPECT_EQ(maximized["value"], false) << maximized.dump();
  EXPECT_FALSE(x().info(window->id)->viewable) << "a near miss of ready showed the window";

  show_at(x(), window->id, kCentredX, kCentredY);
}

TEST_F(Commands, ToggleMaximizeTwiceReturnsTheWindowToItsFirstStateAndIsMaximizedAnswersBooleans) {
  start_shell();
  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  ASSERT_NO_FATAL_FAILURE(show_at(x(), window->id, kCentredX, kCentredY));

  auto is_maximized = [&] {
    const Json answer = call("is_maximized");
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_TRUE(answer["value"].is_boolean()) << "is_maximized resolved with " << answer["value"].dump();
    return answer["value"];
  };
  EXPECT_EQ(is_maximized(), false);

  Json toggled = call("toggle_maximize");
  EXPECT_EQ(toggled["ok"], true) << toggled.dump();
  EXPECT_EQ(toggled["value"], nullptr);
  EXPECT_TRUE(e2e::wait_until([&] { return has_geometry(x().info(window->id), 0, 0, 1920, 1080); }, 10s))
      << "not maximized to the screen: " << describe(x().info(window->id));
  EXPECT_EQ(is_maximized(), true);

  toggled = call("toggle_maximize");
  EXPECT_EQ(toggled["ok"], true) << toggled.dump();
  EXPECT_TRUE(
      e2e::wait_until([&] { return has_geometry(x().info(window->id), kCentredX, kCentredY, kWidth, kHeight); }, 10s))
      << "not back where it was: " << describe(x().info(window->id));
  EXPECT_EQ(is_maximized(), false);
}

// Right after `ready` re-applies the window's place, the user moves the window, and the page
// sends `ready` once more (a reload does): the window stays where the user put it. The shell
// reports the place it asked for only until the X server has carried the request out.
TEST_F(Commands, ReadySoonAfterTheUserMovedTheWindowKeepsItWhereTheUserPutIt) {
  start_shell();
  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  ASSERT_NO_FATAL_FAILURE(show_at(x(), window->id, kCentredX, kCentredY));

  constexpr int kUserX = 150, kUserY = 60;
  const Json again = call("ready");  // the shell moves its window to where it is, once more
  ASSERT_EQ(again["ok"], true) << again.dump();
  const std::string id = std::to_string(window->id);
  auto mover =
      e2e::Process::start({"/usr/bin/xdotool", "windowmove", id, std::to_string(kUserX), std::to_string(kUserY)},
                          app_environment(), artifacts(), "xdotool");
  ASSERT_EQ(mover.wait(10s), 0) << mover.stderr_text();
  ASSERT_TRUE(e2e::wait_until([&] { return has_geometry(x().info(window->id), kUserX, kUserY, kWidth, kHeight); }, 10s))
      << "the user's move did not happen: " << describe(x().info(window->id));

  const Json reload = call("ready");
  ASSERT_EQ(reload["ok"], true) << reload.dump();
  call("is_maximized");  // one more round through the shell's loop, after any move it made
  EXPECT_FALSE(
      e2e::wait_until([&] { return has_geometry(x().info(window->id), kCentredX, kCentredY, kWidth, kHeight); }, 2s))
      << "the window jumped back to the place the shell had asked for";
  EXPECT_TRUE(has_geometry(x().info(window->id), kUserX, kUserY, kWidth, kHeight)) << describe(x().info(window->id));
}

TEST_F(Commands, SetBackgroundPaintsTheViewBehindATransparentPageAndABadColourChangesNothing) {
  start_shell();
  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  ASSERT_NO_FATAL_FAILURE(show_at(x(), window->id, kCentredX, kCentredY));
  // Well away from the page's one line of text, in the top-left corner.
  const int px = kCentredX + 700, py = kCentredY + 600;
  auto shows = [&](std::uint32_t colour) {
    return e2e::wait_until([&] { return near_colour(x().pixel(px, py), colour); }, 10s);
  };
  EXPECT_TRUE(shows(0x060D09u)) << "the window's own colour is missing: " << std::hex << x().pixel(px, py);

  Json set = call("set_background", Json{{"color", "#F4F7F4"}});
  EXPECT_EQ(set["ok"], true) << set.dump();
  EXPECT_EQ(set["value"], nullptr);
  EXPECT_TRUE(shows(0xF4F7F4u)) << std::hex << x().pixel(px, py);

  set = call("set_background", Json{{"color", "#12345"}});
  EXPECT_EQ(set["value"], "color inválido");
  EXPECT_EQ(set["isString"], true);
  set = call("set_background", Json::object());
  EXPECT_EQ(set["ok"], false);
  EXPECT_EQ(set["isString"], true) << set.dump();
  call("is_maximized");  // one more round through the shell's loop, where a repaint would be
  EXPECT_TRUE(near_colour(x().pixel(px, py), 0xF4F7F4u))
      << "a rejected colour changed the background: " << std::hex << x().pixel(px, py);

  // Blanks around the text and any number of leading '#' are allowed, in either case.
  set = call("set_background", Json{{"color", " ##060d09\n"}});
  EXPECT_EQ(set["ok"], true) << set.dump();
  EXPECT_TRUE(shows(0x060D09u)) << std::hex << x().pixel(px, py);
}

TEST_F(Commands, ReadyMovesAWindowStraddlingTwoMonitorsEntirelyOntoTheOneHoldingMostOfIt) {
  // A dock 1300 px wide leaves the primary monitor a work area of 620 px at x 1300. GTK
  // centres the new 1360 px window in that area and, as it does not fit, starts it at the
  // area's left edge: x 1300 to 2660, so 620 px of its width lie on the left monitor and 740 on
  // the right one.
  constexpr int kDockWidth = 1300;
  std::string why_not;
  two_monitors_ = e2e::TwoMonitorDisplay::start(artifacts(), kDockWidth, why_not);
  ASSERT_FALSE(HasFailure());
  if (!two_monitors_) GTEST_SKIP() << "no display with two monitors on this machine: " << why_not;
  const auto monitors = two_monitors_->monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].x, 0);
  EXPECT_EQ(monitors[1].x, 1920);

  ASSERT_NO_FATAL_FAILURE(start_shell({{"DISPLAY", two_monitors_->display()}}));
  auto x = e2e::XDisplay::open(two_monitors_->display());
  ASSERT_TRUE(x.has_value());
  std::optional<e2e::WindowInfo> window;
  ASSERT_TRUE(e2e::wait_until([&] { return (window = x->find_window(kShellTitle)).has_value(); }, 20s));
  EXPECT_FALSE(window->viewable);

  // Onto the right monitor, at its left edge (the nearest place inside it), at the same height.
  show_at(*x, window->id, 1920, 110);
  const auto shown = x->info(window->id);
  ASSERT_TRUE(shown.has_value());
  EXPECT_GE(shown->x, 1920);
  EXPECT_LE(shown->x + static_cast<int>(shown->width), 3840);
  EXPECT_GE(shown->y, 0);
  EXPECT_LE(shown->y + static_cast<int>(shown->height), 1080);
}

}  // namespace
