// One instance per application identifier and desktop session.
//
// The first instance holds an exclusive lock on a file and listens on a Unix socket, both in a
// folder of the user's own and named from the identifier and the display. A later instance
// finds the lock taken, sends its arguments and working directory over the socket, waits until
// the first instance has handled them (or for at most the delivery time) and ends with exit
// code 0.
//
// Threads: initialize() runs on the main thread. The listener runs on a thread of its own and
// gives every later launch a thread that hands it to the main thread with post_to_main and
// waits for the outcome there, so a first instance whose loop is busy holds up nobody else.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/context.hpp"
#include "framework/plugins/single_instance.hpp"
#include "os/detached_thread.hpp"
#include "os/exit.hpp"
#include "os/process.hpp"
#include "os/result.hpp"
#include "os/unique_fd.hpp"

namespace fw::plugins {
namespace {

using Clock = std::chrono::steady_clock;
using os::UniqueFd;

constexpr int kFindAttempts = 40;
constexpr auto kFindPause = std::chrono::milliseconds(25);
// How long a later launch waits for the first instance to have handled it; the first
// instance gives up on a hand-over it could not handle by then.
constexpr auto kDeliveryTimeout = std::chrono::seconds(10);
constexpr std::uint32_t kMaxMessage = 1 << 20;
constexpr char kAck = 'k';
// Below the cache folder, when the session names no usable runtime folder.
constexpr const char* kFallbackFolder = "single-instance";

std::string os_error(const char* what) { return os::os_error_text(what, errno); }

// A name safe for a file: letters, digits, '.', '-', '_' kept; everything else '_'.
std::string file_safe(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    out.push_back(keep ? c : '_');
  }
  return out;
}

// A folder of this user's that no other user can put files into.
bool is_own_private_folder(const std::filesystem::path& folder) {
  struct stat info{};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The user's cache folder, as the session names it or else below the home folder.
std::optional<std::filesystem::path> cache_folder() {
  if (auto cache = absolute_from_env("XDG_CACHE_HOME")) return cache;
  if (auto home = absolute_from_env("HOME")) return *home / ".cache";
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/')
    return std::filesystem::path(user->pw_dir) / ".cache";
  return std::nullopt;
}

// Makes `folder` (and what is missing above it) readable and writable by this user alone.
void make_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  (void)::mkdir(folder.c_str(), 0700);
}

// Whether a socket named `name` in `folder` has a path short enough for a socket address.
bool socket_path_fits(const std::filesystem::path& folder, std::string_view name) {
  return (folder / name).native().size() < sizeof(sockaddr_un::sun_path);
}

// Where the lock and the socket (named `socket_name`) go: the session's runtime folder; when
// that is missing, not writable, not the user's own or too deep for the socket's path, a folder
// in the user's cache folder. That one lies inside the user's home, where no other user can
// make it first (as one could in /tmp).
Result<std::filesystem::path> instance_folder(std::string_view socket_name) {
  if (auto runtime = absolute_from_env("XDG_RUNTIME_DIR");
      runtime && is_own_private_folder(*runtime) && socket_path_fits(*runtime, socket_name))
    return *runtime;
  const auto cache = cache_folder();
  if (!cache) return fail("no runtime folder and no home folder to keep the instance lock in");
  const auto folder = *cache / kFallbackFolder;
  if (!socket_path_fits(folder, socket_name))
    return fail("the path of the folder " + folder.string() + " for the instance lock is too long");
  make_private_folder(folder);
  if (!is_own_private_folder(folder))
    return fail("the folder " + folder.string() + " for the instance lock is not a private folder of this user");
  return folder;
}

// The desktop session: the display this process shows its windows on. Windows always go to
// the X display (the window layer allows no other), so a Wayland compositor's name says nothing
// here: two launches on one X display are one session whatever else they were given. An X
// display name ends in the screen number after a '.', and ":0" and ":0.0" are the same display
// (one server), so the screen is left out.
std::string session_name() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "nodisplay";
  std::string_view name(display);
  if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name = name.substr(0, name.find('.', colon));
  return std::string(name);
}

