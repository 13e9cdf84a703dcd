#pragma once
// Helpers for tests that run the engine supervisor against real stand-in engine processes:
// a resource folder holding the stand-in, environment settings for it, and looks at this
// process's children, threads and descriptors.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/result.hpp"
#include "test_support/temporary_folder.hpp"
#include "test_support/wait.hpp"

namespace quilva {
struct EngineState;
}

namespace engine_test {

// The built engine stand-in.
[[nodiscard]] std::filesystem::path stub_path();
// Copies the stand-in to `folder`/`relative`, creating the folders on the way.
void place_stub(const std::filesystem::path& folder, std::string_view relative = "engine/QUILVA/QUILVA.exe");

// Sets variables in this process's environment (which launched engines inherit) and puts the
// previous values back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<std::string, std::string>> variables);
  explicit ScopedEnv(const std::vector<std::pair<std::string, std::string>>& variables);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

struct ChildInfo {
  pid_t pid = 0;
  char state = '?';  // as in /proc/<pid>/stat: 'Z' for a zombie
  std::string command;
};
// The processes whose parent is this process.
[[nodiscard]] std::vector<ChildInfo> children_of_this_process();
[[nodiscard]] std::size_t zombie_children();
[[nodiscard]] std::size_t live_children();
// Threads of this process with this name.
[[nodiscard]] std::size_t threads_named(std::string_view name);
// All threads of this process, as the kernel counts them (/proc/self/status).
[[nodiscard]] std::size_t thread_count();
[[nodiscard]] std::size_t open_descriptor_count();
// Whether a process with this id exists (a zombie counts).
[[nodiscard]] bool process_exists(pid_t pid);

// What the stand-in wrote about its launch (QUILVA_STUB_RECORD_ENV).
struct LaunchRecord {
  pid_t pid = 0;
  int argc = -1;
  std::string cwd;
  std::vector<int> descriptors;
  std::vector<std::string> environment;  // "NAME=value", in the order received
  [[nodiscard]] std::optional<std::string> variable(std::string_view name) const;
};
[[nodiscard]] std::optional<LaunchRecord> read_launch_record(const std::filesystem::path& file);
// Waits for the stand-in to write its record.
[[nodiscard]] std::optional<LaunchRecord> wait_for_launch_record(const std::filesystem::path& file,
                                                                 std::chrono::milliseconds timeout);

// The id of the engine process recorded in `state`, if any.
[[nodiscard]] std::optional<pid_t> recorded_engine_pid(quilva::EngineState& state);

// One call of wait_for_engine_url, made as the dispatcher makes it, and its answer.
class UrlCall {
 public:
  UrlCall(const fw::AppHandle& app, quilva::EngineState& state);
  // The answer, waiting up to `timeout` for it; none when it has not come.
  [[nodiscard]] std::optional<fw::Result<std::string>> answer(std::chrono::milliseconds timeout) const;
  // Whether the answer came from the thread that made the call (look after answer()).
  [[nodiscard]] bool answered_on_calling_thread() const;
  [[nodiscard]] std::chrono::steady_clock::time_point answered_at() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

}  // namespace engine_test
