/*
 * Checks the window placement helpers against FakeWindow, which logs each call it receives as a
 * string and can be told to fail a named call. The overlap cases pin the intersection area,
 * including edges that saturate and areas that only fit in 64 bits. The Ready tests check that the
 * window moves to the monitor holding most of it before show, then gets its own size and position
 * written back after show, and that failed reads skip steps without failing ready. The Drag tests
 * check that a maximized window is restored so the cursor keeps its place across the title bar
 * before the move loop starts.
 */
#include "app/window_placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/testing/fake_window.hpp"

namespace quilva {
namespace {

using fw::testing::FakeWindow;
using Calls = std::vector<std::string>;

// The int32 limits drive the saturation cases: edges and positions that would pass them are held
// at them.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The calls made before `show`, i.e. the placement.
Calls calls_before_show(const FakeWindow& window) {
  // Everything up to the first "show"; if show was never called, the whole call list comes back.
  auto show = std::find(window.calls.begin(), window.calls.end(), "show");
  return {window.calls.begin(), show};
}

// Matches by prefix, so "set_position" counts every set_position(x,y) entry whatever its
// arguments.
std::size_t count_in(const Calls& calls, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

// ---- overlap_area -------------------------------------------------------------------------

struct OverlapCase {
  const char* label;
  Rect a;
  Rect b;
  std::uint64_t area;
};

// Prints only the label, so a failing case is named by it.
std::ostream& operator<<(std::ostream& out, const OverlapCase& c) { return out << c.label; }

class OverlapArea : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapArea, IsTheAreaOfTheIntersection) {
  const OverlapCase& c = GetParam();
  EXPECT_EQ(overlap_area(c.a, c.b), c.area);
  // The area must not depend on argument order.
  EXPECT_EQ(overlap_area(c.b, c.a), c.area);
}

// Fields are x, y, width, height. Left monitor: 1500..2860 meets 0..1920 in 420 columns and
// 100..960 in 860 rows, so 420 × 860 = 361200. Edges that touch without crossing give 0. At the
// top, both right edges would pass kMax and are held there, leaving 10 × 10 = 100; at the bottom,
// kMin − 5 is held at kMin, so the rectangle is empty. kMin + kMax = -1, so the last case spans
// kMax on each axis, and its area needs 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapArea,
    ::testing::Values(OverlapCase{"left monitor", {1500, 100, 1360, 860}, {0, 0, 1920, 1080}, 361'200},
                      OverlapCase{"right monitor", {1500, 100, 1360, 860}, {1920, 0, 1920, 1080}, 808'400},
                      OverlapCase{"contained", {100, 100, 10, 20}, {0, 0, 1920, 1080}, 200},
                      OverlapCase{"shared vertical edge", {0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 0},
                      OverlapCase{"shared horizontal edge", {0, 0, 100, 100}, {0, 100, 100, 100}, 0},
                      OverlapCase{"apart", {5000, 5000, 1360, 860}, {0, 0, 1920, 1080}, 0},
                      OverlapCase{
                          "negative coordinates", {-1000, -10, 1360, 860}, {-1920, 0, 1920, 1080}, 1000ULL * 850ULL},
                      OverlapCase{"empty rectangle", {10, 10, 0, 0}, {0, 0, 100, 100}, 0},
                      OverlapCase{"edges saturate at the top", {kMax - 10, 0, 100, 10}, {kMax - 20, 0, 1000, 10}, 100},
                      OverlapCase{"edges saturate at the bottom", {kMin, kMin, -5, -5}, {kMin, kMin, 10, 10}, 0},
                      OverlapCase{"product needs 64 bits",
                                  {kMin, kMin, kMax, kMax},
                                  {kMin, kMin, kMax, kMax},
                                  std::uint64_t{kMax} * std::uint64_t{kMax}}));

// ---- ready and place_on_monitor -----------------------------------------------------------

class Ready : public ::testing::Test {
 protected:
  FakeWindow window;
  // Two side-by-side 1920×1080 monitors that meet at x = 1920.
  const fw::Monitor left = FakeWindow::monitor(0, 0, 1920, 1080, "left");
  const fw::Monitor right = FakeWindow::monitor(1920, 0, 1920, 1080, "right");

  // Only sets the window's fields; the code under test reads them back through outer_position and
  // outer_size.
  void place_window(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    window.position = {x, y};
    window.size = {width, height};
  }
};

TEST_F(Ready, MovesTheWindowToTheMonitorHoldingMostOfItBeforeShowingIt) {
  window.monitors = {left, right};
  window.primary = left;
  // The window covers 361200 pixels of the left monitor and 808400 of the right, so it goes right;
  // its left edge moves in to 1920, while y 100 already fits.
  place_window(1500, 100, 1360, 860);

  ASSERT_TRUE(ready(window));

  // Placement reads the position and size, then the monitors, then the primary monitor, and issues
  // one move, all before show.
  EXPECT_EQ(calls_before_show(window),
            (Calls{"outer_position", "outer_size", "available_monitors", "primary_monitor", "set_position(1920,100)"}));
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.position, (fw::PhysicalPosition{1920, 100}));
}

struct PlacementCase {
  const char* label;
  fw::PhysicalPosition position;
  fw::PhysicalSize size;
  std::vector<fw::Monitor> monitors;
  std::optional<fw::Monitor> primary;
  // The expected position after placement.
  fw::PhysicalPosition placed;
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c) { return out << c.label; }

class Placement : public ::testing::TestWithParam<PlacementCase> {};

const fw::Monitor kLeft = FakeWindow::monitor(0, 0, 1920, 1080, "left");
const fw::Monitor kRight = FakeWindow::monitor(1920, 0, 1920, 1080, "right");

TEST_P(Placement, PutsTheWindowInsideItsTargetMonitor) {
  const PlacementCase& c = GetParam();
  FakeWindow window;
  window.position = c.position;
  window.size = c.size;
  window.monitors = c.monitors;
  window.primary = c.primary;

  place_on_monitor(window);

  EXPECT_EQ(window.position, c.placed);
  // A move is issued only when the target differs from the start, so the already-inside case
  // expects no set_position.
  EXPECT_EQ(window.count("set_position"), c.placed == c.position ? 0U : 1U);
}

// Ties go to the later monitor in the list: 1240..2600 covers 680 columns of each monitor. A
// window is clamped, not centred: from 5000,5000 it stops at 1920 − 1360 = 560 and 1080 − 860 =
// 220, and with no primary the first listed monitor gives 3840 − 1360 = 2480. A window larger than
// the monitor on an axis is pinned to that monitor's left or top edge. Off-origin monitors work
// the same way: -2000,-50 overlaps the -1920 monitor and goes to -1920,0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlacementCase{
            "equal overlap goes to the later monitor", {1240, 100}, {1360, 860}, {kLeft, kRight}, kLeft, {1920, 100}},
        PlacementCase{"equal overlap, order reversed", {1240, 100}, {1360, 860}, {kRight, kLeft}, kLeft, {560, 100}},
        PlacementCase{
            "no overlap goes to the primary monitor", {5000, 5000}, {1360, 860}, {kRight, kLeft}, kLeft, {560, 220}},
        PlacementCase{"no overlap and no primary goes to the first monitor",
                      {5000, 5000},
                      {1360, 860},
                      {kRight, kLeft},
                      std::nullopt,
                      {2480, 220}},
        PlacementCase{
            "wider than the monitor goes to its left edge", {100, 500}, {2000, 900}, {kLeft}, kLeft, {0, 180}},
        PlacementCase{"taller than the monitor goes to its top edge", {-300, 50}, {800, 1200}, {kLeft}, kLeft, {0, 0}},
        PlacementCase{"exactly the monitor's size fits", {0, 0}, {1920, 1080}, {kLeft}, kLeft, {0, 0}},
        PlacementCase{"already inside is not moved", {200, 100}, {1360, 860}, {kLeft, kRight}, kLeft, {200, 100}},
        PlacementCase{"monitor left of the origin",
                      {-2000, -50},
                      {1360, 860},
                      {FakeWindow::monitor(-1920, 0, 1920, 1080), kLeft},
                      kLeft,
                      {-1920, 0}}));

