#pragma once
// An X server with two monitors side by side, for the placement tests.
//
// Xvfb has a single RandR output, and GDK 3 builds its monitor list from outputs: it passes
// over the RandR monitors that own no output (all that `xrandr --setmonitor` can add there),
// and two monitors cannot share one output. Xorg with the dummy video driver has sixteen
// outputs, so two of them side by side are two monitors to GDK, as on a real desk.
//
// Layout: DUMMY0 1920x1080+0+0 (primary) and DUMMY1 1920x1080+1920+0, openbox as the window
// manager, and a dock along the left edge of the primary monitor whose strut narrows that
// monitor's work area, as a panel does.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/process.hpp"

namespace e2e {

struct MonitorArea {
  int x = 0, y = 0, width = 0, height = 0;
};

class TwoMonitorDisplay {
 public:
  // Null with the reason in `why_not` when this machine cannot run such a server (no Xorg or
  // no dummy driver, or a server that does not start or takes no second output). A failure
  // after that (window manager, dock) fails the calling test and also returns null.
  static std::unique_ptr<TwoMonitorDisplay> start(const std::filesystem::path& output_dir, int dock_width,
                                                  std::string& why_not);
  TwoMonitorDisplay(const TwoMonitorDisplay&) = delete;
  TwoMonitorDisplay& operator=(const TwoMonitorDisplay&) = delete;
  ~TwoMonitorDisplay();

  [[nodiscard]] const std::string& display() const { return display_; }
  // The active monitors as RandR lists them, each with a connected output of its own.
  [[nodiscard]] std::vector<MonitorArea> monitors() const;
  // Writes the whole screen as a PNG; false when that failed.
  bool screenshot(const std::filesystem::path& file) const;

 private:
  TwoMonitorDisplay() = default;
  std::string display_;
  Process xorg_;
  Process window_manager_;
  void* connection_ = nullptr;  // Display*; owns the dock window, which lives as long as it
};

}  // namespace e2e
