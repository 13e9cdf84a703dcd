// The session bus of a test must take down with it what it started on demand: the
// accessibility bus WebKit asks for is the one that used to outlive every test.
#include "harness/session_bus.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Names of the living (not zombie) processes whose process group is `group`.
std::vector<std::string> living_in_group(pid_t group) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string file = entry.path().filename().string();
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    std::getline(std::ifstream(entry.path() / "stat"), stat);
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') found.push_back(stat.substr(open + 1, close - open - 1));
  }
  return found;
}

TEST(SessionBus, EndsTheServicesItStartedWithItself) {
  const auto dir = std::filesystem::temp_directory_path() / ("quilva-session-bus-" + std::to_string(getpid()));
  auto bus = SessionBus::start(dir);
  ASSERT_NE(bus, nullptr);
  Environment env = clean_environment();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
  Process call = Process::start({"/usr/bin/gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                 "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"},
                                env, dir, "gdbus");
  ASSERT_EQ(call.wait(std::chrono::seconds(20)), 0) << call.stderr_text();

  const pid_t group = bus->process_group();
  const auto before = living_in_group(group);
  EXPECT_NE(std::find(before.begin(), before.end(), "at-spi-bus-laun"), before.end())
      << "the accessibility bus was not started on this bus, so this test shows nothing";
  bus.reset();
  std::vector<std::string> after;
  EXPECT_TRUE(wait_until([&] { return (after = living_in_group(group)).empty(); }, std::chrono::seconds(10)))
      << "still running: " << testing::PrintToString(after);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace e2e
