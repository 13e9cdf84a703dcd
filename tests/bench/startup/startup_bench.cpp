// Whole-process figures of the shell against a bare GTK + WebKitGTK program, side by side on
// one private desktop session (Xvfb, openbox, a session bus), every program started the same
// way with the same warm caches:
//
//   start-up    exec -> the program's own window mapped, and exec -> the page's content on the
//               screen (a pixel of the page's own colour in that window). Interleaved round
//               by round: the bare program, the shell with the bare program's one-script page,
//               and quilva-shell with its real page; then, for context, the bare program and
//               the real shell each on the other's way of drawing (GL compositing or not), and
//               Chromium's app window with the real page when Chromium is installed. Ratios are
//               taken within a round, against that round's bare program, and for the shells
//               also against the bare program drawing the way they do on this machine.
//   at rest     CPU time and context switches of the whole process tree over a quiet period
//               after start-up, and its proportional set size (PSS).
//   round trip  10,000 sequential calls from the page: the shell's `is_maximized` (and the granted
//               framework query `plugin:window|outer_size`) through the
//               whole bridge and dispatcher, against a reply handler that answers at once.
//   large asset the first and a second request of a 6 MiB script from the shell's asset
//               protocol, timed by the page, against the bare program serving the same plain
//               bytes from memory (as a GMemoryInputStream, and in the shell's piece size),
//               interleaved start by start, next to the time the shell's table alone takes to
//               decode them (when bench_big_asset_shell was built).
//
// Usage: bench_startup [rounds] [quiet seconds] [sections]   (defaults 30, 30 and all)
//   sections: a comma-separated choice of startup, rest, round-trip, large-asset
// Runs in a private network namespace when it can, for the fixed port the page reports to.
// Everything it starts (X server, window manager, bus, programs) it ends before it returns.
// httplib first: the X11 headers define macros (Success, None, ...) that break it.
#include <httplib.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <vector>
#include "os/gpu.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using Environment = std::map<std::string, std::string>;
constexpr int kDriverPort = 47012;
const std::string kChromium = "/usr/bin/chromium";

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void private_network() {
  if (unshare(CLONE_NEWNET) != 0) return;  // shared loopback then; the port must be free
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  ioctl(fd, SIOCGIFFLAGS, &request);
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ioctl(fd, SIOCSIFFLAGS, &request);
  close(fd);
}

// Starts `argv` in a process group of its own, output discarded.
pid_t spawn(const std::vector<std::string>& argv, const Environment& env) {
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

void end_group(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The first line a child writes to the pipe `fd`, without its newline.
std::optional<std::string> read_line(int fd, std::chrono::seconds timeout) {
  std::string text;
  const auto deadline = Clock::now() + timeout;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

// Starts `argv`, which reports one line (display number, bus address) on a descriptor it is
// told of: "{}" in an argument stands for that descriptor.
std::optional<std::string> start_reporting(std::vector<std::string> argv, const Environment& env, pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  for (std::string& argument : argv)
    if (auto at = argument.find("{}"); at != std::string::npos) argument.replace(at, 2, std::to_string(fds[1]));
  pid = spawn(argv, env);
  close(fds[1]);
  auto line = read_line(fds[0], std::chrono::seconds(20));
  close(fds[0]);
  return line;
}

Environment base_environment() {
  Environment env;
  for (char** e = environ; *e; ++e) {
    std::string_view t(*e);
    auto eq = t.find('=');
    if (eq != std::string_view::npos) env.emplace(std::string(t.substr(0, eq)), std::string(t.substr(eq + 1)));
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                           "SESSION_MANAGER", "GDK_BACKEND"})
    env.erase(name);
  return env;
}

// --- processes ------------------------------------------------------------------------------

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> parent;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::string text;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::getline(stat, text);
    auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    int ppid = 0;
    std::sscanf(text.c_str() + close_paren + 2, "%*c %d", &ppid);
    parent[pid] = ppid;
  }
  closedir(proc);
  return parent;
}

