// Launching the program again while it runs: the later process hands over and ends with exit
// code 0 at once, without a window or an engine of its own, and the running one brings its
// window back. Both processes share the test's display and runtime folder, which is what makes
// them one application in one session.
#include <signal.h>

#include <set>

#include "harness/desktop_test.hpp"
#include "harness/engine_processes.hpp"

// After the test headers: Xlib defines macros (None, Status, Bool) that they must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using e2e::Json;

constexpr const char* kShellTitle = "QUILVA — Asistente Legal Forense";

// Where `ready` places the window on the 1920 x 1080 screen: centred, at its own size.
constexpr int kCentredX = 280, kCentredY = 110;
constexpr unsigned kWidth = 1360, kHeight = 860;

// What a user might pass: options, a file, a link, and bytes that are no text in any encoding.
const std::vector<std::string> kLaterArguments{"--abrir", "/home/usuario/Expedientes/escrito final.pdf",
                                               "https://www.quilva.com.ar/ingresar", "\xff\xfe-no-utf8"};

// Live engine processes in any of the process groups `groups`. Every program the harness
// starts leads a group of its own, and an engine stays in its shell's group even after that
// shell is gone.
std::vector<pid_t> engines_in(const std::set<pid_t>& groups) {
  std::vector<pid_t> found;
  for (const auto& engine : e2e::engine_processes())
    if (!engine.ended && groups.contains(engine.group)) found.push_back(engine.pid);
  return found;
}

// Every window a user could see mapped as a child of the root window (a top-level window, or
// the frame the window manager puts around one) from the moment it is made on. Windows that
// bypass the window manager are left out: the later launch opens the display before it hands
// over, and GTK maps a 1x1 helper window off screen there.
class MapWatch {
 public:
  explicit MapWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  ~MapWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  [[nodiscard]] bool watching() const { return display_ != nullptr; }

  // The windows mapped since the last call, in order.
  std::vector<unsigned long> mapped() {
    std::vector<unsigned long> windows;
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) windows.push_back(event.xmap.window);
    }
    return windows;
  }

  // The child of the root window that holds `window`: its frame, or the window itself.
  [[nodiscard]] unsigned long top_level_of(unsigned long window) const {
    Window current = window;
    for (;;) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display_, current, &root, &parent, &children, &count) == 0) return window;
      if (children != nullptr) XFree(children);
      if (parent == root) return current;
      current = parent;
    }
  }

  // Asks the window manager to minimise `window`, as the title bar's button does.
  void iconify(unsigned long window) const {
    XIconifyWindow(display_, window, DefaultScreen(display_));
    XFlush(display_);
  }

 private:
  Display* display_;
};

std::string describe(const std::optional<e2e::WindowInfo>& info) {
  if (!info) return "no window";
  return std::to_string(info->width) + "x" + std::to_string(info->height) + "+" + std::to_string(info->x) + "+" +
         std::to_string(info->y) + (info->viewable ? " shown" : " hidden");
}

class SecondLaunch : public e2e::DesktopTest {
 protected:
  // The program started again in the test's session, with `args`. Ended with its group when the
  // returned process goes, should it still run.
  e2e::Process launch_again(const std::filesystem::path& program, const std::string& name) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), kLaterArguments.begin(), kLaterArguments.end());
    return e2e::Process::start(argv, app_environment(), artifacts(), name);
  }

  bool viewable(unsigned long window) const {
    const auto info = x().info(window);
    return info && info->viewable;
  }
};