std::string working_directory() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

// Waits until `fd` is ready for `events` or `deadline` passes; false on the time-out or an error.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, events, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Sends all of `bytes` on the non-blocking socket `fd` by `deadline`.
bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// Receives exactly `size` bytes from `fd` by `deadline`; false when the peer closes first.
bool receive_all(int fd, void* data, std::size_t size, Clock::time_point deadline) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::recv(fd, bytes, size, MSG_DONTWAIT);
    if (got > 0) {
      bytes += got;
      size -= static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN, deadline)) continue;
    return false;
  }
  return true;
}

// Whether the later launch at the other end of `fd` has given up (closed its end).
bool peer_gone(int fd) {
  pollfd check{fd, POLLRDHUP, 0};
  return ::poll(&check, 1, 0) > 0 && (check.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// A later launch: the first instance's socket, connected. Tried a few times, as the first
// instance may be starting; a connect never waits, so a first instance that takes no new
// connections (stopped, or its queue full) costs about a second, not a hang.
UniqueFd find_first_instance(const std::filesystem::path& socket_path) {
  const auto address = socket_address(socket_path);
  for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kFindPause);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    if (errno == EINPROGRESS && wait_ready(fd.get(), POLLOUT, Clock::now() + kFindPause)) {
      int error = 0;
      socklen_t length = sizeof(error);
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    }
  }
  return {};
}

