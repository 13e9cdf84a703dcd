/*
 * Helpers for the engine supervisor tests: copying the stub executable into place, setting
 * environment variables for a scope and then restoring them, inspecting this process's children,
 * threads and descriptors through /proc, and reading the launch record a stub writes. UrlCall
 * makes one wait_for_engine_url request and lets the test block on its answer. Launch records are
 * plain key=value lines in which the keys fd and env repeat to build lists. UrlCall's callback and
 * the test thread share one heap slot guarded by a mutex, so the answer can arrive on any thread
 * at any time.
 */
#include "engine_test_support.hpp"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/engine_commands.hpp"
#include "engine/engine_state.hpp"

namespace engine_test {

// The path comes from a macro defined outside this file.
std::filesystem::path stub_path() { return QUILVA_ENGINE_STUB_PATH; }

void place_stub(const std::filesystem::path& folder, std::string_view relative) {
  const auto target = folder / relative;
  std::filesystem::create_directories(target.parent_path());
  // overwrite_existing lets a test place the stub twice at the same path.
  std::filesystem::copy_file(stub_path(), target, std::filesystem::copy_options::overwrite_existing);
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<std::string, std::string>> variables)
    : ScopedEnv(std::vector<std::pair<std::string, std::string>>(variables)) {}

ScopedEnv::ScopedEnv(const std::vector<std::pair<std::string, std::string>>& variables) {
  for (const auto& [name, value] : variables) {
    const char* old = ::getenv(name.c_str());
    // Records unset and set as distinct cases, so the destructor can unset a variable that was
    // absent.
    previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto& [name, value] : previous_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

namespace {

// Names that start with a digit: process or thread ids under /proc, descriptor numbers under fd.
// Gives an empty list if the folder cannot be opened.
std::vector<std::string> numeric_entries(const char* folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<ChildInfo> children_of_this_process() {
  std::vector<ChildInfo> children;
  const pid_t self = ::getpid();
  for (const auto& name : numeric_entries("/proc")) {
    const std::string stat = read_whole("/proc/" + name + "/stat");
    // The command name in parentheses may contain spaces or ')', so the last ')' marks its end;
    // the state and then the parent pid follow. For example, "12 (a b) S 7 ..." gives state 'S'
    // and parent 7.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    // Skips entries that were too short or that vanished and read as empty.
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = '?';
    long parent = 0;
    rest >> state >> parent;
    if (parent != self) continue;
    children.push_back({static_cast<pid_t>(std::stol(name)), state, stat.substr(open + 1, close - open - 1)});
  }
  return children;
}

std::size_t zombie_children() {
  std::size_t count = 0;
  for (const auto& child : children_of_this_process()) count += child.state == 'Z' ? 1 : 0;
  return count;
}

std::size_t live_children() {
  std::size_t count = 0;
  for (const auto& child : children_of_this_process()) count += child.state != 'Z' ? 1 : 0;
  return count;
}

// Thread names are compared after dropping the trailing newline of the comm file.
std::size_t threads_named(std::string_view name) {
  std::size_t count = 0;
  for (const auto& task : numeric_entries("/proc/self/task")) {
    std::string comm = read_whole("/proc/self/task/" + task + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) ++count;
  }
  return count;
}

std::size_t thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  return 0;
}

std::size_t open_descriptor_count() {
  // One of the entries is the folder's own descriptor while it is read.
  return numeric_entries("/proc/self/fd").size() - 1;
}

// Signal 0 only checks existence; an error other than ESRCH still means the process exists, and a
// zombie also counts.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::optional<std::string> LaunchRecord::variable(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& entry : environment)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      found = entry.substr(name.size() + 1);
  return found;
}

std::optional<LaunchRecord> read_launch_record(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  LaunchRecord record;
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so env values keep any '=' of their own; lines without '=' are
    // skipped.
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "pid") record.pid = static_cast<pid_t>(std::stol(value));
    if (key == "argc") record.argc = std::stoi(value);
    if (key == "cwd") record.cwd = value;
    if (key == "fd") record.descriptors.push_back(std::stoi(value));
    if (key == "env") record.environment.push_back(value);
  }
  return record;
}

std::optional<LaunchRecord> wait_for_launch_record(const std::filesystem::path& file,
                                                   std::chrono::milliseconds timeout) {
  if (!test_support::wait_until([&] { return std::filesystem::exists(file); }, timeout)) return std::nullopt;
  return read_launch_record(file);
}

std::optional<pid_t> recorded_engine_pid(quilva::EngineState& state) {
  // Reads the engine record under the state's lock.
  return state.child.with_locked([](const std::optional<quilva::EngineProcess>& child) -> std::optional<pid_t> {
    if (!child) return std::nullopt;
    return static_cast<pid_t>(child->process.pid());
  });
}

// Shared through a shared_ptr, so the callback can still write here after the UrlCall is gone;
// caller is the thread that built the call.
struct UrlCall::Slot {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::optional<fw::Result<std::string>> answer;
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id answered_on;
  std::chrono::steady_clock::time_point answered_at;
};

UrlCall::UrlCall(const fw::AppHandle& app, quilva::EngineState& state) : slot_(std::make_shared<Slot>()) {
  // The callback may run inside this call when the answer is already known, or later on another
  // thread; answered_on tells which.
  quilva::wait_for_engine_url(app, state, [slot = slot_](fw::Result<std::string> answer) {
    {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(answer);
      slot->answered_on = std::this_thread::get_id();
      slot->answered_at = std::chrono::steady_clock::now();
    }
    // Notified after the lock is released, so woken waiters do not block on it at once.
    slot->changed.notify_all();
  });
}

std::optional<fw::Result<std::string>> UrlCall::answer(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(slot_->mutex);
  // Gives a copy of the answer, or nullopt if none came within timeout.
  slot_->changed.wait_for(lock, timeout, [&] { return slot_->answer.has_value(); });
  return slot_->answer;
}

bool UrlCall::answered_on_calling_thread() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->answered_on == slot_->caller;
}

std::chrono::steady_clock::time_point UrlCall::answered_at() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->answered_at;
}

}  // namespace engine_test
