#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugins/single_instance.hpp"
#include "framework/testing/fake_app.hpp"
#include "test_support/temporary_folder.hpp"
#include "test_support/wait.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Runs the later launch with `args` and returns its exit code.
int launch_later(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string path = LATER_LAUNCH_PATH;
  argv.push_back(path.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    setenv("DISPLAY", ":4242", 1);
    unsetenv("WAYLAND_DISPLAY");
    config_.identifier = "test.single.instance";
  }

  // Drains the main-thread queue until `done` or the time-out.
  template <class Done>
  ::testing::AssertionResult pump(fw::testing::FakeApp& app, Done done, std::chrono::milliseconds timeout = 5s) {
    return test_support::wait_until(
        [&] {
          app.run_posted();
          return done();
        },
        timeout, "the first instance to hear of the later launch");
  }

  // Socket paths are short (108 bytes), so the folder name is too.
  test_support::TemporaryFolder runtime_{"si"};
  fw::AppConfig config_;
};

TEST_F(SingleInstance, ALaterLaunchHandsItsArgumentsToTheFirstAndEndsWithZero) {
  fw::testing::FakeApp first(config_);
  std::vector<std::vector<std::string>> received;
  std::vector<std::string> directories;
  auto plugin = fw::plugins::single_instance(
      [&](const fw::AppHandle&, const std::vector<std::string>& args, const std::string& cwd) {
        received.push_back(args);
        directories.push_back(cwd);
      });
  auto initialised = plugin->initialize(first.handle(), nullptr);
  ASSERT_TRUE(initialised) << initialised.error();

  EXPECT_EQ(launch_later({"--open", "expediente.pdf"}), 0);
  EXPECT_EQ(launch_later({}), 0);
  EXPECT_EQ(launch_later({"\xff\xfe-not-utf8"}), 0);  // such bytes must not end the hand-over
  ASSERT_TRUE(pump(first, [&] { return received.size() == 3; }));
  EXPECT_EQ(std::vector<std::string>(received[0].begin() + 1, received[0].end()),
            (std::vector<std::string>{"--open", "expediente.pdf"}));
  EXPECT_EQ(received[1].size(), 1u);
  EXPECT_EQ(directories[0], std::filesystem::current_path().string());
}

TEST_F(SingleInstance, AnotherDesktopSessionRunsItsOwnInstance) {
  fw::testing::FakeApp first(config_);
  auto plugin = fw::plugins::single_instance(nullptr);
  auto initialised = plugin->initialize(first.handle(), nullptr);
  ASSERT_TRUE(initialised) << initialised.error();
  setenv("DISPLAY", ":4243", 1);
  EXPECT_EQ(launch_later({}), 3);  // became a first instance of its own
}

TEST_F(SingleInstance, AStaleSocketOfADeadInstanceDoesNotStopANewFirstInstance) {
  // A dead first instance leaves its socket file behind; the lock died with it.
  EXPECT_EQ(launch_later({}), 3);
  EXPECT_EQ(launch_later({}), 3);
}

TEST_F(SingleInstance, ALaterLaunchEndsWithZeroEvenWhenTheFirstDoesNotAnswer) {
  fw::testing::FakeApp first(config_);
  auto plugin = fw::plugins::single_instance(nullptr);
  auto initialised = plugin->initialize(first.handle(), nullptr);
  ASSERT_TRUE(initialised) << initialised.error();
  // Take the socket away: the later launch finds the lock held but nobody listening.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_.path()))
    if (entry.path().extension() == ".sock") std::filesystem::remove(entry.path());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(launch_later({}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