// A later launch: give the first instance our arguments and wait, for at most the delivery
// time, until it says it has handled them. Delivered or not, the later launch ends after this.
void hand_over(const std::filesystem::path& socket_path) {
  const UniqueFd fd = find_first_instance(socket_path);
  if (!fd) return;
  const auto deadline = Clock::now() + kDeliveryTimeout;
  // Arguments and folder names are bytes, not always UTF-8; JSON cannot carry the rest, and
  // the first instance reads neither. Replacing them keeps the hand-over, and the exit code 0,
  // for any command line.
  const std::string message = Json{{"args", os::own_arguments()}, {"cwd", working_directory()}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  const auto length = static_cast<std::uint32_t>(message.size());
  std::string framed(reinterpret_cast<const char*>(&length), sizeof(length));
  framed += message;
  char ack = 0;
  if (send_all(fd.get(), framed, deadline)) (void)receive_all(fd.get(), &ack, 1, deadline);
}

// One later launch on its way through the first instance's main thread. The waiting side and
// the main thread settle, under the lock, which of them decides: the main thread handles it
// only while the waiting side still waits, and the waiting side drops it only while the main
// thread has not begun.
struct HandOver {
  enum class Stage { Waiting, Handling, Handled, Dropped };
  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = Stage::Waiting;
};

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

std::optional<Launch> read_launch(int fd, Clock::time_point deadline) {
  std::uint32_t size = 0;
  if (!receive_all(fd, &size, sizeof(size), deadline) || size > kMaxMessage) return std::nullopt;
  std::string message(size, '\0');
  if (!receive_all(fd, message.data(), size, deadline)) return std::nullopt;
  const Json parsed = Json::parse(message, nullptr, false);
  Launch launch;
  if (parsed.is_object()) {
    if (parsed.contains("args") && parsed["args"].is_array())
      for (const auto& arg : parsed["args"])
        if (arg.is_string()) launch.args.push_back(arg.get<std::string>());
    if (parsed.contains("cwd") && parsed["cwd"].is_string()) launch.cwd = parsed["cwd"].get<std::string>();
  }
  return launch;
}

// The first instance's side of one later launch, on a thread of its own.
void serve_launch(UniqueFd peer, const AppHandle& app, const SecondInstanceCallback& callback) {
  const auto deadline = Clock::now() + kDeliveryTimeout;
  auto launch = read_launch(peer.get(), deadline);
  // A launch that gave up while this instance could not take it (stopped, say) is over.
  if (!launch || peer_gone(peer.get())) return;

  auto handing = std::make_shared<HandOver>();
  const int peer_fd = peer.get();  // open until this function returns, which waits for the main thread's decision
  app.post_to_main([app, callback, handing, peer_fd, launch = std::move(*launch)] {
    {
      std::lock_guard lock(handing->mutex);
      if (handing->stage != HandOver::Stage::Waiting) return;
      handing->stage = HandOver::Stage::Handling;
    }
    const bool wanted = !peer_gone(peer_fd);
    if (wanted && callback) callback(app, launch.args, launch.cwd);
    {
      std::lock_guard lock(handing->mutex);
      handing->stage = wanted ? HandOver::Stage::Handled : HandOver::Stage::Dropped;
    }
    handing->changed.notify_all();
  });

  std::unique_lock lock(handing->mutex);
  const auto settled = [&] {
    return handing->stage == HandOver::Stage::Handled || handing->stage == HandOver::Stage::Dropped;
  };
  if (!handing->changed.wait_until(lock, deadline, settled)) {
    if (handing->stage == HandOver::Stage::Waiting) {
      // Not handled in time: the later launch stops waiting now, and the main thread, once it
      // gets to it, leaves it alone rather than act on a launch long over.
      handing->stage = HandOver::Stage::Dropped;
      return;
    }
    handing->changed.wait(lock, settled);  // the main thread is running the callback
  }
  if (handing->stage == HandOver::Stage::Handled) (void)send_all(peer.get(), std::string_view(&kAck, 1), deadline);
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  [[nodiscard]] std::string_view name() const override { return "single-instance"; }

  [[nodiscard]] Status initialize(const AppHandle& app, const Json& /*config*/) override {
    const std::string base = file_safe(app.config().identifier) + "-" + file_safe(session_name());
    auto folder = instance_folder(base + ".sock");
    if (!folder) return fail(folder.error());
    const auto lock_path = *folder / (base + ".lock");
    const auto socket_path = *folder / (base + ".sock");

    lock_ = UniqueFd(::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
    if (!lock_) return fail(os_error("cannot open the instance lock"));
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return fail(os_error("cannot take the instance lock"));
      hand_over(socket_path);
      // The later launch ends here, during the build. Its worker threads and the window system
      // are already up, so static destructors must not run under them.
      os::exit_now(0);
    }
    return listen_for_later_launches(app, socket_path);
  }

 private:
  Status listen_for_later_launches(const AppHandle& app, const std::filesystem::path& socket_path) {
    // We hold the lock, so a socket file left there belongs to a dead instance.
    ::unlink(socket_path.c_str());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return fail(os_error("cannot create the instance socket"));
    auto address = socket_address(socket_path);
    // The socket file takes its mode from the socket (less the process's mask) when it is bound,
    // so it is for this user alone from its first moment, without touching the mask other
    // threads create files under. The private folder and the peer check keep others out too.
    if (::fchmod(listener.get(), S_IRUSR | S_IWUSR) != 0) return fail(os_error("cannot protect the instance socket"));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      return fail(os_error("cannot bind the instance socket"));
    if (::listen(listener.get(), 8) != 0) return fail(os_error("cannot listen on the instance socket"));

    std::thread([fd = std::move(listener), app, callback = callback_]() mutable {
      for (;;) {
        UniqueFd peer(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        // Only launches by the same user are taken.
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::getuid())
          continue;
        // No thread to be had: this launch goes unanswered and ends after its wait.
        (void)os::start_detached_thread(
            [peer = std::move(peer), app, callback]() mutable { serve_launch(std::move(peer), app, callback); });
      }
    }).detach();
    return {};
  }

  SecondInstanceCallback callback_;
  UniqueFd lock_;  // held for the life of the instance
};

}  // namespace

std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace fw::plugins
