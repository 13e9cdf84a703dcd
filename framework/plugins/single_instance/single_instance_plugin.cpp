// One instance per application identifier and desktop session.
//
// The first instance holds an exclusive lock on a file and listens on a Unix socket, both in
// the user's runtime folder and named from the identifier and the display. A later instance
// finds the lock taken, sends its arguments and working directory over the socket, waits for
// the acknowledgement and ends with exit code 0.
//
// Threads: initialize() runs on the main thread; the listener runs on a thread of its own and
// hands every later launch to the main thread with post_to_main.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/context.hpp"
#include "framework/plugins/single_instance.hpp"
#include "os/exit.hpp"
#include "os/process.hpp"
#include "os/result.hpp"
#include "os/unique_fd.hpp"

namespace fw::plugins {
namespace {

constexpr int kFindAttempts = 40;
constexpr auto kFindPause = std::chrono::milliseconds(25);
constexpr int kDeliveryTimeoutSeconds = 10;
constexpr std::uint32_t kMaxMessage = 1 << 20;
constexpr char kAck = 'k';

using os::UniqueFd;

std::string os_error(const char* what) { return os::os_error_text(what, errno); }

// A name safe for a file: letters, digits, '.', '-', '_' kept; everything else '_'.
std::string file_safe(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                c == '_';
    out.push_back(keep ? c : '_');
  }
  return out;
}

// The user's runtime folder; a private folder under /tmp when the session names none.
Result<std::filesystem::path> runtime_folder() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return std::filesystem::path(dir);
  std::filesystem::path fallback = std::filesystem::temp_directory_path() / ("fw-runtime-" + std::to_string(::getuid()));
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error("cannot create runtime folder"));
  struct stat info {};
  if (::lstat(fallback.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0)
    return fail("runtime folder " + fallback.string() + " is not a private folder of this user");
  return fallback;
}

// The desktop session: the display this process shows its windows on.
std::string session_name() {
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return std::string("wl") + wayland;
  if (const char* display = std::getenv("DISPLAY"); display && *display) return display;
  return "nodisplay";
}

std::string working_directory() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  [[nodiscard]] std::string_view name() const override { return "single-instance"; }

  [[nodiscard]] Status initialize(const AppHandle& app, const Json& /*config*/) override {
    auto folder = runtime_folder();
    if (!folder) return fail(folder.error());
    const std::string base = file_safe(app.config().identifier) + "-" + file_safe(session_name());
    const auto lock_path = *folder / (base + ".lock");
    const auto socket_path = *folder / (base + ".sock");
    if (socket_path.string().size() >= sizeof(sockaddr_un::sun_path)) return fail("runtime folder path is too long");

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
  // A later launch: give the first instance our arguments and end.
  static void hand_over(const std::filesystem::path& socket_path) {
    for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!fd) return;
      auto address = socket_address(socket_path);
      if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        timeval timeout{kDeliveryTimeoutSeconds, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        // Arguments and folder names are bytes, not always UTF-8; JSON cannot carry the rest, and
        // the first instance reads neither. Replacing them keeps the hand-over, and the exit
        // code 0, for any command line.
        const std::string message = Json{{"args", os::own_arguments()}, {"cwd", working_directory()}}.dump(
            -1, ' ', false, Json::error_handler_t::replace);
        const auto length = static_cast<std::uint32_t>(message.size());
        char ack = 0;
        if (write_all(fd.get(), &length, sizeof(length)) && write_all(fd.get(), message.data(), message.size()))
          (void)read_all(fd.get(), &ack, 1);
        return;  // delivered or not, the later launch ends
      }
      std::this_thread::sleep_for(kFindPause);
    }
  }

  Status listen_for_later_launches(const AppHandle& app, const std::filesystem::path& socket_path) {
    // We hold the lock, so a socket file left there belongs to a dead instance.
    ::unlink(socket_path.c_str());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return fail(os_error("cannot create the instance socket"));
    auto address = socket_address(socket_path);
    const mode_t previous = ::umask(0077);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::umask(previous);
    if (bound != 0) return fail(os_error("cannot bind the instance socket"));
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
        timeval timeout{kDeliveryTimeoutSeconds, 0};
        ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::uint32_t size = 0;
        if (!read_all(peer.get(), &size, sizeof(size)) || size > kMaxMessage) continue;
        std::string message(size, '\0');
        if (!read_all(peer.get(), message.data(), size)) continue;
        Json parsed = Json::parse(message, nullptr, false);
        std::vector<std::string> args;
        std::string cwd;
        if (parsed.is_object()) {
          if (parsed.contains("args") && parsed["args"].is_array())
            for (const auto& arg : parsed["args"])
              if (arg.is_string()) args.push_back(arg.get<std::string>());
          if (parsed.contains("cwd") && parsed["cwd"].is_string()) cwd = parsed["cwd"].get<std::string>();
        }
        app.post_to_main([app, callback, args = std::move(args), cwd = std::move(cwd)] {
          if (callback) callback(app, args, cwd);
        });
        (void)write_all(peer.get(), &kAck, 1);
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
