#pragma once
// Questions about a display's windows, asked directly over Xlib, and the window manager's
// polite close request.
#include <cstdint>
#include <optional>
#include <string>

namespace e2e {

struct WindowInfo {
  unsigned long id = 0;
  int x = 0, y = 0;  // root coordinates of the window's top-left corner
  unsigned width = 0, height = 0;
  bool viewable = false;  // mapped, with every ancestor mapped
};

class XDisplay {
 public:
  // Null when the display cannot be opened.
  static std::optional<XDisplay> open(const std::string& name);
  XDisplay(XDisplay&& other) noexcept;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  XDisplay& operator=(XDisplay&& other) noexcept;
  ~XDisplay();

  // The client window (mapped or not) whose title is `title`.
  [[nodiscard]] std::optional<WindowInfo> find_window(const std::string& title) const;
  [[nodiscard]] std::optional<WindowInfo> info(unsigned long window) const;
  // True when the window asks the window manager for no decorations (Motif hints).
  [[nodiscard]] bool undecorated(unsigned long window) const;
  // The window's minimum size from its WM_NORMAL_HINTS, if it gives one.
  [[nodiscard]] std::optional<std::pair<int, int>> min_size(unsigned long window) const;
  // The size of the first image of the window's icon (_NET_WM_ICON), if it has one.
  [[nodiscard]] std::optional<std::pair<unsigned long, unsigned long>> icon_size(unsigned long window) const;
  // Whether a window manager announces itself on the root window.
  [[nodiscard]] bool window_manager_running() const;
  // The colour of one screen pixel as 0xRRGGBB.
  [[nodiscard]] std::uint32_t pixel(int x, int y) const;
  // Real input through the XTEST extension, as a user's mouse gives it.
  void move_pointer(int x, int y) const;
  void press_button(unsigned button) const;
  void release_button(unsigned button) const;
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  void request_close(unsigned long window) const;

 private:
  explicit XDisplay(void* display) : display_(display) {}
  void* display_ = nullptr;  // Display*
};

}  // namespace e2e
