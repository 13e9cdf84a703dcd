/*
 * Runs and ends child processes for the harness. start builds envp and argv from owned strings,
 * sends stdin to /dev/null and stdout and stderr to files, and spawns the child as leader of a new
 * process group with an empty signal mask. A pidfd lets wait block until exit instead of sleeping.
 * running, wait and kill share reap, which records the exit code once and closes the pidfd. The
 * helpers kill named descendants through /proc, read one line from a pipe with a deadline, and
 * strip display and session variables from the inherited environment.
 */
#include "harness/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

extern char** environ;

namespace e2e {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The syscall returns -1 on failure, and wait then falls back to sleeping between checks.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

int kill_children_named(pid_t parent, const std::string& name) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string file = entry.path().filename().string();
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    // Only the first line is read. After the closing ')' come a space, the state letter and a
    // space, so the parent pid starts at close + 4; the check below keeps that offset inside the
    // string.
    std::getline(std::ifstream(entry.path() / "stat"), stat);
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos || close + 4 > stat.size()) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(file));
    names[pid] = stat.substr(open + 1, close - open - 1);
    parents[pid] = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
  }
  int killed = 0;
  // Walks each named process's ancestry through the parents map until it meets parent, pid 1, or
  // an id not in the map (which yields 0). With parent 100 and chain 300→200→100, pid 300 matches
  // on the second step.
  for (const auto& [pid, comm] : names) {
    if (comm != name) continue;
    for (pid_t up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0)
      if (up == parent) {
        ::kill(pid, SIGKILL);
        ++killed;
        break;
      }
  }
  return killed;
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reads in chunks until a newline arrives; any bytes after the first newline are dropped.
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{fd, POLLIN, 0};
    // On a poll time-out or interruption, the loop goes back and recomputes the time left, and
    // returns nullopt once the deadline has passed.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // End of file or a read error before any newline means the writer closed without a complete
    // line.
    if (got <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

Environment clean_environment() {
  Environment env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  // Dropping these keeps a launched program from reaching the caller's own display, compositor,
  // session bus or session manager; the fixture supplies its own values.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                           "SESSION_MANAGER", "GDK_BACKEND"})
    env.erase(name);
  return env;
}

Process Process::start(const std::vector<std::string>& argv, const Environment& env,
                       const std::filesystem::path& output_dir, const std::string& name) {
  Process process;
  std::filesystem::create_directories(output_dir);
  process.out_ = output_dir / (name + ".out");
  process.err_ = output_dir / (name + ".err");

  std::vector<std::string> env_text;
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  // These char* arrays point into env_text and argv_copy, which must stay alive until posix_spawn
  // returns; both are locals of this function.
  std::vector<char*> envp, args;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& arg : argv_copy) args.push_back(arg.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, process.out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, process.err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of 0 makes the child the leader of a new group whose id is its pid, which kill
  // relies on when it signals -pid_. The empty mask keeps signals blocked in the caller from
  // staying blocked in the child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t pid = -1;
  // posix_spawn takes args[0] as a path with no PATH search, and returns an errno value instead of
  // setting errno.
  const int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
    return process;
  }
  process.pid_ = pid;
  process.pidfd_ = open_pidfd(pid);
  return process;
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

// The target's own process is killed before the other's is taken over, so assigning over a Process
// leaves no child running behind it.
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    kill();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

Process::~Process() { kill(); }

void Process::reap(int status) {
  // A child ended by SIGKILL (signal 9) records 137; a plain exit(3) records 3.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

bool Process::running() {
  if (pid_ < 0 || exit_code_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reap(status);
    return false;
  }
  return true;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return std::nullopt;
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each round first checks without blocking, then blocks on the pidfd (readable once the child
  // exits) for at most the time left; without a pidfd it checks every 20 ms.
  for (;;) {
    if (!running()) return exit_code_;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd_ >= 0) {
      pollfd entry{pidfd_, POLLIN, 0};
      poll(&entry, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

void Process::kill() {
  if (pid_ < 0) return;
  // The group holds what the process started (web content processes, helpers).
  ::kill(-pid_, SIGKILL);
  // The blocking waitpid reaps the child after SIGKILL; it is skipped when running or wait has
  // already reaped it.
  if (!exit_code_) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) reap(status);
  }
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

std::string Process::stdout_text() const { return read_file(out_); }
std::string Process::stderr_text() const { return read_file(err_); }

}  // namespace e2e
