// An exception that nobody catches, met outside a command body (the loop's posted work, a
// thread, the window-event handler, the command handler), ends the application with exit code
// 101 and one line on standard error that says what went wrong, not with an abort. So does a
// window call made off the main thread. The host application is host/fw_host.cpp; FW_HOST_FAIL
// picks where it fails.
#include <algorithm>
#include <sstream>

#include "harness/desktop_test.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class UnrecoverableFailure : public e2e::DesktopTest {};

TEST_F(UnrecoverableFailure, EndsWith101AndOneLineSayingWhatFailed) {
  struct Case {
    const char* where;
    const char* line;
  };
  const Case cases[] = {
      {"loop", "unrecoverable failure: fallo en el bucle"},
      {"thread", "unrecoverable failure: fallo en un hilo"},
      // The text holds a line break; the message stays on one line.
      {"window_event", "unrecoverable failure: fallo en un evento de ventana"},
      {"command", "unrecoverable failure: fallo al despachar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto& host = launch(FW_HOST_PATH, {{"FW_HOST_PAGE_DIR", PROBE_PAGE_DIR}, {"FW_HOST_FAIL", c.where}});
    if (std::string(c.where) == "command") {
      ASSERT_TRUE(reports().wait_for_type("loaded", 30s).has_value()) << "the page did not load";
      reports().send(Json{{"kind", "invoke"}, {"name", "echo"}, {"args", Json::object()}});
    }
    EXPECT_EQ(host.wait(30s), 101) << host.stderr_text();
    const auto lines = lines_of(host.stderr_text());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.line)), 1) << host.stderr_text();
    for (const auto& line : lines) {
      if (line != c.line) {
        EXPECT_EQ(line.find("fallo"), std::string::npos) << "a second line about it: " << line;
      }
    }
  }
}

// The window system is not thread-safe: a window call from another thread is caught in every
// build (the tests run with NDEBUG), before it reaches GTK.
TEST_F(UnrecoverableFailure, AWindowCallFromAnotherThreadEndsWith101AndNamesTheCall) {
  struct Case {
    const char* where;
    const char* names;  // part of the function named in the line
  };
  const Case cases[] = {
      {"window_off_thread", "inner_size"},
      {"lookup_off_thread", "find_window"},
  };
  const std::string prefix = "unrecoverable failure: window-system call off the main thread: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto& host = launch(FW_HOST_PATH, {{"FW_HOST_PAGE_DIR", PROBE_PAGE_DIR}, {"FW_HOST_FAIL", c.where}});
    EXPECT_EQ(host.wait(30s), 101) << host.stderr_text();
    const auto lines = lines_of(host.stderr_text());
    const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(prefix) && line.find(c.names) != std::string::npos;
    });
    EXPECT_EQ(said, 1) << host.stderr_text();
  }
}

}  // namespace