// `root` and every process below it.
std::vector<pid_t> tree(pid_t root) {
  const auto parent = parents();
  std::vector<pid_t> found{root};
  for (const auto& [pid, ppid] : parent) {
    for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent.at(up) : 0)
      if (up == root) {
        found.push_back(pid);
        break;
      }
  }
  return found;
}

std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct Usage {
  double cpu_ms = 0;
  std::map<pid_t, long> switches;  // voluntary and involuntary, per thread
  long pss_kib = 0;
};

Usage usage_of(pid_t pid) {
  Usage usage;
  std::string text;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), text);
  auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return usage;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime.
  std::sscanf(text.c_str() + close_paren + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  usage.cpu_ms = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream status(tasks + "/" + entry->d_name + "/status");
      std::string line;
      long count = 0;
      while (std::getline(status, line))
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
          count += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
      usage.switches[static_cast<pid_t>(std::atoi(entry->d_name))] = count;
    }
    closedir(dir);
  }
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.starts_with("Pss:")) usage.pss_kib = std::strtol(line.c_str() + 4, nullptr, 10);
  return usage;
}

// Context switches between two looks at one process: each thread's own count since the first
// look (all of it for a thread started since). A thread that ended meanwhile is not counted.
long switches_between(const Usage& before, const Usage& after) {
  long total = 0;
  for (const auto& [thread, count] : after.switches) {
    const auto earlier = before.switches.find(thread);
    total += count - (earlier == before.switches.end() ? 0 : earlier->second);
  }
  return total;
}

// Usage per process of the tree, by pid (names kept for the report).
std::map<pid_t, std::pair<std::string, Usage>> tree_usage(pid_t root) {
  std::map<pid_t, std::pair<std::string, Usage>> all;
  for (pid_t pid : tree(root)) all[pid] = {process_name(pid), usage_of(pid)};
  return all;
}

// --- statistics -----------------------------------------------------------------------------

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0.0;
  const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

enum class Unit { Ms, FineMs, Ratio };

// "min / median / max" of the values.
std::string spread(const std::vector<double>& values, Unit unit) {
  if (values.empty()) return "no values";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[160];
  switch (unit) {
    case Unit::Ms:
      std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f ms", *low, median(values), *high);
      break;
    case Unit::FineMs:
      std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f ms", *low, median(values), *high);
      break;
    case Unit::Ratio:
      std::snprintf(text, sizeof text, "x%.3f / x%.3f / x%.3f", *low, median(values), *high);
      break;
  }
  return text;
}

// --- the screen -----------------------------------------------------------------------------

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go

long window_pid(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 1)
    pid = *reinterpret_cast<const long*>(data);
  if (data) XFree(data);
  return pid;
}

std::optional<std::uint32_t> window_pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return value;
}

int colour_distance(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (int shift : {0, 8, 16})
    sum += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
  return sum;
}

// Where to look for the page on the screen: a point of the window and the colour the page
// gives it once it has painted.
struct Probe {
  int x = 0, y = 0;
  std::uint32_t colour = 0;
};