TEST_F(SecondLaunch, ALaterLaunchEndsWithZeroAndRestoresTheMinimisedWindowWithoutAWindowOrEngineOfItsOwn) {
  auto& first = launch(QUILVA_SHELL_PATH);
  auto window = wait_for_window(kShellTitle, 60s);
  ASSERT_TRUE(window.has_value()) << "the program made no window";
  ASSERT_TRUE(e2e::wait_until([&] { return viewable(window->id); }, 30s)) << "the page never sent ready";
  ASSERT_TRUE(e2e::wait_until([&] { return engines_in({first.pid()}).size() == 1; }, 30s))
      << engines_in({first.pid()}).size() << " engines";
  const pid_t engine = engines_in({first.pid()}).front();

  MapWatch watch(display());
  ASSERT_TRUE(watch.watching());
  watch.iconify(window->id);
  ASSERT_TRUE(e2e::wait_until([&] { return !viewable(window->id); }, 10s)) << "the window manager did not minimise";
  const unsigned long frame = watch.top_level_of(window->id);
  (void)watch.mapped();  // what minimising brought

  e2e::Process later = launch_again(QUILVA_SHELL_PATH, "quilva-shell-later");
  const std::optional<int> code = later.wait(20s);
  ASSERT_TRUE(code.has_value()) << "the later launch is still running";
  EXPECT_EQ(*code, 0) << later.stderr_text();
  // An engine the later process had started would still be in its group.
  EXPECT_TRUE(engines_in({later.pid()}).empty()) << "the later launch started an engine";

  EXPECT_TRUE(e2e::wait_until([&] { return viewable(window->id); }, 10s))
      << "the window stayed minimised: " << describe(x().info(window->id));
  for (unsigned long mapped : watch.mapped())
    EXPECT_TRUE(mapped == frame || mapped == window->id) << "another window was mapped: " << mapped;

  // The first instance goes on with its one engine, untouched.
  EXPECT_TRUE(first.running());
  EXPECT_EQ(engines_in({first.pid(), later.pid()}), std::vector<pid_t>{engine});
}

TEST_F(SecondLaunch, ALaterLaunchShowsAWindowStillHiddenBeforeReadyAndReadyStillPlacesIt) {
  auto& first = launch(WAITING_SHELL_PATH);
  auto loaded = reports().wait_for_type("loaded", 60s);
  ASSERT_TRUE(loaded.has_value()) << "the page did not load";
  auto window = wait_for_window(kShellTitle);
  ASSERT_TRUE(window.has_value());
  // One answered command: by now a window shown at creation would be mapped.
  ASSERT_EQ((*reports().invoke("is_maximized"))["ok"], true);
  ASSERT_FALSE(viewable(window->id)) << "the window was shown before ready";

  e2e::Process later = launch_again(WAITING_SHELL_PATH, "waiting-shell-later");
  const std::optional<int> code = later.wait(20s);
  ASSERT_TRUE(code.has_value()) << "the later launch is still running";
  EXPECT_EQ(*code, 0) << later.stderr_text();
  EXPECT_TRUE(e2e::wait_until([&] { return viewable(window->id); }, 10s))
      << "the hidden window was not shown: " << describe(x().info(window->id));

  const auto ready = reports().invoke("ready");
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ((*ready)["ok"], true) << ready->dump();
  EXPECT_TRUE(e2e::wait_until(
      [&] {
        const auto info = x().info(window->id);
        return info && info->viewable && info->x == kCentredX && info->y == kCentredY && info->width == kWidth &&
               info->height == kHeight;
      },
      10s))
      << "ready did not place the window: " << describe(x().info(window->id));
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(engines_in({later.pid()}).empty()) << "the later launch started an engine";
}

TEST_F(SecondLaunch, LaterLaunchesEndWhileTheFirstIsStoppedAndLeaveItRunning) {
  auto& first = launch(QUILVA_SHELL_PATH);
  auto window = wait_for_window(kShellTitle, 60s);
  ASSERT_TRUE(window.has_value()) << "the program made no window";
  ASSERT_TRUE(e2e::wait_until([&] { return viewable(window->id); }, 30s)) << "the page never sent ready";

  // Stopped, as a debugger or a frozen session would leave it: it takes no connection and
  // answers nothing. More launches than its socket's queue holds.
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  std::vector<e2e::Process> later;
  for (int i = 0; i < 12; ++i) later.push_back(launch_again(QUILVA_SHELL_PATH, "later-" + std::to_string(i)));
  for (std::size_t i = 0; i < later.size(); ++i) {
    const std::optional<int> code = later[i].wait(60s);
    EXPECT_TRUE(code.has_value()) << "later launch " << i << " hangs on the stopped first instance";
    if (code) {
      EXPECT_EQ(*code, 0) << later[i].stderr_text();
    }
  }
  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);

  // Going on, the first instance still takes a new launch.
  e2e::Process again = launch_again(QUILVA_SHELL_PATH, "quilva-shell-again");
  EXPECT_EQ(again.wait(60s), 0) << again.stderr_text();
  EXPECT_TRUE(first.running());
}

}  // namespace
