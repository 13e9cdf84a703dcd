/*
 * Builds and ends the per-test world for the desktop fixture. SetUp takes the port lease, then
 * makes a fresh artifacts folder named after the suite and test and a temporary home with a
 * private run folder. It then starts the X server, opens a display connection, and starts the
 * session bus and report server, asserting each step. launch lays extra variables over
 * app_environment and keeps every started Process in processes_ so TearDown can end it. call and
 * ok route page commands through the report server. TearDown prints diagnostics on failure, then
 * releases everything in reverse order of creation.
 */
#include "harness/desktop_test.hpp"

#include <stdlib.h>

#include <iostream>

namespace e2e {

void DesktopTest::SetUp() {
  // First, before any thread exists: the namespace is per thread when it is made.
  lease_ = PortLease::acquire();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  artifacts_ =
      std::filesystem::path(QUILVA_E2E_ARTIFACTS) / (std::string(test->test_suite_name()) + "." + test->name());
  // Clearing first keeps files from an earlier run of the same test from mixing with this run's
  // output.
  std::filesystem::remove_all(artifacts_);
  std::filesystem::create_directories(artifacts_);

  home_ = std::make_unique<test_support::TemporaryFolder>("quilva-e2e");
  std::filesystem::create_directories(*home_ / "run");
  // owner_all alone gives mode 0700, since an XDG runtime directory is expected to be private to
  // its user.
  std::filesystem::permissions(*home_ / "run", std::filesystem::perms::owner_all);

  x_server_ = XServer::start(artifacts_);
  ASSERT_NE(x_server_, nullptr);
  x_ = XDisplay::open(x_server_->display());
  ASSERT_TRUE(x_.has_value());
  session_bus_ = SessionBus::start(artifacts_);
  ASSERT_NE(session_bus_, nullptr);
  reports_ = std::make_unique<ReportServer>(kReportPort);
  ASSERT_TRUE(reports_->listening());
}

void DesktopTest::TearDown() {
  // The screenshot needs the X server still running, so it is taken before any member is reset.
  if (HasFailure() && x_server_) {
    const auto shot = artifacts_ / "screen.png";
    if (x_server_->screenshot(shot)) std::cerr << "screenshot: " << shot.string() << "\n";
    std::cerr << "program output: " << artifacts_.string() << "\n";
    for (const auto& process : processes_) std::cerr << process->stderr_text();
  }
  // Programs end first, while the display, bus and report server they talk to still exist; the
  // lease goes last so the port stays held until the report server has closed.
  processes_.clear();  // ends each program's whole process group
  reports_.reset();
  session_bus_.reset();
  x_.reset();
  x_server_.reset();
  home_.reset();
  lease_.reset();
}

Environment DesktopTest::app_environment() const {
  Environment env = clean_environment();
  env["DISPLAY"] = x_server_->display();
  env["HOME"] = home_->path().string();
  env["XDG_RUNTIME_DIR"] = (*home_ / "run").string();
  env["XDG_CONFIG_HOME"] = (*home_ / "config").string();
  env["XDG_DATA_HOME"] = (*home_ / "data").string();
  env["XDG_CACHE_HOME"] = (*home_ / "cache").string();
  env["DBUS_SESSION_BUS_ADDRESS"] = session_bus_->address();
  // Nobody reads the screen in a test session; GTK's accessibility bridge only costs time.
  env["NO_AT_BRIDGE"] = "1";
  return env;
}

Process& DesktopTest::launch(const std::filesystem::path& program, const Environment& extra) {
  Environment env = app_environment();
  for (const auto& [key, value] : extra) env[key] = value;
  return launch_exact(program, env);
}

Process& DesktopTest::launch_exact(const std::filesystem::path& program, const Environment& env) {
  // Names follow launch order, so output from repeated launches stays apart: the second launch of
  // /bin/app writes app-2.out and app-2.err.
  const std::string name = program.filename().string() + "-" + std::to_string(processes_.size() + 1);
  processes_.push_back(std::make_unique<Process>(Process::start({program.string()}, env, artifacts_, name)));
  return *processes_.back();
}

Json DesktopTest::call(const std::string& name, Json args) {
  auto result = reports().invoke(name, std::move(args));
  if (!result) ADD_FAILURE() << "no answer to " << name;
  return result.value_or(Json::object());
}

Json DesktopTest::ok(const std::string& name, Json args) {
  const Json result = call(name, args);
  // value("ok", false) turns a missing field, or the empty object call returns when no answer
  // comes, into a failure that shows the arguments and the raw reply.
  EXPECT_EQ(result.value("ok", false), true) << name << " " << args.dump() << " -> " << result.dump();
  return result.value("value", Json());
}

std::optional<WindowInfo> DesktopTest::wait_for_window(const std::string& title,
                                                       std::chrono::milliseconds timeout) const {
  std::optional<WindowInfo> found;
  // The lambda stores every lookup into found, so the last result is returned; it stays empty if
  // the window never appears before the time-out.
  wait_until([&] { return (found = x_->find_window(title)).has_value(); }, timeout);
  return found;
}

}  // namespace e2e