TEST_F(Ready, TakesAFailingPrimaryMonitorReadAsNone) {
  window.monitors = {right, left};
  window.primary = left;
  // A failing primary read counts as no primary, so the first listed monitor, right, is used:
  // 2480,220.
  window.fail_with("primary_monitor", "no primary");
  place_window(5000, 5000, 1360, 860);

  ASSERT_TRUE(ready(window));
  EXPECT_EQ(count_in(calls_before_show(window), "set_position(2480,220)"), 1U);
}

TEST_F(Ready, ShowsTheWindowWhereItIsWhenNoMonitorIsReported) {
  place_window(5000, 5000, 1360, 860);

  // With no monitors there is nothing to place on, yet ready still shows the window and succeeds.
  ASSERT_TRUE(ready(window));

  EXPECT_EQ(count_in(calls_before_show(window), "set_position"), 0U);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.position, (fw::PhysicalPosition{5000, 5000}));
}

TEST_F(Ready, ShowsTheWindowWithoutPlacingItWhenTheMonitorsCannotBeRead) {
  window.monitors = {left};
  // Without the monitor list, placement is skipped and the window is still shown.
  window.fail_with("available_monitors", "no monitors");
  place_window(5000, 5000, 1360, 860);

  ASSERT_TRUE(ready(window));
  EXPECT_EQ(count_in(calls_before_show(window), "set_position"), 0U);
  EXPECT_TRUE(window.visible);
}

