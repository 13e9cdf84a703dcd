#include "app/window_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quilva {
namespace {

using Limits = std::numeric_limits<std::int32_t>;

}  // namespace

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + std::int64_t{b};
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, Limits::min(), Limits::max()));
}

std::int32_t to_signed_size(std::uint32_t size) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(size, static_cast<std::uint32_t>(Limits::max())));
}

std::int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  if (rounded <= static_cast<double>(Limits::min())) return Limits::min();
  if (rounded >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<std::int32_t>(rounded);
}

double clamp_keep_nan(double value, double low, double high) {
  // Written out rather than std::clamp so that the not-a-number case is plainly handled: both
  // comparisons are false and the value passes through.
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

Rect window_rect(fw::PhysicalPosition position, fw::PhysicalSize size) {
  return Rect{position.x, position.y, to_signed_size(size.width), to_signed_size(size.height)};
}

Rect monitor_rect(const fw::Monitor& monitor) { return window_rect(monitor.position, monitor.size); }

std::uint64_t overlap_area(const Rect& a, const Rect& b) {
  const std::int32_t left = std::max(a.x, b.x);
  const std::int32_t top = std::max(a.y, b.y);
  const std::int32_t right = std::min(saturating_add(a.x, a.width), saturating_add(b.x, b.width));
  const std::int32_t bottom = std::min(saturating_add(a.y, a.height), saturating_add(b.y, b.height));
  if (right <= left || bottom <= top) return 0;
  // Each difference spans at most the whole 32-bit range, so it is taken in 64 bits; the
  // product of two such spans still fits in 64 unsigned bits.
  const auto width = static_cast<std::uint64_t>(std::int64_t{right} - std::int64_t{left});
  const auto height = static_cast<std::uint64_t>(std::int64_t{bottom} - std::int64_t{top});
  return width * height;
}

const fw::Monitor& target_monitor(const Rect& window, std::span<const fw::Monitor> monitors,
                                  const std::optional<fw::Monitor>& primary) {
  std::size_t best = 0;
  std::uint64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const std::uint64_t area = overlap_area(window, monitor_rect(monitors[i]));
    if (i == 0 || area >= best_area) {  // ">=": a tie goes to the later monitor
      best = i;
      best_area = area;
    }
  }
  if (best_area > 0) return monitors[best];
  if (primary) return *primary;
  return monitors.front();
}

std::int32_t place_on_axis(std::int32_t position, std::uint32_t length, std::int32_t monitor_start,
                           std::uint32_t monitor_length) {
  if (monitor_length < length) return monitor_start;
  const std::int32_t last = saturating_add(monitor_start, to_signed_size(monitor_length - length));
  return std::clamp(position, monitor_start, last);  // last >= monitor_start: the room is not negative
}

fw::PhysicalPosition drag_restore_position(fw::PhysicalPosition maximized_position, fw::PhysicalSize maximized_size,
                                           fw::CursorPosition cursor, fw::PhysicalSize restored_size) {
  const double px = maximized_position.x;
  const double py = maximized_position.y;
  const double old_width = std::max<std::uint32_t>(maximized_size.width, 1);
  const double ratio = clamp_keep_nan((cursor.x - px) / old_width, 0.0, 1.0);
  const double fx = cursor.x - static_cast<double>(restored_size.width) * ratio;
  // Vertically the grip is a distance from the top edge, not a fraction: the title bar keeps
  // its height when the window shrinks.
  const double max_dy = restored_size.height > 0 ? static_cast<double>(restored_size.height - 1) : 0.0;
  const double dy = clamp_keep_nan(cursor.y - py, 0.0, max_dy);
  const double fy = cursor.y - dy;
  return fw::PhysicalPosition{round_to_i32(fx), round_to_i32(fy)};
}

fw::Status ready(fw::Window& window) {
  place_on_monitor(window);
  if (auto shown = window.show(); !shown) return shown;
  // Both are read; the re-application needs both, and is skipped when either fails.
  const auto size = window.outer_size();
  const auto position = window.outer_position();
  if (size && position) {
    // Failures are ignored: the window is already visible, and the position is applied even
    // when the size could not be.
    static_cast<void>(window.set_size(*size));
    static_cast<void>(window.set_position(*position));
  }
  return {};
}

void place_on_monitor(fw::Window& window) {
  const auto position = window.outer_position();
  const auto size = window.outer_size();
  if (!position || !size) return;
  const auto monitors = window.available_monitors();
  if (!monitors || monitors->empty()) return;
  const auto primary = window.primary_monitor();
  const std::optional<fw::Monitor> primary_monitor = primary ? *primary : std::nullopt;

  const fw::Monitor& target = target_monitor(window_rect(*position, *size), *monitors, primary_monitor);
  const fw::PhysicalPosition placed{place_on_axis(position->x, size->width, target.position.x, target.size.width),
                                    place_on_axis(position->y, size->height, target.position.y, target.size.height)};
  if (placed != *position) static_cast<void>(window.set_position(placed));
}

fw::Status start_dragging(fw::Window& window) {
  // If the state cannot be read, drag as a normal window: the drag still works, only without
  // the restore.
  if (const auto maximized = window.is_maximized(); maximized && *maximized) restore_for_drag(window);
  return window.start_dragging();
}

void restore_for_drag(fw::Window& window) {
  const auto position = window.outer_position();
  const auto maximized_size = window.outer_size();
  const auto cursor = window.cursor_position();
  // Restored in any case: the user asked to drag, and a maximized window cannot be moved.
  static_cast<void>(window.unmaximize());
  const auto restored_size = window.outer_size();
  if (!position || !maximized_size || !cursor || !restored_size) return;
  static_cast<void>(window.set_position(drag_restore_position(*position, *maximized_size, *cursor, *restored_size)));
}

}  // namespace quilva
