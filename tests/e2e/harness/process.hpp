#pragma once
// A child process for end-to-end tests: started without a shell in its own process group, its
// output kept in files, waited for with a time-out, and ended with its whole group.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/wait.hpp"

namespace e2e {

using Environment = std::map<std::string, std::string>;

// The test's own environment, without the variables that would reach a display or session
// the test does not own.
[[nodiscard]] Environment clean_environment();

class Process {
 public:
  // Starts `argv` with exactly `env`. Output goes to <output_dir>/<name>.out and .err.
  // Fails the calling test (and returns an empty process) when the start fails.
  static Process start(const std::vector<std::string>& argv, const Environment& env,
                       const std::filesystem::path& output_dir, const std::string& name);

  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // ends the process group if still running

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool running();
  // The exit code, or none when the time-out passed first. A process ended by a signal gives
  // 128 + the signal number.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // SIGKILL to the whole group, then reaps the process.
  void kill();

  [[nodiscard]] std::string stdout_text() const;
  [[nodiscard]] std::string stderr_text() const;

 private:
  void reap(int status);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path out_, err_;
};

// Sends SIGKILL to every descendant of `parent` whose command name (as in /proc/<pid>/comm,
// at most 15 characters) is `name`; returns how many were found.
int kill_children_named(pid_t parent, const std::string& name);

// The first line a child writes to the pipe `fd` (an X server's display number, a bus's
// address), without its newline; none when nothing complete arrives within the time-out.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

// Every kind of test waits the same way; the end-to-end tests call it by their own namespace.
using test_support::wait_until;

}  // namespace e2e
