/*
 * Wraps one Xlib connection, kept as an opaque pointer so the header needs no X headers, and
 * answers a test's questions about windows, screen pixels and window-manager hints, plus fake
 * XTEST input and the close request. open installs a process-wide error handler before connecting,
 * so failed requests on vanished windows yield empty results instead of ending the process. Most
 * queries call XSync first so that requests already sent are processed before the answer is read.
 * The move operations hand the connection over and null the source, so exactly one object closes
 * it.
 */
#include "harness/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <utility>
#include <vector>

namespace e2e {
namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

// Windows come and go while a test looks at them; a vanished window is not an error here.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Reads up to 1024 32-bit units of _NET_WM_NAME as UTF8_STRING; with 8-bit data, count is the
// number of bytes, so the string may hold embedded bytes exactly as stored. Windows without the
// property give nullopt, not an empty title.
std::optional<std::string> title_of(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  return std::nullopt;
}

// Depth-first over the window tree. A true from visit skips that window's children, and
// find_window also uses it to answer every later call at once. Children are copied out before
// XFree so the recursion does not read freed memory.
void walk(Display* display, Window window, const std::function<bool(Window)>& visit) {
  if (visit(window)) return;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  for (Window child : list) walk(display, child, visit);
}

}  // namespace

// Set before connecting and for the whole process: Xlib's default handler exits on errors such as
// BadWindow.
std::optional<XDisplay> XDisplay::open(const std::string& name) {
  XSetErrorHandler(ignore_errors);
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return std::nullopt;
  return XDisplay(display);
}

XDisplay::XDisplay(XDisplay&& other) noexcept : display_(std::exchange(other.display_, nullptr)) {}

XDisplay& XDisplay::operator=(XDisplay&& other) noexcept {
  if (this != &other) {
    // Closes the connection it held before taking the other's; the other is left null so its
    // destructor does nothing.
    if (display_) XCloseDisplay(as_display(display_));
    display_ = std::exchange(other.display_, nullptr);
  }
  return *this;
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(as_display(display_));
}

// Walks from the root, so it matches client windows inside window-manager frames too; the first
// window found in depth-first order wins.
std::optional<WindowInfo> XDisplay::find_window(const std::string& title) const {
  Display* display = as_display(display_);
  XSync(display, False);
  std::optional<WindowInfo> found;
  walk(display, DefaultRootWindow(display), [&](Window window) {
    if (found) return true;
    if (title_of(display, window) == title) {
      found = info(window);
      return true;
    }
    return false;
  });
  return found;
}

std::optional<WindowInfo> XDisplay::info(unsigned long window) const {
  Display* display = as_display(display_);
  XSync(display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // Root coordinates of the window's own origin, which is inside the frame when the window manager
  // has reparented it.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  WindowInfo result;
  result.id = window;
  result.x = x;
  result.y = y;
  result.width = static_cast<unsigned>(attributes.width);
  result.height = static_cast<unsigned>(attributes.height);
  result.viewable = attributes.map_state == IsViewable;
  return result;
}

bool XDisplay::undecorated(unsigned long window) const {
  Display* display = as_display(display_);
  Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool result = false;
  if (XGetWindowProperty(display, window, hints, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    // Data of format 32 comes back from Xlib as an array of long, whatever the server's word size.
    // The third value is the Motif decorations field; zero with the decorations flag set means
    // none are wanted. Fewer than three values gives false.
    const auto* values = reinterpret_cast<const long*>(data);
    constexpr long kDecorationsFlag = 1L << 1;
    result = count >= 3 && (values[0] & kDecorationsFlag) && values[2] == 0;
    XFree(data);
  }
  return result;
}

std::optional<std::pair<int, int>> XDisplay::min_size(unsigned long window) const {
  XSizeHints hints{};
  long supplied = 0;
  // A window that gives hints without PMinSize gives nullopt, not a zero size.
  if (!XGetWMNormalHints(as_display(display_), window, &hints, &supplied) || !(hints.flags & PMinSize))
    return std::nullopt;
  return std::make_pair(hints.min_width, hints.min_height);
}

std::optional<std::pair<unsigned long, unsigned long>> XDisplay::icon_size(unsigned long window) const {
  Display* display = as_display(display_);
  Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::pair<unsigned long, unsigned long>> size;
  // Reads only the first two cardinals, the width and height that lead the icon data; a property
  // shorter than two values gives nullopt.
  if (XGetWindowProperty(display, window, icon, 0, 2, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 2) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    size = std::make_pair(values[0], values[1]);
  }
  // Freed apart from the condition: the property may exist with fewer than two values and still
  // return data.
  if (data) XFree(data);
  return size;
}

bool XDisplay::window_manager_running() const {
  Display* display = as_display(display_);
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The window manager puts one window id in this root property; its presence is taken as the
  // manager running.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  return found;
}

std::uint32_t XDisplay::pixel(int x, int y) const {
  Display* display = as_display(display_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  // Above any 24-bit colour, so a failed read never equals a real 0xRRGGBB value.
  if (!image) return 0xFFFFFFFFu;
  // The mask keeps the low 24 bits, which on a 24-bit TrueColor screen such as this Xvfb's are
  // red, green and blue.
  const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return value;
}

void XDisplay::move_pointer(int x, int y) const {
  Display* display = as_display(display_);
  // Screen -1 means the pointer's current screen.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  // Synced so the server has moved the pointer before a caller checks the effect.
  XSync(display, False);
}

void XDisplay::press_button(unsigned button) const {
  Display* display = as_display(display_);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XSync(display, False);
}

void XDisplay::release_button(unsigned button) const {
  Display* display = as_display(display_);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

void XDisplay::request_close(unsigned long window) const {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the event goes to the client that created the window, as a window
  // manager's close does.
  XSendEvent(display, window, False, NoEventMask, &event);
  // Only flushed: the caller watches for the effect itself.
  XFlush(display);
}

}  // namespace e2e
