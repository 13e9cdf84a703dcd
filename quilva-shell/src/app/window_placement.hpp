#pragma once
// Showing the main window where the user can see it, and dragging it by the page's title bar.
//
// The window is created hidden and shown only when the page has painted (`ready`), so the user
// never sees an empty frame. Before showing it, it is moved onto the monitor that holds most of
// it, and kept inside that monitor's area, so it never opens straddling a screen edge.
//
// Thread: main thread (window operations). The arithmetic helpers are pure.
#include <cstdint>
#include <optional>
#include <span>

#include "framework/geometry.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace quilva {

// A rectangle of the virtual screen in physical pixels. Sizes are carried signed so edges can
// be computed in one type.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// ---- Pure helpers -------------------------------------------------------------------------

// a + b, held at the 32-bit limits instead of wrapping.
[[nodiscard]] std::int32_t saturating_add(std::int32_t a, std::int32_t b);
// An unsigned size as a signed field; sizes past the signed range are held at its top.
[[nodiscard]] std::int32_t to_signed_size(std::uint32_t size);
// Rounds to the nearest whole number, halves away from zero, and converts with saturation;
// not-a-number gives 0.
[[nodiscard]] std::int32_t round_to_i32(double value);
// `value` limited to [low, high]; not-a-number stays not-a-number.
[[nodiscard]] double clamp_keep_nan(double value, double low, double high);

[[nodiscard]] Rect window_rect(fw::PhysicalPosition position, fw::PhysicalSize size);
[[nodiscard]] Rect monitor_rect(const fw::Monitor& monitor);

// The area of the intersection of a and b; rectangles that only touch have area 0.
[[nodiscard]] std::uint64_t overlap_area(const Rect& a, const Rect& b);

// The monitor the window belongs on: the one with the largest overlap (ties go to the later
// one in the list); with no overlap at all, the primary monitor, else the first listed.
// `monitors` must not be empty.
[[nodiscard]] const fw::Monitor& target_monitor(const Rect& window, std::span<const fw::Monitor> monitors,
                                                const std::optional<fw::Monitor>& primary);

// One axis of the placement: a window longer than the monitor goes to the monitor's start
// edge; otherwise its position is limited so the window lies inside the monitor.
[[nodiscard]] std::int32_t place_on_axis(std::int32_t position, std::uint32_t length, std::int32_t monitor_start,
                                         std::uint32_t monitor_length);

// Where a maximized window goes when it is restored for a drag: under the cursor at the same
// fraction of its width, and the same distance below its top edge (cut to the restored height).
[[nodiscard]] fw::PhysicalPosition drag_restore_position(fw::PhysicalPosition maximized_position,
                                                         fw::PhysicalSize maximized_size, fw::CursorPosition cursor,
                                                         fw::PhysicalSize restored_size);

// ---- Window operations --------------------------------------------------------------------

// The page has painted: place the window, show it, and apply its own size and position once
// more (some window managers place a newly mapped window themselves). Only `show` can fail it.
[[nodiscard]] fw::Status ready(fw::Window& window);

// Moves the window onto its monitor when any part of it lies outside. Failures are absorbed:
// a window that cannot be placed is still shown.
void place_on_monitor(fw::Window& window);

// Hands the window to the system's move loop; a maximized window is restored under the cursor
// first. Only the window layer's `start_dragging` can fail it.
[[nodiscard]] fw::Status start_dragging(fw::Window& window);

// Restores a maximized window and moves it under the cursor. Failures are absorbed: at worst the
// window is restored where the window system puts it.
void restore_for_drag(fw::Window& window);

}  // namespace quilva
