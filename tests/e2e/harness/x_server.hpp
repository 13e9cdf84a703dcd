#pragma once
// A private X server (Xvfb, one 1920x1080 screen, display number chosen by the server) with
// openbox as its window manager, for one test.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "harness/process.hpp"

namespace e2e {

// The display (":N") an X server writes to the descriptor given with -displayfd; none when
// nothing complete arrives within the time-out.
std::optional<std::string> read_display(int fd, std::chrono::milliseconds timeout);

class XServer {
 public:
  // Starts both and waits until the window manager runs; fails the calling test and returns
  // null when either cannot be started.
  static std::unique_ptr<XServer> start(const std::filesystem::path& output_dir);
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();

  [[nodiscard]] const std::string& display() const { return display_; }
  // Writes the whole screen as a PNG; false when that failed.
  bool screenshot(const std::filesystem::path& file) const;

 private:
  XServer() = default;
  std::string display_;
  Process xvfb_;
  Process window_manager_;
};

}  // namespace e2e
