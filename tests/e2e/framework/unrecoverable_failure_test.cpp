// An exception that nobody catches, met outside a command body (the loop's posted work, a
// thread, the window-event handler, the command handler), ends the application with exit code
// 101 and one line on standard error that says what went wrong, not with an abort.
// The host application is host/fw_host.cpp; FW_HOST_FAIL picks where it fails.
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

}  // namespace