TEST_F(Ready, AsksForBothPositionAndSizeEvenWhenThePositionFails) {
  window.monitors = {left};
  window.fail_with("outer_position", "position unknown");
  place_window(5000, 5000, 1360, 860);

  ASSERT_TRUE(ready(window));
  // Both reads are made before the failure is acted on; placement then stops without asking for
  // monitors.
  EXPECT_EQ(calls_before_show(window), (Calls{"outer_position", "outer_size"}));
}

TEST_F(Ready, ReappliesTheWindowsOwnSizeThenPositionAfterShowing) {
  window.monitors = {left};
  place_window(200, 100, 1360, 860);

  ASSERT_TRUE(ready(window));

  const Calls after_show(std::find(window.calls.begin(), window.calls.end(), "show"), window.calls.end());
  // After show, the size and position are read again and written back unchanged, size first.
  EXPECT_EQ(after_show, (Calls{"show", "outer_size", "outer_position", "set_size(1360,860)", "set_position(200,100)"}));
}

TEST_F(Ready, SetsThePositionEvenWhenTheSizeCannotBeSet) {
  window.monitors = {left};
  // A refused set_size does not stop the set_position that follows it.
  window.fail_with("set_size", "refused");
  place_window(200, 100, 1360, 860);

  ASSERT_TRUE(ready(window));
  EXPECT_EQ(window.count("set_position(200,100)"), 1U);
}

TEST_F(Ready, ResolvesWithoutReapplyingWhenTheGeometryCannotBeRead) {
  window.monitors = {left};
  // A failing size read skips both the placement before show and the write-back after it, but show
  // still happens and ready succeeds.
  window.fail_with("outer_size", "size unknown");

  ASSERT_TRUE(ready(window));
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.count("set_size"), 0U);
  EXPECT_EQ(window.count("set_position"), 0U);
}

TEST_F(Ready, FailsWithTheWindowLayersTextWhenShowFailsAndReappliesNothing) {
  window.monitors = {left};
  window.fail_with("show", "cannot map the window");

  const auto result = ready(window);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot map the window");
  // Nothing follows the failed show; it is the last logged call.
  EXPECT_EQ(window.calls.back(), "show");
}

// ---- start_dragging and restore_for_drag --------------------------------------------------

class Drag : public ::testing::Test {
 protected:
  FakeWindow window;

