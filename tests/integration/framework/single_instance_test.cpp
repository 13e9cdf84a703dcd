#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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

// A launch of the program's stand-in (single_instance_launch.cpp) with `args`, in the test's
// environment as it is when started. Killed, should it still run, when it goes.
class Launch {
 public:
  explicit Launch(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string path = LATER_LAUNCH_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  ~Launch() {
    if (pid_ > 0 && !code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // The exit code (-1 for a signal or a failed start), or none when `timeout` passes first.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!code_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// Runs the later launch with `args` and returns its exit code.
int launch_later(const std::vector<std::string>& args) {
  Launch launch(args);
  return launch.wait(60s).value_or(-2);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file at `path` holds `text`.
::testing::AssertionResult eventually_text(const std::filesystem::path& path, const std::string& text) {
  return test_support::wait_until([&] { return read_text(path).find(text) != std::string::npos; }, 20s,
                                  "the file to say \"" + text + "\"");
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

  // A first instance in this process whose callback counts the launches it was handed.
  struct InProcessFirst {
    explicit InProcessFirst(const fw::AppConfig& config) : app(config) {}
    fw::testing::FakeApp app;
    std::unique_ptr<fw::Plugin> plugin;
    int handled = 0;  // counted on the thread that drains the main-thread queue
  };
  std::unique_ptr<InProcessFirst> start_first() {
    auto first = std::make_unique<InProcessFirst>(config_);
    first->plugin =
        fw::plugins::single_instance([raw = first.get()](const fw::AppHandle&, const std::vector<std::string>&,
                                                         const std::string&) { ++raw->handled; });
    auto initialised = first->plugin->initialize(first->app.handle(), nullptr);
    EXPECT_TRUE(initialised) << initialised.error();
    return first;
  }

  // Runs a later launch with `args` while `app`'s loop runs, and returns its exit code.
  static int launch_served(fw::testing::FakeApp& app, const std::vector<std::string>& args) {
    Launch later(args);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      app.run_posted();
      if (auto code = later.wait(5ms)) return *code;
      if (std::chrono::steady_clock::now() >= deadline) return -2;
    }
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

  EXPECT_EQ(launch_served(first, {"--open", "expediente.pdf"}), 0);
  EXPECT_EQ(launch_served(first, {}), 0);
  EXPECT_EQ(launch_served(first, {"\xff\xfe-not-utf8"}), 0);  // such bytes must not end the hand-over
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

TEST_F(SingleInstance, NamesOfOneDisplayShareTheInstanceAndOtherDisplaysDoNot) {
  // Windows always go to the X display, so a Wayland compositor named beside it must not split
  // the session.
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  fw::testing::FakeApp first(config_);
  auto plugin = fw::plugins::single_instance(nullptr);
  auto initialised = plugin->initialize(first.handle(), nullptr);
  ASSERT_TRUE(initialised) << initialised.error();
  struct Case {
    const char* display;
    const char* wayland;  // nullptr: not set
    int code;             // 0: handed over; 3: became a first instance of its own
  };
  for (const Case& c : {Case{":4242.0", "wayland-0", 0}, Case{":4242.1", "wayland-0", 0}, Case{":4242", nullptr, 0},
                        Case{":4242", "wayland-1", 0}, Case{":4242.0", "", 0}, Case{":42420", "wayland-0", 3},
                        Case{":4243.0", "wayland-0", 3}}) {
    setenv("DISPLAY", c.display, 1);
    if (c.wayland != nullptr)
      setenv("WAYLAND_DISPLAY", c.wayland, 1);
    else
      unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(launch_served(first, {}), c.code) << c.display << " " << (c.wayland ? c.wayland : "(no Wayland)");
  }
}

TEST_F(SingleInstance, ALaterLaunchIsToldDeliveredOnlyOnceTheFirstHasHandledIt) {
  auto first = start_first();
  Launch later({"--abrir", "escrito.pdf"});
  // The first instance's loop has not run yet: the later launch must still be waiting.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(later.wait(0ms).has_value()) << "the later launch ended before its hand-over was handled";
  EXPECT_EQ(first->handled, 0);
  ASSERT_TRUE(pump(first->app, [&] { return first->handled == 1; }));
  EXPECT_EQ(later.wait(10s), 0);
}

TEST_F(SingleInstance, AHandOverTheBusyFirstCannotHandleInTimeIsDroppedNotAppliedLater) {
  auto first = start_first();
  // The first instance's loop stays busy: nothing posted to it runs.
  Launch later({"--tarde"});
  const std::optional<int> code = later.wait(30s);
  ASSERT_TRUE(code.has_value()) << "the later launch waited on a busy first instance without end";
  EXPECT_EQ(*code, 0);
  // The loop is free again: the old hand-over must not show up now.
  first->app.run_posted();
  EXPECT_EQ(first->handled, 0) << "a hand-over was applied after its launch had given up";
  // And the first instance still takes new launches.
  Launch fresh({});
  ASSERT_TRUE(pump(first->app, [&] { return first->handled == 1; }));
  EXPECT_EQ(fresh.wait(10s), 0);
}

TEST_F(SingleInstance, AStoppedFirstInstanceHoldsUpNoLaterLaunchAndGetsNoStaleOneWhenItGoesOn) {
  const auto report = runtime_ / "served.txt";
  setenv("SI_SERVE_REPORT", report.c_str(), 1);
  Launch first({});
  unsetenv("SI_SERVE_REPORT");
  ASSERT_TRUE(eventually_text(report, "first instance")) << "the serving first instance did not start";

  ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);
  // More launches than the socket's queue holds: some connect and wait, the rest find no room.
  std::vector<std::unique_ptr<Launch>> later;
  for (int i = 0; i < 12; ++i)
    later.push_back(std::make_unique<Launch>(std::vector<std::string>{"stale-" + std::to_string(i)}));
  for (std::size_t i = 0; i < later.size(); ++i) {
    const std::optional<int> code = later[i]->wait(30s);
    EXPECT_TRUE(code.has_value()) << "later launch " << i << " hangs on the stopped first instance";
    if (code) {
      EXPECT_EQ(*code, 0) << "later launch " << i;
    }
  }
  ASSERT_EQ(kill(first.pid(), SIGCONT), 0);

  Launch fresh({"fresh"});
  EXPECT_EQ(fresh.wait(30s), 0);
  EXPECT_TRUE(eventually_text(report, "handled fresh")) << read_text(report);
  EXPECT_EQ(read_text(report).find("stale"), std::string::npos) << "launches that had given up were applied:\n"
                                                                << read_text(report);
  EXPECT_FALSE(first.wait(0ms).has_value()) << "the first instance ended";
}

TEST_F(SingleInstance, TheInstanceSocketIsForThisUserAloneWhateverTheProcessMask) {
  const mode_t previous = umask(0);
  auto first = start_first();
  const mode_t during = umask(previous);
  EXPECT_EQ(during, 0u) << "the process's file mask was left changed";
  std::optional<std::filesystem::path> socket;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_.path()))
    if (entry.path().extension() == ".sock") socket = entry.path();
  ASSERT_TRUE(socket.has_value()) << "no instance socket in the runtime folder";
  struct stat info{};
  ASSERT_EQ(lstat(socket->c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << (info.st_mode & 0777);
}

TEST_F(SingleInstance, WithoutAUsableRuntimeFolderTheInstanceLivesInTheUsersOwnCacheFolder) {
  const auto home = runtime_ / "home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CACHE_HOME");
  const auto not_a_folder = runtime_ / "a-file";
  std::ofstream(not_a_folder) << "x";
  const auto foreign = runtime_ / "foreign";
  std::filesystem::create_directories(foreign);
  const bool can_give_away = chown(foreign.c_str(), 65534, 65534) == 0;

  struct Case {
    const char* label;
    std::optional<std::filesystem::path> runtime;
  };
  // A socket's path has room for about a hundred bytes.
  const auto too_deep = runtime_ / std::string(60, 'd') / std::string(60, 'e');
  std::filesystem::create_directories(too_deep);
  std::vector<Case> cases{{"no runtime folder named", std::nullopt},
                          {"a runtime folder that does not exist", runtime_ / "missing"},
                          {"a runtime folder that is a file", not_a_folder},
                          {"a runtime folder too deep for a socket's path", too_deep}};
  if (can_give_away) cases.push_back({"a runtime folder of another user", foreign});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.runtime)
      setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    auto first = start_first();
    Launch later({});
    EXPECT_TRUE(pump(first->app, [&] { return first->handled == 1; })) << "the later launch did not find the first";
    EXPECT_EQ(later.wait(10s), 0);
    struct stat info{};
    const auto folder = home / ".cache" / "single-instance";
    ASSERT_EQ(lstat(folder.c_str(), &info), 0) << "no instance folder in the user's cache folder";
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
  }
}

}  // namespace
