#pragma once
// Plain values the window layer speaks in. Positions and sizes are physical pixels of the
// virtual screen.
#include <cstdint>
#include <string>

namespace fw {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // the monitor's full area
  PhysicalSize size;
  double scale_factor = 1.0;
  PhysicalRect work_area;  // the full area less panels and docks
};

struct CursorPosition {
  double x = 0.0;
  double y = 0.0;
};

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace fw