  // A maximized window at `position` with `size`, which unmaximize restores to `restored`.
  void maximize_at(fw::PhysicalPosition position, fw::PhysicalSize size, fw::PhysicalSize restored) {
    window.maximized = true;
    window.position = position;
    window.size = size;
    window.normal_position = {333, 333};
    window.normal_size = restored;
  }
};

TEST_F(Drag, RestoresAMaximizedWindowUnderTheCursorThenStartsTheMoveLoop) {
  maximize_at({0, 0}, {1920, 1040}, {1360, 860});
  window.cursor = {1440, 10};

  ASSERT_TRUE(start_dragging(window));

  // Geometry and cursor are read while maximized, and the size is read again after unmaximize to
  // get the restored width; only then is the window moved and the drag started. The cursor sits
  // 1440 / 1920 = 0.75 across, so x = 1440 − 0.75 × 1360 = 420; y is 10 − 10 = 0, keeping the
  // cursor 10 below the top.
  EXPECT_EQ(window.calls, (Calls{"is_maximized", "outer_position", "outer_size", "cursor_position", "unmaximize",
                                 "outer_size", "set_position(420,0)", "start_dragging"}));
  EXPECT_FALSE(window.maximized);
  EXPECT_TRUE(window.dragging);
}

struct DragCase {
  const char* label;
  fw::PhysicalPosition position;
  fw::PhysicalSize size;
  fw::CursorPosition cursor;
  fw::PhysicalSize restored;
  // The position drag_restore_position must return.
  fw::PhysicalPosition moved_to;
};

std::ostream& operator<<(std::ostream& out, const DragCase& c) { return out << c.label; }

class DragPosition : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragPosition, KeepsTheCursorOverTheSamePlaceOfTheTitleBar) {
  const DragCase& c = GetParam();
  EXPECT_EQ(drag_restore_position(c.position, c.size, c.cursor, c.restored), c.moved_to);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// x keeps the cursor's fraction across the old width, clamped to 0..1, and y keeps its distance
// below the top, held between 0 and one less than the restored height: 900 − 859 = 41. From -333
// the cursor is 500 / 1000 = 0.5 across, and 167 − 0.5 × 667 = -166.5 rounds to -167. A zero old
// width divides by 1: 0.5 − 0.5 × 1001 = -500. An infinite cursor clamps its fraction to 1 and its
// offset to 0, leaving ±infinity, which saturates to kMax and kMin.
INSTANTIATE_TEST_SUITE_P(
    Cases, DragPosition,
    ::testing::Values(
        DragCase{"three quarters across", {0, 0}, {1920, 1040}, {1440, 10}, {1360, 860}, {420, 0}},
        DragCase{"cursor above the top edge", {0, 0}, {1920, 1040}, {960, -5}, {1360, 860}, {280, -5}},
        DragCase{"cursor below the restored height", {0, 0}, {1920, 1040}, {960, 900}, {1360, 860}, {280, 41}},
        DragCase{"cursor left of the window", {100, 0}, {1920, 1040}, {50, 10}, {1360, 860}, {50, 0}},
        DragCase{"cursor right of the window", {0, 0}, {1000, 1040}, {1500, 10}, {600, 860}, {900, 0}},
        DragCase{"half rounds up away from zero", {0, 0}, {1000, 1040}, {500, 0}, {667, 860}, {167, 0}},
        DragCase{"half rounds down away from zero", {-333, 0}, {1000, 1040}, {167, 0}, {667, 860}, {-167, 0}},
        DragCase{"old width 0 is taken as 1", {0, 0}, {0, 1040}, {0.5, 0}, {1001, 860}, {-500, 0}},
        DragCase{
            "restored height 0 keeps the top edge at the cursor", {0, 0}, {1920, 1040}, {0, 50}, {1360, 0}, {0, 50}},
        DragCase{"cursor that is not a number gives 0", {10, 10}, {1920, 1040}, {kNaN, kNaN}, {1360, 860}, {0, 0}},
        DragCase{"cursor far away saturates", {0, 0}, {1920, 1040}, {kInf, -kInf}, {1360, 860}, {kMax, kMin}}));

// Rounds half away from zero, then saturates: 2147483647.5 rounds to 2^31, which is past kMax, and
// is held at kMax. NaN maps to 0.
TEST(RoundToI32, RoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_to_i32(166.5), 167);
  EXPECT_EQ(round_to_i32(-166.5), -167);
  EXPECT_EQ(round_to_i32(2.4999), 2);
  EXPECT_EQ(round_to_i32(-0.5), -1);
  EXPECT_EQ(round_to_i32(2147483647.4), kMax);
  EXPECT_EQ(round_to_i32(2147483647.5), kMax);
  EXPECT_EQ(round_to_i32(-2147483648.4), kMin);
  EXPECT_EQ(round_to_i32(-2147483648.5), kMin);
  EXPECT_EQ(round_to_i32(1e300), kMax);
  EXPECT_EQ(round_to_i32(-1e300), kMin);
  EXPECT_EQ(round_to_i32(kNaN), 0);
}

