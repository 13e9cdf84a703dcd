/*
 * Starts Xvfb and openbox for one test and stops them again. Xvfb picks its own display number and
 * writes it to a pipe given with -displayfd; openbox is started on that display, and start returns
 * only once it announces itself on the root window. Any failure fails the test and returns null,
 * and the partly built server's destructor kills whatever was started.
 */
#include "harness/x_server.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "harness/x_display.hpp"

namespace e2e {

// Xvfb writes only the number; the leading colon turns it into a display name such as ":1".
std::optional<std::string> read_display(int fd, std::chrono::milliseconds timeout) {
  auto number = read_line(fd, timeout);
  if (!number) return std::nullopt;
  return ":" + *number;
}

std::unique_ptr<XServer> XServer::start(const std::filesystem::path& output_dir) {
  std::unique_ptr<XServer> server(new XServer());
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "cannot make a pipe for Xvfb";
    return nullptr;
  }
  // The write end must survive into Xvfb; posix_spawn keeps descriptors without close-on-exec.
  Environment env = clean_environment();
  server->xvfb_ = Process::start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24",
                                  "-nolisten", "tcp", "-noreset"},
                                 env, output_dir, "xvfb");
  // The parent's copy of the write end is closed so that, once Xvfb ends, no writer is left and
  // the read end sees end of file.
  close(fds[1]);
  auto display = read_display(fds[0], std::chrono::seconds(20));
  close(fds[0]);
  if (!display) {
    ADD_FAILURE() << "Xvfb did not report its display:\n" << server->xvfb_.stderr_text();
    return nullptr;
  }
  server->display_ = *display;
  env["DISPLAY"] = server->display_;
  server->window_manager_ = Process::start({"/usr/bin/openbox", "--sm-disable"}, env, output_dir, "openbox");
  auto x = XDisplay::open(server->display_);
  // The connection is only for this wait and closes when start returns.
  if (!x || !wait_until([&] { return x->window_manager_running(); }, std::chrono::seconds(20))) {
    ADD_FAILURE() << "openbox did not start on " << server->display_ << ":\n" << server->window_manager_.stderr_text();
    return nullptr;
  }
  return server;
}

XServer::~XServer() {
  // The window manager goes first, while its display still exists.
  window_manager_.kill();
  xvfb_.kill();
}

bool XServer::screenshot(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  Environment env = clean_environment();
  env["DISPLAY"] = display_;
  // ImageMagick's import reads the root window; the file name's suffix picks PNG.
  Process import = Process::start({"/usr/bin/import", "-window", "root", file.string()}, env, file.parent_path(),
                                  file.stem().string() + ".import");
  return import.wait(std::chrono::seconds(20)) == 0;
}

}  // namespace e2e