// Learns a probe from a settled window: the point of the middle of the window whose colour is
// farthest from both a plain dark window background and a plain white one, so that neither the
// window's own background nor an empty web view passes for the page.
std::optional<Probe> learn_probe(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  const int w = attributes.width, h = attributes.height;
  XImage* image =
      XGetImage(display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::optional<Probe> best;
  int best_distance = 0;
  for (int y = h * 3 / 10; y < h * 7 / 10; y += 2)
    for (int x = w * 3 / 10; x < w * 7 / 10; x += 2) {
      const auto colour = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
      const int distance = std::min(colour_distance(colour, 0x060D09), colour_distance(colour, 0xFFFFFF));
      if (distance > best_distance) {
        best_distance = distance;
        best = Probe{x, y, colour};
      }
    }
  XDestroyImage(image);
  return best;
}

struct Startup {
  Window window = 0;
  double map_ms = 0;
  std::optional<double> paint_ms;
};

// Follows the program `pid` started at `t0`: its top-level window (not GTK's 1x1 helpers, not
// another program's) mapped, then, with a probe, the page's colour at the probe's point.
std::optional<Startup> follow_startup(Display* display, pid_t pid, Clock::time_point t0,
                                      const std::optional<Probe>& probe, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::set<Window> watched;
  Startup result;
  auto is_ours = [&](Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && !attributes.override_redirect &&
           attributes.width >= 100 && attributes.height >= 100 && window_pid(display, window) == pid;
  };
  while (!result.window) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      const auto now = Clock::now();
      if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display) &&
          !event.xcreatewindow.override_redirect) {
        const Window window = event.xcreatewindow.window;
        watched.insert(window);
        XSelectInput(display, window, StructureNotifyMask);
        // It may have been mapped before we asked to hear of it.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
            is_ours(window)) {
          result = {window, ms_between(t0, now), std::nullopt};
          break;
        }
      } else if (event.type == MapNotify && watched.count(event.xmap.window) && is_ours(event.xmap.window)) {
        result = {event.xmap.window, ms_between(t0, now), std::nullopt};
        break;
      }
    }
    if (result.window) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(std::min<long>(left, 100)));
  }
  for (Window window : watched)
    if (window != result.window) XSelectInput(display, window, NoEventMask);
  if (!probe) return result;
  while (Clock::now() < deadline) {
    auto colour = window_pixel(display, result.window, probe->x, probe->y);
    if (colour && *colour == probe->colour) {
      result.paint_ms = ms_between(t0, Clock::now());
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  XSelectInput(display, result.window, NoEventMask);
  return result;
}

void drain(Display* display) {
  XSync(display, False);
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

struct Program {
  std::string name;
  std::string path;
  std::optional<Probe> probe;
  std::vector<double> map_ms, paint_ms;
  std::vector<double> map_ratio, paint_ratio;  // against the same round's bare program
  Environment env = {};                        // on top of the session's
  std::vector<std::string> arguments = {};
  // The bare program that draws the way this one does, and the ratios to it.
  std::optional<std::size_t> drawn_like = std::nullopt;
  std::vector<double> like_map_ratio = {}, like_paint_ratio = {};
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int quiet_seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  const std::string sections = argc > 3 ? argv[3] : "startup,rest,round-trip,large-asset";
  auto wanted = [&](std::string_view section) {
    for (std::size_t at = 0; at <= sections.size();) {
      const std::size_t comma = std::min(sections.find(',', at), sections.size());
      if (std::string_view(sections).substr(at, comma - at) == section) return true;
      at = comma + 1;
    }
    return false;
  };
  private_network();
  XSetErrorHandler(ignore_x_errors);
  signal(SIGPIPE, SIG_IGN);

  // The desktop session: X server, window manager and session bus, each in a process group of
  // its own; the bus's group also holds what it starts on demand (the accessibility bus).
  Environment env = base_environment();
  pid_t xvfb = -1, openbox = -1, bus = -1;
  auto display_number = start_reporting(
      {"/usr/bin/Xvfb", "-displayfd", "{}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, env, xvfb);
  auto end_session = [&] {
    end_group(openbox);
    end_group(bus);
    end_group(xvfb);
  };
  if (!display_number) {
    std::fprintf(stderr, "Xvfb did not start\n");
    end_session();
    return 1;
  }
  const std::string display_name = ":" + *display_number;
  env["DISPLAY"] = display_name;
  auto bus_address = start_reporting(
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={}"}, base_environment(), bus);
  if (!bus_address) {
    std::fprintf(stderr, "dbus-daemon did not start\n");
    end_session();
    return 1;
  }
  openbox = spawn({"/usr/bin/openbox", "--sm-disable"}, env);
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) {
    end_session();
    return 1;
  }
  for (int i = 0; i < 200; ++i) {  // until openbox announces itself
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool up =
        XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                           0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1;
    if (data) XFree(data);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  std::atomic<bool> measuring{false};
  // What the shell's page times: its own command, or a granted framework query.
  std::atomic<bool> granted_query{false};
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Json> last_result, asset_result;
  httplib::Server server;
  server.Get("/mode", [&](const httplib::Request&, httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_content(!measuring ? "rest" : granted_query ? "measure-granted" : "measure", "text/plain");
  });
  server.Post("/result", [&](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    {
      std::lock_guard lock(mutex);
      last_result = Json::parse(request.body, nullptr, false);
    }
    arrived.notify_all();
  });
  server.Post("/asset-result", [&](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    {
      std::lock_guard lock(mutex);
      asset_result = Json::parse(request.body, nullptr, false);
    }
    arrived.notify_all();
  });
  // The real page for a browser (the Chromium row).
  server.set_mount_point("/page", BENCH_PAGE_DIST);
  if (!server.bind_to_port("127.0.0.1", kDriverPort)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", kDriverPort);
    XCloseDisplay(display);
    end_session();
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });

  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("bench-startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  env["HOME"] = home.string();
  env["XDG_CONFIG_HOME"] = (home / "config").string();
  env["XDG_DATA_HOME"] = (home / "data").string();
  env["XDG_CACHE_HOME"] = (home / "cache").string();
  env["DBUS_SESSION_BUS_ADDRESS"] = *bus_address;
  env["NO_AT_BRIDGE"] = "1";

  // The first three are the figures that count; the rest put them in context. Both shells paint
  // without GL compositing on a machine without a graphics processor (as under Xvfb here), by a
  // setting of their web views: the bare program with the same choice, and the real shell made
  // to composite as the bare program does, show what that choice is worth on its own. The
  // variable is WebKit's; "0" keeps compositing on, and the shell leaves the choice to WebKit
  // when the variable is set at all. The last row makes the same choice through the variable
  // instead of the setting, to weigh one way against the other.
  const std::string compositing_off = "WEBKIT_DISABLE_COMPOSITING_MODE";
  std::vector<Program> programs = {
      {"bare GTK+WebKitGTK", BENCH_BARE_PATH, {}, {}, {}, {}, {}},
      {"shell, one-script page", BENCH_SHELL_PATH, {}, {}, {}, {}, {}},
      {"quilva-shell, real page", BENCH_REAL_SHELL_PATH, {}, {}, {}, {}, {}},
      {"bare, no GL compositing", BENCH_BARE_PATH, {}, {}, {}, {}, {}, {{compositing_off, "1"}}},
      {"quilva-shell, GL composited", BENCH_REAL_SHELL_PATH, {}, {}, {}, {}, {}, {{compositing_off, "0"}}},
      {"quilva-shell, variable =1", BENCH_REAL_SHELL_PATH, {}, {}, {}, {}, {}, {{compositing_off, "1"}}},
  };
  // The shells composite with GL only where there is a graphics processor, as the shell decides.
  const std::size_t bare_like_shells = os::has_gpu_device() ? 0 : 3;
  programs[1].drawn_like = programs[2].drawn_like = bare_like_shells;
  programs[4].drawn_like = 0;
  programs[5].drawn_like = 3;
  // Chromium's app window with the real page, when Chromium is installed: served over HTTP by
  // this driver (module scripts do not load from files), a profile of its own kept across rounds.
  if (std::filesystem::exists(kChromium))
    programs.push_back(
        {"Chromium app, real page",
         kChromium,
         {},
         {},
         {},
         {},
         {},
         {},
         {"--app=http://127.0.0.1:" + std::to_string(kDriverPort) + "/page/index.html",
          "--user-data-dir=" + (home / "chromium").string(), "--no-first-run", "--no-default-browser-check",
          "--disable-background-networking", "--no-sandbox", "--window-size=1360,860"}});
  int run_dir = 0;
  auto start = [&](const Program& program, std::vector<std::string> arguments = {}) {
    auto run_env = env;
    // A fresh runtime folder per start, so no single-instance lock of an earlier run remains.
    const auto runtime = home / ("run" + std::to_string(++run_dir));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    run_env["XDG_RUNTIME_DIR"] = runtime.string();
    for (const auto& [name, value] : program.env) run_env[name] = value;
    arguments.insert(arguments.begin(), program.arguments.begin(), program.arguments.end());
    arguments.insert(arguments.begin(), program.path);
    return spawn(arguments, run_env);
  };
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  // Starts a program whose page posts one result into `slot`, waits for it and ends the
  // program: the result, or none when nothing usable came within `timeout`.
  auto run_until_posted = [&](const Program& program, std::vector<std::string> arguments, std::optional<Json>& slot,
                              std::chrono::seconds timeout) -> std::optional<Json> {
    {
      std::lock_guard lock(mutex);
      slot.reset();
    }
    const pid_t pid = start(program, std::move(arguments));
    std::unique_lock lock(mutex);
    const bool got = arrived.wait_for(lock, timeout, [&] { return slot.has_value(); });
    std::optional<Json> result = slot;
    lock.unlock();
    end_group(pid);
    settle();
    if (!got || !result->is_object()) return std::nullopt;
    return result;
  };

  if (wanted("startup")) {
    // Round 0 warms the caches and learns where each page shows on the screen; it is not counted.
    for (int round = 0; round <= rounds; ++round) {
      std::map<std::size_t, Startup> seen;
      for (std::size_t k = 0; k < programs.size(); ++k) {
        const std::size_t index = (k + static_cast<std::size_t>(round)) % programs.size();
        Program& program = programs[index];
        drain(display);
        const auto t0 = Clock::now();
        const pid_t pid = start(program);
        auto startup = follow_startup(display, pid, t0, program.probe, std::chrono::seconds(60));
        if (startup && round == 0) {
          std::this_thread::sleep_for(std::chrono::seconds(4));
          program.probe = learn_probe(display, startup->window);
        }
        end_group(pid);
        settle();
        if (!startup) {
          std::fprintf(stderr, "%s: no window within 60 s\n", program.name.c_str());
          continue;
        }
        if (round == 0) {
          if (!program.probe) std::fprintf(stderr, "%s: no probe point found on its page\n", program.name.c_str());
          continue;
        }
        program.map_ms.push_back(startup->map_ms);
        if (startup->paint_ms) program.paint_ms.push_back(*startup->paint_ms);
        seen[index] = *startup;
      }
      for (Program& program : programs) {
        const std::size_t index = static_cast<std::size_t>(&program - programs.data());
        if (round == 0 || !program.drawn_like || !seen.count(index) || !seen.count(*program.drawn_like)) continue;
        const Startup& like = seen[*program.drawn_like];
        program.like_map_ratio.push_back(seen[index].map_ms / like.map_ms);
        if (seen[index].paint_ms && like.paint_ms)
          program.like_paint_ratio.push_back(*seen[index].paint_ms / *like.paint_ms);
      }
      if (round > 0 && seen.count(0)) {
        for (std::size_t index = 1; index < programs.size(); ++index) {
          if (!seen.count(index)) continue;
          programs[index].map_ratio.push_back(seen[index].map_ms / seen[0].map_ms);
          if (seen[index].paint_ms && seen[0].paint_ms)
            programs[index].paint_ratio.push_back(*seen[index].paint_ms / *seen[0].paint_ms);
        }
      }
    }
    std::printf("start-up over %d interleaved rounds (min / median / max):\n", rounds);
    std::printf("  %-28s %-34s %-34s\n", "", "exec -> window mapped", "exec -> page painted");
    for (const auto& program : programs)
      std::printf("  %-28s %-34s %-34s\n", program.name.c_str(), spread(program.map_ms, Unit::Ms).c_str(),
                  spread(program.paint_ms, Unit::Ms).c_str());
    std::printf("  ratio to the same round's bare program:\n");
    for (std::size_t index = 1; index < programs.size(); ++index)
      std::printf("  %-28s %-34s %-34s\n", programs[index].name.c_str(),
                  spread(programs[index].map_ratio, Unit::Ratio).c_str(),
                  spread(programs[index].paint_ratio, Unit::Ratio).c_str());
    std::printf("  ratio to the same round's bare program drawing the same way (the shells here: %s):\n",
                bare_like_shells == 0 ? "GL compositing" : "no GL compositing");
    for (const Program& program : programs)
      if (program.drawn_like)
        std::printf("  %-28s %-34s %-34s\n", program.name.c_str(), spread(program.like_map_ratio, Unit::Ratio).c_str(),
                    spread(program.like_paint_ratio, Unit::Ratio).c_str());
    std::fflush(stdout);
  }

  if (wanted("rest")) {
    // At rest: each program started, left 10 s after its window appeared (the real page asks for
    // an update a few times at start), then watched for the quiet period.
    std::printf("at rest over %d s after start-up (whole process tree; CPU time, context switches, PSS at the end):\n",
                quiet_seconds);
    for (std::size_t index = 0; index < programs.size(); ++index) {
      const Program& program = programs[index];
      drain(display);
      const pid_t pid = start(program);
      if (!follow_startup(display, pid, Clock::now(), std::nullopt, std::chrono::seconds(60))) {
        end_group(pid);
        std::fprintf(stderr, "%s: no window within 60 s\n", program.name.c_str());
        continue;
      }
      std::this_thread::sleep_for(std::chrono::seconds(10));
      const auto before = tree_usage(pid);
      std::this_thread::sleep_for(std::chrono::seconds(quiet_seconds));
      const auto after = tree_usage(pid);
      end_group(pid);
      settle();
      double cpu = 0;
      long switches = 0, pss = 0;
      std::string parts;
      for (const auto& [child, entry] : after) {
        const auto& [name, now] = entry;
        const auto earlier = before.find(child);
        const double child_cpu = now.cpu_ms - (earlier == before.end() ? 0.0 : earlier->second.second.cpu_ms);
        const long child_switches = switches_between(earlier == before.end() ? Usage{} : earlier->second.second, now);
        cpu += child_cpu;
        switches += child_switches;
        pss += now.pss_kib;
        char part[160];
        std::snprintf(part, sizeof part, "\n      %-18s %7.0f ms %7ld switches %8ld KiB", name.c_str(), child_cpu,
                      child_switches, now.pss_kib);
        parts += part;
      }
      std::printf("  %-28s %7.0f ms CPU %7ld switches %8ld KiB PSS%s\n", program.name.c_str(), cpu, switches, pss,
                  parts.c_str());
      std::fflush(stdout);
    }
  }

  if (wanted("round-trip")) {
    // Round trips, three rounds alternating between the bare program and the shell, the batches
    // of a program pooled.
    constexpr int kRounds = 3;
    std::printf("round trip, 10,000 sequential calls x %d rounds (per-call time of batches of 50):\n", kRounds);
    measuring = true;
    // The bare program, the shell's own `is_maximized`, and the same shell timing the granted
    // framework query `plugin:window|outer_size` (permission check and a built-in command set).
    const char* const names[] = {"bare GTK+WebKitGTK", "shell, is_maximized", "shell, plugin:window|outer_size"};
    constexpr std::size_t kTimed = std::size(names);
    std::vector<double> pooled[kTimed];
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t k = 0; k < kTimed; ++k) {
        granted_query = k == 2;
        const auto result =
            run_until_posted(programs[std::min<std::size_t>(k, 1)], {}, last_result, std::chrono::seconds(120));
        if (!result) {
          std::fprintf(stderr, "%s: no round-trip result\n", names[k]);
          continue;
        }
        for (double micros : (*result)["batchMicros"].get<std::vector<double>>()) pooled[k].push_back(micros);
      }
    }
    granted_query = false;
    const double bare_median = median(pooled[0]), bare_p99 = percentile(pooled[0], 0.99);
    for (std::size_t k = 0; k < kTimed; ++k) {
      const double med = median(pooled[k]), p99 = percentile(pooled[k], 0.99);
      std::printf("  %-31s median %7.1f us   p99 %7.1f us   x%.3f (median)   x%.3f (p99)\n", names[k], med, p99,
                  med / bare_median, p99 / bare_p99);
    }
    std::printf("  granted query against the shell's own command: x%.3f (median)   x%.3f (p99)\n",
                median(pooled[2]) / median(pooled[1]), percentile(pooled[2], 0.99) / percentile(pooled[1], 0.99));
    std::fflush(stdout);
  }

  if (wanted("large-asset") && std::filesystem::exists(BENCH_BIG_ASSET_SHELL_PATH)) {
    // Three programs, rotated start by start; the first start of each warms the caches and is
    // not counted. The bare program serves the plain bytes from memory, once as a
    // GMemoryInputStream (WebKit reads 8 KiB at a time) and once in pieces no larger than the
    // shell's own limit, so the shell's decoding shows on its own.
    constexpr int kAssetRuns = 7;
    const std::string bare_piece = "3840";
    struct BigProgram {
      std::string name;
      Program program;
      std::vector<std::string> arguments;
      std::vector<double> head, first, second;
    };
    std::vector<BigProgram> big = {
        {"bare, memory stream", {"", BENCH_BARE_PATH, {}, {}, {}, {}, {}}, {BENCH_BIG_ASSET_PAGE_DIR}, {}, {}, {}},
        {"bare, " + bare_piece + " B pieces",
         {"", BENCH_BARE_PATH, {}, {}, {}, {}, {}},
         {BENCH_BIG_ASSET_PAGE_DIR, bare_piece},
         {},
         {},
         {}},
        {"shell", {"", BENCH_BIG_ASSET_SHELL_PATH, {}, {}, {}, {}, {}}, {}, {}, {}, {}}};
    const std::size_t shell = big.size() - 1;
    std::vector<std::vector<double>> first_ratio(shell), second_ratio(shell);
    double bytes = 0;
    for (int run = 0; run <= kAssetRuns; ++run) {
      std::vector<std::optional<Json>> results(big.size());
      for (std::size_t k = 0; k < big.size(); ++k) {
        const std::size_t index = (k + static_cast<std::size_t>(run)) % big.size();
        results[index] =
            run_until_posted(big[index].program, big[index].arguments, asset_result, std::chrono::seconds(60));
        if (!results[index]) std::fprintf(stderr, "large asset, %s: no result\n", big[index].name.c_str());
      }
      if (run == 0) continue;
      for (std::size_t index = 0; index < big.size(); ++index) {
        if (!results[index]) continue;
        const Json& result = *results[index];
        big[index].head.push_back(result["first"]["headMs"].get<double>());
        big[index].first.push_back(result["first"]["ms"].get<double>());
        big[index].second.push_back(result["second"]["ms"].get<double>());
        bytes = result["first"]["bytes"].get<double>();
      }
      for (std::size_t index = 0; index < shell; ++index) {
        if (!results[index] || !results[shell]) continue;
        const Json &bare = *results[index], &ours = *results[shell];
        first_ratio[index].push_back(ours["first"]["ms"].get<double>() / bare["first"]["ms"].get<double>());
        second_ratio[index].push_back(ours["second"]["ms"].get<double>() / bare["second"]["ms"].get<double>());
      }
    }
    std::printf("large asset, %.0f bytes fetched whole by the page, %d starts each (min / median / max):\n", bytes,
                kAssetRuns);
    std::printf("  %-26s %-26s %-26s %-26s\n", "", "first: response", "first: whole body", "second: whole body");
    for (const BigProgram& program : big)
      std::printf("  %-26s %-26s %-26s %-26s\n", program.name.c_str(), spread(program.head, Unit::FineMs).c_str(),
                  spread(program.first, Unit::FineMs).c_str(), spread(program.second, Unit::FineMs).c_str());
    std::printf("  ratio of the shell to the same run's bare program:\n");
    for (std::size_t index = 0; index < shell; ++index)
      std::printf("  %-26s %-26s %-26s %-26s\n", big[index].name.c_str(), "",
                  spread(first_ratio[index], Unit::Ratio).c_str(), spread(second_ratio[index], Unit::Ratio).c_str());
    // The decoding the shell does and the bare program does not, timed on its own.
    if (FILE* decode = popen(BENCH_BIG_ASSET_DECODE_PATH, "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, decode)) std::printf("  %s", line);
      pclose(decode);
    }
    std::fflush(stdout);
  }

  server.stop();
  serving.join();
  XCloseDisplay(display);
  end_session();
  std::filesystem::remove_all(home);
  return 0;
}