TEST(ClampKeepNan, LimitsNumbersAndPassesNotANumberThrough) {
  EXPECT_EQ(clamp_keep_nan(-0.25, 0.0, 1.0), 0.0);
  EXPECT_EQ(clamp_keep_nan(1.25, 0.0, 1.0), 1.0);
  EXPECT_EQ(clamp_keep_nan(0.75, 0.0, 1.0), 0.75);
  // NaN is passed through unchanged; in the drag cases it then reaches round_to_i32 and becomes 0.
  EXPECT_TRUE(std::isnan(clamp_keep_nan(kNaN, 0.0, 1.0)));
}

TEST_F(Drag, LeavesAWindowThatIsNotMaximizedWhereItIs) {
  window.position = {10, 20};
  ASSERT_TRUE(start_dragging(window));
  // Without the maximized state there are no geometry or cursor reads, just the move loop.
  EXPECT_EQ(window.calls, (Calls{"is_maximized", "start_dragging"}));
}

TEST_F(Drag, DragsAsANormalWindowWhenTheStateCannotBeRead) {
  maximize_at({0, 0}, {1920, 1040}, {1360, 860});
  // A failing state read counts as not maximized, even though the window is maximized.
  window.fail_with("is_maximized", "state unknown");

  ASSERT_TRUE(start_dragging(window));
  EXPECT_EQ(window.calls, (Calls{"is_maximized", "start_dragging"}));
}

TEST_F(Drag, RestoresButDoesNotMoveWhenTheCursorCannotBeRead) {
  maximize_at({0, 0}, {1920, 1040}, {1360, 860});
  // The restore still happens; only the move that needs the cursor is skipped.
  window.fail_with("cursor_position", "no pointer");

  ASSERT_TRUE(start_dragging(window));
  EXPECT_FALSE(window.maximized);
  EXPECT_EQ(window.count("unmaximize"), 1U);
  EXPECT_EQ(window.count("set_position"), 0U);
  EXPECT_TRUE(window.dragging);
}

TEST_F(Drag, StillMovesAndDragsWhenUnmaximizeAndSetPositionFail) {
  maximize_at({0, 0}, {1920, 1040}, {1360, 860});
  window.cursor = {1440, 10};
  window.fail_with("unmaximize", "busy");
  // Neither failure stops the drag; set_position is still attempted with 1440 − 0.75 × 1920 = 0.
  window.fail_with("set_position", "busy");

  ASSERT_TRUE(start_dragging(window));
  // The size read after the failed restore is still the maximized one: the grip stays put.
  EXPECT_EQ(window.count("set_position(0,0)"), 1U);
  EXPECT_TRUE(window.dragging);
}

TEST_F(Drag, FailsWithTheWindowLayersTextWhenTheMoveLoopCannotStart) {
  window.fail_with("start_dragging", "no button held");
  const auto result = start_dragging(window);
  ASSERT_FALSE(result);
  // The message of the failing call is returned as it is.
  EXPECT_EQ(result.error(), "no button held");
}

}  // namespace
}  // namespace quilva
