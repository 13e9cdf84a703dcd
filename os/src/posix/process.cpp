#include "os/process.hpp"

#include "os/detached_thread.hpp"
#include "os/executable_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The pidfd calls go through syscall(): glibc 2.36's <sys/pidfd.h> declares them without C
// linkage, so C++ cannot link against them. Can go once the oldest glibc we build on is 2.37.
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
#define QUILVA_HAVE_PIDFD 1
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

extern char** environ;

namespace os {
namespace {

constexpr const char* kProgramNotFound = "program not found";

static_assert(std::is_signed_v<pid_t> && sizeof(pid_t) <= sizeof(ProcessId), "a pid_t fits in a ProcessId");

// A record only ever holds an id the system gave us (or -1), so it converts back unchanged.
pid_t native(ProcessId id) { return static_cast<pid_t>(id); }

std::string launch_error_text(int error_number) {
  return error_number == ENOENT ? std::string(kProgramNotFound) : os_error_text(error_number);
}

UniqueFd open_pidfd(pid_t pid) {
#ifdef QUILVA_HAVE_PIDFD
  // Older kernels answer ENOSYS; the record then works with the bare id, which is still safe
  // because nobody else waits for our children.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

// Waits for `pid` (through `pidfd` when there is one). `options` is WEXITED, possibly with
// WNOHANG. Returns 1 when the process was waited for, 0 when it still runs (WNOHANG), or -1
// with errno set.
int wait_child(pid_t pid, int pidfd, int options) {
  for (;;) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int rc = -1;
#ifdef QUILVA_HAVE_PIDFD
    if (pidfd >= 0) {
      rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, options);
      // Kernels between pidfd_open (5.3) and waitid on a pidfd (5.4) reject the id type.
      if (rc != 0 && errno == EINVAL) rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
    } else {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
    }
#else
    (void)pidfd;
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
#endif
    if (rc == 0) return info.si_pid == 0 ? 0 : 1;
    if (errno != EINTR) return -1;
  }
}

// Collects a child nobody waits for any more, on a thread of its own, so that it does not
// stay a zombie once it ends.
void reap_in_background(pid_t pid, UniqueFd pidfd) noexcept {
  // No thread to be had: the process stays a zombie until we exit. Nothing better is safe.
  (void)os::start_detached_thread([pid, fd = std::move(pidfd)] { (void)wait_child(pid, fd.get(), WEXITED); });
}

// Owns the attributes and file actions of one posix_spawn call.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }

  // Settings every child gets: an empty signal mask (a thread of ours may block signals),
  // SIGPIPE back to its default (a library of ours may ignore it), and no descriptor beyond
  // the standard streams, even one that some library opened without close-on-exec.
  int prepare(bool own_session) {
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_session) flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
    if (int rc = ::posix_spawnattr_setflags(&attr_, flags); rc != 0) return rc;
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &empty); rc != 0) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults); rc != 0) return rc;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1); rc != 0) return rc;
#endif
    return 0;
  }

  [[nodiscard]] const posix_spawnattr_t* attr() const { return &attr_; }
  [[nodiscard]] const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Starts `program` (looked up on PATH when `search_path`, else a path) in a session of its
// own, and leaves it to the reaper.
Status start_detached(const std::string& program, std::span<const std::string> args, bool search_path) {
  SpawnSetup setup;
  if (int rc = setup.prepare(true); rc != 0) return fail(os_error_text(rc));

  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  auto argv = CStringArray::create(std::move(strings));
  if (!argv) return fail(argv.error());

  pid_t pid = -1;
  const int rc = search_path
                     ? ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv->get(), environ)
                     : ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv->get(), environ);
  if (rc != 0) return fail(launch_error_text(rc));
  reap_in_background(pid, open_pidfd(pid));
  return {};
}

// The first of `folders` that holds `name` as an executable file. A relative folder would be
// read from the working directory, so it is passed over; so is a name that is really a path.
std::optional<std::filesystem::path> find_in_folders(const std::string& name,
                                                     std::span<const std::filesystem::path> folders) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  for (const auto& folder : folders) {
    if (!folder.is_absolute()) continue;
    std::filesystem::path candidate = folder / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

ProcessId current_process_id() noexcept { return ::getpid(); }

std::vector<std::string> own_arguments() {
  std::string raw;
  if (FILE* cmdline = std::fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, cmdline)) > 0;) raw.append(buffer, got);
    std::fclose(cmdline);
  }
  // NUL after each argument, the last one included.
  std::vector<std::string> args;
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return args;
}

