// Whole-process timings of the shell against a bare GTK + WebKitGTK program, in one run:
//
//   start-up    exec -> the window is mapped: the bare program maps it on the page's first
//               bridge message, the shell on the page's `ready` (bench shell: a one-script
//               page that sends `ready` at once; quilva-shell: the real page, for reference)
//   round trip  10,000 sequential calls from the page: the shell's `is_maximized` through the
//               whole bridge and dispatcher, against a reply handler that answers at once
//   memory      resident memory of the shell at rest, alone and with its web processes
//
// Usage: bench_startup [runs]   (default 15; runs alternate between the programs)
// Needs Xvfb. Runs in a private network namespace when it can, for the fixed report port.
// httplib first: the X11 headers define macros (Success, None, ...) that break it.
#include <httplib.h>
// clang-format off
#include <X11/Xlib.h>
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
#include <cmath>
#include <chrono>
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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
constexpr int kDriverPort = 47012;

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

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int keep_fd = -1) {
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
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  (void)keep_fd;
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
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Let the killed group's helpers go before the next start is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::map<std::string, std::string> base_environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view t(*e);
    auto eq = t.find('=');
    if (eq != std::string_view::npos) env.emplace(std::string(t.substr(0, eq)), std::string(t.substr(eq + 1)));
  }
  return env;
}

// Waits for the next top-level window to be mapped; the time it happened, or none.
std::optional<Clock::time_point> wait_for_map(Display* display, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) return Clock::now();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(left));
  }
}

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::vector<pid_t> descendants(pid_t root) {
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
  std::vector<pid_t> found;
  for (const auto& [pid, ppid] : parent) {
    for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0)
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

struct Results {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Json> last;
};

struct Program {
  std::string name;
  std::string path;
  std::vector<double> startup_ms;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  private_network();

  // A private X server without a window manager: a mapped top-level window is then a child of
  // the root, and its MapNotify reaches us directly.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  auto env = base_environment();
  pid_t xvfb = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                     env);
  close(fds[1]);
  char number[16] = {};
  if (read(fds[0], number, sizeof number - 1) <= 0) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  close(fds[0]);
  const std::string display_name = std::string(":") + std::to_string(std::atoi(number));
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return 1;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  Results results;
  httplib::Server server;
  server.Post("/result", [&](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    {
      std::lock_guard lock(results.mutex);
      results.last = Json::parse(request.body, nullptr, false);
    }
    results.arrived.notify_all();
  });
  if (!server.bind_to_port("127.0.0.1", kDriverPort)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", kDriverPort);
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });

  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("bench-startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  env["DISPLAY"] = display_name;
  env["HOME"] = home.string();
  env["XDG_CONFIG_HOME"] = (home / "config").string();
  env["XDG_DATA_HOME"] = (home / "data").string();
  env["XDG_CACHE_HOME"] = (home / "cache").string();
  env["NO_AT_BRIDGE"] = "1";
  env.erase("WAYLAND_DISPLAY");
  env.erase("DBUS_SESSION_BUS_ADDRESS");

  std::vector<Program> programs = {{"bare GTK+WebKitGTK", BENCH_BARE_PATH, {}},
                                   {"shell, one-script page", BENCH_SHELL_PATH, {}},
                                   {"quilva-shell, real page", BENCH_REAL_SHELL_PATH, {}}};
  int run_dir = 0;
  auto start = [&](const Program& program) {
    auto run_env = env;
    // A fresh runtime folder per start, so no single-instance lock of an earlier run remains.
    const auto runtime = home / ("run" + std::to_string(++run_dir));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    run_env["XDG_RUNTIME_DIR"] = runtime.string();
    return spawn({program.path}, run_env);
  };

  // Start-up; the first round of each program only warms the caches.
  for (int run = 0; run <= runs; ++run) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& program = programs[(k + static_cast<std::size_t>(run)) % programs.size()];
      const auto t0 = Clock::now();
      const pid_t pid = start(program);
      auto mapped = wait_for_map(display, std::chrono::seconds(30));
      end_group(pid);
      if (!mapped) {
        std::fprintf(stderr, "%s: no window within 30 s\n", program.name.c_str());
        continue;
      }
      if (run > 0) program.startup_ms.push_back(std::chrono::duration<double, std::milli>(*mapped - t0).count());
    }
  }
  std::printf("start-up, exec -> window mapped (%d runs each; median, ratio to bare, fastest, slowest):\n", runs);
  const double bare_ms = median(programs[0].startup_ms);
  for (const auto& program : programs) {
    const double ms = median(program.startup_ms);
    const auto [fastest, slowest] = std::minmax_element(program.startup_ms.begin(), program.startup_ms.end());
    std::printf("  %-26s %8.1f ms   x%.3f   %8.1f ms %8.1f ms\n", program.name.c_str(), ms, ms / bare_ms,
                program.startup_ms.empty() ? 0.0 : *fastest, program.startup_ms.empty() ? 0.0 : *slowest);
  }

  // Round trips, three rounds alternating between the two programs, the batches of a program
  // pooled; memory at rest once the page of the first round is idle.
  constexpr int kRounds = 3;
  std::printf("round trip, 10,000 sequential calls x %d rounds (per-call time of batches of 50):\n", kRounds);
  std::vector<double> pooled[2];
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t k = 0; k < 2; ++k) {
      {
        std::lock_guard lock(results.mutex);
        results.last.reset();
      }
      const pid_t pid = start(programs[k]);
      std::unique_lock lock(results.mutex);
      const bool got =
          results.arrived.wait_for(lock, std::chrono::seconds(120), [&] { return results.last.has_value(); });
      std::optional<Json> result = results.last;
      lock.unlock();
      if (got && round == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long own = rss_kib(pid);
        long web = 0;
        for (pid_t child : descendants(pid))
          if (process_name(child).starts_with("WebKit")) web += rss_kib(child);
        std::printf("memory at rest (%s): %ld KiB resident, %ld KiB with its WebKit processes\n",
                    programs[k].name.c_str(), own, own + web);
      }
      end_group(pid);
      if (!got || !result->is_object()) {
        std::fprintf(stderr, "%s: no round-trip result\n", programs[k].name.c_str());
        continue;
      }
      for (double micros : (*result)["batchMicros"].get<std::vector<double>>()) pooled[k].push_back(micros);
    }
  }
  const double bare_median = median(pooled[0]), bare_p99 = percentile(pooled[0], 0.99);
  for (std::size_t k = 0; k < 2; ++k) {
    const double med = median(pooled[k]), p99 = percentile(pooled[k], 0.99);
    std::printf("  %-26s median %7.1f us   p99 %7.1f us   x%.3f (median)   x%.3f (p99)\n", programs[k].name.c_str(), med,
                p99, med / bare_median, p99 / bare_p99);
  }

  // Memory of the real shell at rest, once its page has settled.
  {
    const pid_t pid = start(programs[2]);
    if (wait_for_map(display, std::chrono::seconds(30))) {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const long own = rss_kib(pid);
      long web = 0;
      for (pid_t child : descendants(pid))
        if (process_name(child).starts_with("WebKit")) web += rss_kib(child);
      std::printf("memory at rest (quilva-shell, real page): %ld KiB resident, %ld KiB with its WebKit processes\n", own,
                  own + web);
    }
    end_group(pid);
  }

  server.stop();
  serving.join();
  XCloseDisplay(display);
  kill(xvfb, SIGKILL);
  waitpid(xvfb, nullptr, 0);
  std::filesystem::remove_all(home);
  return 0;
}
