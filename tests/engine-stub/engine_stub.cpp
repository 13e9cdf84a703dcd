// A stand-in for the engine: serves GET /api/health on 127.0.0.1:$QUILVA_ENGINE_PORT and ends
// when the process that launched it is gone. Tests pick its behaviour through the environment:
//
//   QUILVA_STUB_MODE             ok (default)  200 with a small JSON body, then close
//                                delay         as ok, each answer after QUILVA_STUB_DELAY_MS
//                                never200      503 on every request
//                                keepopen      200, and the connection stays open
//                                badutf8       200 with a byte that is not UTF-8 in the body
//                                silent        never listens
//                                mute          takes each connection and never answers it
//                                stream        a 503 head, then a body without end, as fast as
//                                              the connection takes it
//                                stream200     as stream, with a 200 head
//                                trickle       a 503 head, then one byte every
//                                              QUILVA_STUB_TRICKLE_MS (20) without end
//                                diesanswering a 200 head, then ends (code 3) while a helper
//                                              process keeps trickling the body on the same
//                                              connection for QUILVA_STUB_HOLD_MS (400)
//   QUILVA_STUB_LISTEN_DELAY_MS  wait this long before listening
//   QUILVA_STUB_EXIT_AFTER_MS    exit (code 3) this long after the start
//   QUILVA_STUB_RECORD_ENV       file to write what the stub was given: "pid=", "argc=", "cwd=",
//                                one "fd=" per open descriptor, one "env=" per variable
//                                (written whole, then renamed into place)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string env_text(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

long env_number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return std::strtol(value, nullptr, 10);
}

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