std::string restart_in_place() {
  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.emplace_back("program");
  auto argv = CStringArray::create(std::move(args));
  if (!argv) return argv.error();
  std::fflush(nullptr);
  // The program's file by its path: an update may have put a new file there, and the new
  // program is the one to start. /proc/self/exe would run the replaced one.
  if (auto path = executable_path(); path && !path->empty()) ::execv(path->c_str(), argv->get());
  ::execv("/proc/self/exe", argv->get());
  return os_error_text(errno);
}

Result<CStringArray> CStringArray::create(std::vector<std::string> texts) {
  CStringArray array;
  array.pointers_.reserve(texts.size() + 1);
  for (auto& text : texts) {
    if (text.find('\0') != std::string::npos) return fail(std::string(kNulInArgument));
    array.pointers_.push_back(text.data());
  }
  array.pointers_.push_back(nullptr);
  array.texts_ = std::move(texts);
  return array;
}

std::vector<std::string> child_environment(char* const* inherited, std::span<const EnvVar> added) {
  std::vector<std::string> entries;
  for (char* const* entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& variable : added)
      if (entry_name(text) == variable.name) replaced = true;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& variable : added) entries.push_back(variable.name + "=" + variable.value);
  return entries;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(std::move(other.pidfd_)), waited_(other.waited_) {
  other.pid_ = -1;
  other.waited_ = true;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    hand_to_reaper();
    pid_ = other.pid_;
    pidfd_ = std::move(other.pidfd_);
    waited_ = other.waited_;
    other.pid_ = -1;
    other.waited_ = true;
  }
  return *this;
}

ChildProcess::~ChildProcess() { hand_to_reaper(); }

void ChildProcess::hand_to_reaper() noexcept {
  if (pid_ > 0 && !waited_) reap_in_background(native(pid_), std::move(pidfd_));
  pidfd_.reset();
  pid_ = -1;
  waited_ = true;
}

Status ChildProcess::kill() {
  if (pid_ <= 0 || waited_) return fail(os_error_text(ESRCH));
#ifdef QUILVA_HAVE_PIDFD
  if (pidfd_) {
    if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0U) == 0) return {};
    if (errno != ENOSYS) return fail(os_error_text(errno));
  }
#endif
  if (::kill(native(pid_), SIGKILL) == 0) return {};
  return fail(os_error_text(errno));
}

Status ChildProcess::wait() {
  if (pid_ <= 0 || waited_) return {};
  if (wait_child(native(pid_), pidfd_.get(), WEXITED) < 0) return fail(os_error_text(errno));
  waited_ = true;
  return {};
}

ExitQuery ChildProcess::try_wait() {
  if (pid_ <= 0 || waited_) return ExitQuery::Ended;
  switch (wait_child(native(pid_), pidfd_.get(), WEXITED | WNOHANG)) {
    case 0:
      return ExitQuery::Running;
    case 1:
      waited_ = true;
      return ExitQuery::Ended;
    default:
      return ExitQuery::Error;
  }
}

ProcessEnd ChildProcess::end_handle() const {
  if (pid_ <= 0 || waited_ || !pidfd_) return {};
  return ProcessEnd(UniqueFd(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0)));
}

Result<ChildProcess> spawn(const std::filesystem::path& program, std::span<const EnvVar> added_env) {
  SpawnSetup setup;
  if (int rc = setup.prepare(false); rc != 0) return fail(os_error_text(rc));

  std::string path = program.string();
  auto argv = CStringArray::create({path});
  if (!argv) return fail(argv.error());
  auto envp = CStringArray::create(child_environment(environ, added_env));
  if (!envp) return fail(envp.error());

  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec (missing file, no permission) as its result.
  if (int rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv->get(), envp->get()); rc != 0)
    return fail(launch_error_text(rc));
  return ChildProcess(pid, open_pidfd(pid));
}

Status launch_detached(const std::string& program, std::span<const std::string> args) {
  return start_detached(program, args, true);
}

Status launch_detached(const std::string& program, std::span<const std::string> args,
                       std::span<const std::filesystem::path> folders) {
  const auto found = find_in_folders(program, folders);
  if (!found) return fail(kProgramNotFound);
  return start_detached(found->string(), args, false);
}

}  // namespace os
