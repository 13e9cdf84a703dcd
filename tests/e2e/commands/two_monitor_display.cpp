#include "two_monitor_display.hpp"

// GoogleTest before Xlib, whose macros (None, Bool, Status) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>

#include "harness/x_server.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kXorg = "/usr/bin/Xorg";
constexpr const char* kDummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";
constexpr const char* kXrandr = "/usr/bin/xrandr";

// The framebuffer must hold both monitors; the outputs are configured after the start.
constexpr const char* kConfig = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
)";

Display* as_display(void* connection) { return static_cast<Display*>(connection); }

int ignore_errors(Display*, XErrorEvent*) { return 0; }

std::string tail_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

bool run(const std::vector<std::string>& argv, const std::string& display, const std::filesystem::path& output_dir,
         const std::string& name) {
  Environment env = clean_environment();
  env["DISPLAY"] = display;
  Process process = Process::start(argv, env, output_dir, name);
  return process.wait(20s) == 0;
}

std::optional<long> work_area_left(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom work_area = XInternAtom(display, "_NET_WORKAREA", False);
  std::optional<long> left;
  if (XGetWindowProperty(display, DefaultRootWindow(display), work_area, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count >= 4)
    left = reinterpret_cast<const long*>(data)[0];
  if (data) XFree(data);
  return left;
}

bool window_manager_running(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  return found;
}

// A dock window along the left edge of the screen, reserving `width` pixels as a panel does.
Window make_dock(Display* display, int width) {
  const Window root = DefaultRootWindow(display);
  const Window dock = XCreateSimpleWindow(display, root, 0, 0, static_cast<unsigned>(width), 1080, 0, 0, 0x303030);
  const Atom dock_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dock_type), 1);
  // left, right, top, bottom, then the start and end of each edge's span.
  const long strut[12] = {width, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0};
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 12);
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 4);
  return dock;
}

// Maps the dock until the window manager has reserved its strut. Openbox announces itself
// before it takes windows in: a dock mapped in between is shown but never managed, so it is
// mapped again until the work area shows it.
bool reserve_dock(Display* display, Window dock, int width) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    XUnmapWindow(display, dock);
    XMapWindow(display, dock);
    XSync(display, False);
    if (wait_until([&] { return work_area_left(display) == width; }, 1s)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<TwoMonitorDisplay> TwoMonitorDisplay::start(const std::filesystem::path& output_dir, int dock_width,
                                                            std::string& why_not) {
  for (const char* needed : {kXorg, kDummyDriver, kXrandr}) {
    if (!std::filesystem::exists(needed)) {
      why_not = std::string("no ") + needed + " (packages xserver-xorg-core, xserver-xorg-video-dummy)";
      return nullptr;
    }
  }
  std::unique_ptr<TwoMonitorDisplay> server(new TwoMonitorDisplay());
  const auto config = output_dir / "xorg-two-monitors.conf";
  const auto config_dir = output_dir / "xorg.conf.d";  // empty: nothing from /etc/X11
  std::filesystem::create_directories(config_dir);
  std::ofstream(config) << kConfig;
  const auto log = output_dir / "xorg.log";

  int fds[2];
  if (pipe(fds) != 0) {
    why_not = "cannot make a pipe for Xorg";
    return nullptr;
  }
  // No switching of virtual terminals and no hold on the console: the server only draws into
  // memory.
  server->xorg_ = Process::start(
      {kXorg, "-displayfd", std::to_string(fds[1]), "-config", config.string(), "-configdir", config_dir.string(),
       "-logfile", log.string(), "-nolisten", "tcp", "-noreset", "-sharevts", "-novtswitch", "-keeptty"},
      clean_environment(), output_dir, "xorg");
  close(fds[1]);
  auto display = read_display(fds[0], 30s);
  close(fds[0]);
  if (!display) {
    why_not = "Xorg with the dummy driver did not start here:\n" + server->xorg_.stderr_text() + tail_of(log);
    return nullptr;
  }
  server->display_ = *display;

  // The second output has no mode until it is given one.
  if (!run({kXrandr, "--addmode", "DUMMY1", "1920x1080"}, server->display_, output_dir, "xrandr-addmode") ||
      !run({kXrandr, "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output", "DUMMY1",
            "--mode", "1920x1080", "--pos", "1920x0"},
           server->display_, output_dir, "xrandr-layout")) {
    why_not = "the dummy driver's outputs cannot be set side by side:\n" + tail_of(output_dir / "xrandr-layout.err");
    return nullptr;
  }

  XSetErrorHandler(ignore_errors);
  Display* connection = XOpenDisplay(server->display_.c_str());
  if (!connection) {
    ADD_FAILURE() << "cannot open " << server->display_;
    return nullptr;
  }
  server->connection_ = connection;
  // A full probe, so the new connection state of the outputs is what every client reads
  // afterwards; GDK reads the current state without probing.
  if (XRRScreenResources* probed = XRRGetScreenResources(connection, DefaultRootWindow(connection)))
    XRRFreeScreenResources(probed);
  if (server->monitors().size() != 2) {
    why_not = "the server lists " + std::to_string(server->monitors().size()) + " monitors with outputs, not 2";
    return nullptr;
  }

  Environment env = clean_environment();
  env["DISPLAY"] = server->display_;
  server->window_manager_ =
      Process::start({"/usr/bin/openbox", "--sm-disable"}, env, output_dir, "openbox-two-monitors");
  if (!wait_until([&] { return window_manager_running(connection); }, 20s)) {
    ADD_FAILURE() << "openbox did not start on " << server->display_ << ":\n" << server->window_manager_.stderr_text();
    return nullptr;
  }
  if (!reserve_dock(connection, make_dock(connection, dock_width), dock_width)) {
    ADD_FAILURE() << "the window manager did not reserve the dock's strut: the work area starts at "
                  << work_area_left(connection).value_or(-1);
    return nullptr;
  }
  // GTK centres a new window on the monitor under the pointer: keep it on the primary one.
  XWarpPointer(connection, None, DefaultRootWindow(connection), 0, 0, 0, 0, 960, 540);
  XSync(connection, False);
  return server;
}

TwoMonitorDisplay::~TwoMonitorDisplay() {
  if (connection_) XCloseDisplay(as_display(connection_));
  window_manager_.kill();
  // Asked to end, the server gives back what it holds (its lock file, the console's mode);
  // the kill is the fallback.
  if (xorg_.running()) {
    ::kill(xorg_.pid(), SIGTERM);
    xorg_.wait(10s);
  }
  xorg_.kill();
}

std::vector<MonitorArea> TwoMonitorDisplay::monitors() const {
  Display* display = as_display(connection_);
  const Window root = DefaultRootWindow(display);
  std::vector<MonitorArea> found;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  for (int i = 0; i < count && resources; ++i) {
    if (monitors[i].noutput < 1) continue;
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitors[i].outputs[0]);
    if (output && output->connection == RR_Connected)
      found.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    if (output) XRRFreeOutputInfo(output);
  }
  if (monitors) XRRFreeMonitors(monitors);
  if (resources) XRRFreeScreenResources(resources);
  return found;
}

bool TwoMonitorDisplay::screenshot(const std::filesystem::path& file) const {
  Environment env = clean_environment();
  env["DISPLAY"] = display_;
  Process import = Process::start({"/usr/bin/import", "-window", "root", file.string()}, env, file.parent_path(),
                                  file.stem().string() + ".import");
  return import.wait(20s) == 0;
}

}  // namespace e2e