void record_launch(const std::string& file, int argc) {
  std::string text = "pid=" + std::to_string(getpid()) + "\n";
  text += "argc=" + std::to_string(argc) + "\n";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) text += std::string("cwd=") + cwd + "\n";
  for (int fd : open_descriptors()) text += "fd=" + std::to_string(fd) + "\n";
  for (char** entry = environ; *entry != nullptr; ++entry) text += std::string("env=") + *entry + "\n";

  const std::string partial = file + ".partial";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  std::rename(partial.c_str(), file.c_str());
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads the request head (up to the blank line), waiting at most a second.
std::string read_request(int fd) {
  std::string request;
  char buffer[2048];
  const auto give_up = Clock::now() + std::chrono::seconds(1);
  while (request.find("\r\n\r\n") == std::string::npos && Clock::now() < give_up) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

std::string response(std::string_view status, std::string_view body) {
  std::string text = "HTTP/1.1 ";
  text += status;
  text += "\r\nContent-Type: application/json\r\n";
  text += "Access-Control-Allow-Origin: *\r\n";
  text += "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n";
  text += "Access-Control-Allow-Headers: *\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += body;
  return text;
}

// Sends `head`, then `unit` again and again, `pause` apart, until the peer has gone or `until`
// says stop.
template <class Until>
void send_without_end(int fd, std::string_view head, std::string_view unit, std::chrono::milliseconds pause,
                      Until until) {
  if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
  while (!until()) {
    const ssize_t sent = send(fd, unit.data(), unit.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno != EINTR) return;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

constexpr std::string_view kHead503 = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n\r\n";
constexpr std::string_view kHead200 = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

struct Settings {
  std::string mode;
  long delay_ms = 0;
  long trickle_ms = 20;
  long hold_ms = 400;
};

// Answers one connection; true when the connection is to stay open. `stop` says when an answer
// without end is to end (the stub's parent has gone).
template <class Stop>
bool serve(int fd, const Settings& settings, Stop stop) {
  const std::string& mode = settings.mode;
  const long delay_ms = settings.delay_ms;
  const std::string request = read_request(fd);
  const bool health = request.starts_with("GET /api/health ");
  if (request.starts_with("OPTIONS ")) {
    send_all(fd, response("204 No Content", ""));
    return false;
  }
  if (!health) {
    send_all(fd, response("404 Not Found", R"({"error":"not found"})"));
    return false;
  }
  if (mode == "delay") std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  if (mode == "mute") return true;
  if (mode == "stream" || mode == "stream200") {
    static const std::string body(64 * 1024, 'x');
    send_without_end(fd, mode == "stream" ? kHead503 : kHead200, body, std::chrono::milliseconds(0), stop);
    return false;
  }
  if (mode == "trickle") {
    send_without_end(fd, kHead503, "x", std::chrono::milliseconds(settings.trickle_ms), stop);
    return false;
  }
  if (mode == "diesanswering") {
    // The connection outlives this process in the helper, so the reader is still reading
    // when the process has ended.
    if (fork() == 0) {
      const auto until = Clock::now() + std::chrono::milliseconds(settings.hold_ms);
      send_without_end(fd, kHead200, "x", std::chrono::milliseconds(20), [&] { return Clock::now() >= until; });
      _exit(0);
    }
    _exit(3);
  }
  if (mode == "never200") {
    send_all(fd, response("503 Service Unavailable", R"({"status":"starting"})"));
  } else if (mode == "badutf8") {
    send_all(fd, response("200 OK", "{\"status\":\"ok\xff\"}"));
  } else {
    send_all(fd, response("200 OK", R"({"status":"ok"})"));
  }
  return mode == "keepopen";
}

int listen_on(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char**) {
  const auto started = Clock::now();
  const std::string mode = env_text("QUILVA_STUB_MODE", "ok");
  const long port = env_number("QUILVA_ENGINE_PORT", -1);
  const long parent = env_number("QUILVA_PARENT_PID", -1);
  const long listen_delay_ms = env_number("QUILVA_STUB_LISTEN_DELAY_MS", 0);
  const long exit_after_ms = env_number("QUILVA_STUB_EXIT_AFTER_MS", -1);
  Settings settings;
  settings.mode = mode;
  settings.delay_ms = env_number("QUILVA_STUB_DELAY_MS", 0);
  settings.trickle_ms = env_number("QUILVA_STUB_TRICKLE_MS", 20);
  settings.hold_ms = env_number("QUILVA_STUB_HOLD_MS", 400);
  const std::string record = env_text("QUILVA_STUB_RECORD_ENV");

  if (!record.empty()) record_launch(record, argc);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "engine stub: QUILVA_ENGINE_PORT is missing or not a port\n");
    return 2;
  }

  // Launched by us, the parent is our parent; once it is gone we are re-parented.
  const pid_t first_parent = getppid();
  auto parent_gone = [&] {
    if (parent > 0 && getppid() != first_parent) return true;
    return parent > 0 && kill(static_cast<pid_t>(parent), 0) != 0 && errno == ESRCH;
  };
  auto time_to_exit = [&] {
    return exit_after_ms >= 0 && Clock::now() - started >= std::chrono::milliseconds(exit_after_ms);
  };

  // The parent's end wakes the stub, so it sleeps while nothing happens; without a handle on
  // that end it looks every 50 ms instead.
  const int parent_end = parent > 0 ? static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(parent), 0U)) : -1;
  auto ms_until = [&](long after_start_ms) {
    const auto left = started + std::chrono::milliseconds(after_start_ms) - Clock::now();
    return std::max<long>(0, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  };

  int listener = -1;
  std::vector<int> kept_open;
  for (;;) {
    if (parent_gone()) return 0;
    if (time_to_exit()) return 3;
    const bool will_listen = listener < 0 && mode != "silent";
    if (will_listen && Clock::now() - started >= std::chrono::milliseconds(listen_delay_ms)) {
      listener = listen_on(static_cast<std::uint16_t>(port));
      if (listener < 0) {
        std::fprintf(stderr, "engine stub: cannot listen on port %ld: %s\n", port, std::strerror(errno));
        return 2;
      }
    }
    // Sleep until a connection comes, the parent ends, or it is time to listen or to exit.
    long timeout = -1;
    auto sooner = [&](long ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
    if (exit_after_ms >= 0) sooner(ms_until(exit_after_ms));
    if (listener < 0 && will_listen) sooner(ms_until(listen_delay_ms));
    if (parent > 0 && parent_end < 0) sooner(50);
    pollfd waiting[2] = {{listener, POLLIN, 0}, {parent_end, POLLIN, 0}};  // a negative descriptor is skipped
    if (poll(waiting, 2, static_cast<int>(timeout)) <= 0) continue;
    if (waiting[1].revents & POLLIN) return 0;  // the parent has ended
    if (!(waiting[0].revents & POLLIN)) continue;
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (serve(connection, settings, [&] { return parent_gone() || time_to_exit(); }))
      kept_open.push_back(connection);
    else
      close(connection);
  }
}
