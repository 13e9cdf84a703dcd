#pragma once
// Launching programs: the supervised child process, and the fire-and-forget launch of a
// helper found on PATH. No shell is ever involved; arguments and environment are handed over
// as they are.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/process_id.hpp"
#include "os/result.hpp"
#include "os/unique_fd.hpp"
#include "os/wake_bell.hpp"

namespace os {

// A variable added to the inherited environment; it replaces an inherited one of that name.
struct EnvVar {
  std::string name;
  std::string value;
};

// What a look at a child without waiting found.
enum class ExitQuery { Running, Ended, Error };

// A process this program launched. The record owns the process id (and, where the kernel
// offers one, a pidfd, so a signal can never reach a recycled id) until the process has been
// waited for. Discarding a record never ends its process: a process not yet waited for is
// handed to a background thread that waits for it, so no zombie is left behind.
//
// Thread: one user at a time (the engine keeps its record under a lock); the record may move
// between threads.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] ProcessId pid() const noexcept { return pid_; }

  // Sends SIGKILL. Fails once the process has been waited for (its id may belong to another
  // process by then).
  [[nodiscard]] Status kill();
  // Waits, without a time limit, until the process has ended. Succeeds at once when it was
  // waited for already.
  [[nodiscard]] Status wait();
  // Looks, without waiting, whether the process has ended; an ended process is waited for
  // here.
  [[nodiscard]] ExitQuery try_wait();
  // A handle on this process's end, for a thread that sleeps until it comes (WakeBell::wait);
  // empty once the process has been waited for, or where the system has no such handle.
  [[nodiscard]] ProcessEnd end_handle() const;

 private:
  friend Result<ChildProcess> spawn(const std::filesystem::path& program, std::span<const EnvVar> added_env);
  ChildProcess(ProcessId pid, UniqueFd pidfd) noexcept : pid_(pid), pidfd_(std::move(pidfd)) {}
  void hand_to_reaper() noexcept;

  ProcessId pid_ = -1;
  UniqueFd pidfd_;
  bool waited_ = false;
};

// Starts `program` (a path; no PATH search) with no arguments beyond its own name, in this
// process's working directory, with its standard streams and its environment plus
// `added_env` (in that order). No other descriptor of ours reaches the child.
// Errors: "program not found" when nothing is at `program`, else the system's text.
[[nodiscard]] Result<ChildProcess> spawn(const std::filesystem::path& program, std::span<const EnvVar> added_env);

// Starts `program`, looked up on PATH, with `args`, in a session of its own, and does not wait
// for it; a background thread reaps it when it ends. Errors as for `spawn`.
[[nodiscard]] Status launch_detached(const std::string& program, std::span<const std::string> args);

// The same, but `program` (a bare file name) is looked up in `folders`, in their order, instead
// of on PATH: the first folder holding an executable file of that name wins. Folders that are
// not absolute are passed over, so the working directory is never searched. Nothing found (or a
// name holding a '/') gives "program not found".
[[nodiscard]] Status launch_detached(const std::string& program, std::span<const std::string> args,
                                     std::span<const std::filesystem::path> folders);

// This process's id.
[[nodiscard]] ProcessId current_process_id() noexcept;

// This process's command line as it was started: the program's name, then its arguments.
[[nodiscard]] std::vector<std::string> own_arguments();

// Starts this program's executable (executable_path()) again in place of this process, with
// own_arguments(). Returns, with the system's text, only when that fails.
[[nodiscard]] std::string restart_in_place();

// The error of a launch whose argument (or environment entry) holds a NUL byte: the program
// would receive the text cut short there, so it is not started.
inline constexpr std::string_view kNulInArgument = "an argument holds a NUL byte";

// Texts as a started program receives them (its arguments, its environment): C strings, each
// the whole text given.
//
// Thread: one user at a time.
class CStringArray {
 public:
  // Fails with kNulInArgument when a text holds a NUL byte.
  [[nodiscard]] static Result<CStringArray> create(std::vector<std::string> texts);

  CStringArray(CStringArray&&) noexcept = default;
  CStringArray& operator=(CStringArray&&) noexcept = default;
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;

  // The texts' C strings followed by a null pointer; valid while this object lives.
  [[nodiscard]] char* const* get() const noexcept { return pointers_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return texts_.size(); }

 private:
  CStringArray() = default;
  std::vector<std::string> texts_;  // moving the vector keeps each text where the pointers say
  std::vector<char*> pointers_;
};

// The environment a child gets: `inherited` ("NAME=value" entries) without the names in
// `added`, followed by `added` in its order.
[[nodiscard]] std::vector<std::string> child_environment(char* const* inherited, std::span<const EnvVar> added);

}  // namespace os
