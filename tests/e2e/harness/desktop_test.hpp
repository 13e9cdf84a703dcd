#pragma once
// The fixture of an end-to-end test: its own network namespace (for the page's fixed report
// port), X server with window manager, session bus, report server and home folder. It ends all
// of them, and every program the test launched, when the test ends. When the test fails, a
// screenshot of the screen and the output of the programs it started are kept under
// <build>/e2e-artifacts/<suite>.<test>/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/private_network.hpp"
#include "harness/process.hpp"
#include "harness/report_server.hpp"
#include "harness/session_bus.hpp"
#include "harness/x_display.hpp"
#include "harness/x_server.hpp"
#include "test_support/temporary_folder.hpp"

namespace e2e {

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts `program` on the test's display with the test's home; the fixture ends it (and
  // everything it started) after the test.
  Process& launch(const std::filesystem::path& program, const Environment& extra = {});
  // Starts `program` with exactly `env` (for runs without a display, say).
  Process& launch_exact(const std::filesystem::path& program, const Environment& env);
  // What `launch` gives a program: a clean environment with DISPLAY, the test's session bus
  // and a private home.
  [[nodiscard]] Environment app_environment() const;

  [[nodiscard]] const std::string& display() const { return x_server_->display(); }
  [[nodiscard]] ReportServer& reports() { return *reports_; }
  [[nodiscard]] const XDisplay& x() const { return *x_; }
  [[nodiscard]] const std::filesystem::path& artifacts() const { return artifacts_; }

  // The page's result report {ok, value} for the command `name` called through the bridge; the
  // test fails, and an empty object comes back, when no answer comes.
  Json call(const std::string& name, Json args = Json::object());
  // The value of a call that must succeed.
  Json ok(const std::string& name, Json args = Json::object());

  // Waits for the client window titled `title` to exist (mapped or not).
  std::optional<WindowInfo> wait_for_window(const std::string& title,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  std::unique_ptr<PortLease> lease_;
  std::filesystem::path artifacts_;
  std::unique_ptr<test_support::TemporaryFolder> home_;
  std::unique_ptr<XServer> x_server_;
  std::unique_ptr<SessionBus> session_bus_;
  std::optional<XDisplay> x_;
  std::unique_ptr<ReportServer> reports_;
  std::vector<std::unique_ptr<Process>> processes_;
};

}  // namespace e2e
