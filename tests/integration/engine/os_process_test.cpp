#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "engine_test_support.hpp"
#include "os/process.hpp"
#include "os/wake_bell.hpp"

namespace {

using test_support::wait_until;
using namespace std::chrono_literals;

// A stand-in engine that never listens and lives until it is killed or we are gone.
os::Result<os::ChildProcess> spawn_idle_stub(const std::string& record = "") {
  std::vector<os::EnvVar> env = {
      {"QUILVA_STUB_MODE", "silent"}, {"QUILVA_ENGINE_PORT", "1"}, {"QUILVA_PARENT_PID", std::to_string(::getpid())}};
  if (!record.empty()) env.push_back({"QUILVA_STUB_RECORD_ENV", record});
  return os::spawn(engine_test::stub_path(), env);
}

TEST(Spawn, ReportsAMissingProgramAsProgramNotFound) {
  test_support::TemporaryFolder dir;
  auto child = os::spawn(dir.path() / "engine" / "QUILVA.exe", {});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), "program not found");
}

TEST(Spawn, ReportsOtherLaunchErrorsWithTheSystemMessageAndNumber) {
  test_support::TemporaryFolder dir;
  const auto not_executable = dir.path() / "QUILVA.exe";
  {
    std::ofstream(not_executable) << "not a program";
  }
  auto child = os::spawn(not_executable, {});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), "Permission denied (os error 13)");
}

TEST(Spawn, GivesNoArgumentsTheWorkingDirectoryAndOnlyTheStandardStreams) {
  test_support::TemporaryFolder dir;
  // A descriptor some library left inheritable must still not reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  const auto record_file = dir.path() / "record";
  auto child = spawn_idle_stub(record_file.string());
  ::close(leaky);
  ASSERT_TRUE(child.has_value()) << child.error();

  auto record = engine_test::wait_for_launch_record(record_file, 5s);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->argc, 1);
  EXPECT_EQ(record->cwd, std::filesystem::current_path().string());
  EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(record->variable("QUILVA_STUB_MODE"), "silent");
  EXPECT_EQ(record->variable("PATH"), std::string(::getenv("PATH")));

  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
}

TEST(ChildProcess, KillThenWaitEndsTheProcessAndLeavesNoZombie) {
  auto child = spawn_idle_stub();
  ASSERT_TRUE(child.has_value()) << child.error();
  const auto pid = static_cast<pid_t>(child->pid());
  EXPECT_EQ(child->try_wait(), os::ExitQuery::Running);

  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
  EXPECT_FALSE(engine_test::process_exists(pid));
  // Once waited for, the id may be someone else's: no more signals through this record.
  EXPECT_FALSE(child->kill().has_value());
  EXPECT_TRUE(child->wait().has_value());
  EXPECT_EQ(child->try_wait(), os::ExitQuery::Ended);
}

TEST(ChildProcess, TryWaitSeesAProcessThatEndedOnItsOwn) {
  auto child = os::spawn(engine_test::stub_path(), std::array{os::EnvVar{"QUILVA_ENGINE_PORT", "x"}});
  ASSERT_TRUE(child.has_value()) << child.error();  // the stand-in exits at once without a port
  ASSERT_TRUE(wait_until([&] { return child->try_wait() == os::ExitQuery::Ended; }, 5s));
  EXPECT_FALSE(engine_test::process_exists(static_cast<pid_t>(child->pid())));
}

TEST(ChildProcess, DiscardingARecordLeavesTheProcessRunningAndItIsReapedWhenItEnds) {
  pid_t pid = 0;
  {
    auto child = spawn_idle_stub();
    ASSERT_TRUE(child.has_value()) << child.error();
    pid = static_cast<pid_t>(child->pid());
    os::ChildProcess moved = std::move(*child);  // a moved-from record owns nothing
  }
  EXPECT_TRUE(engine_test::process_exists(pid));
  ASSERT_EQ(::kill(pid, 0), 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Nobody here waits for it: the record's reaper must, or it would stay a zombie.
  EXPECT_TRUE(wait_until([&] { return !engine_test::process_exists(pid); }, 5s));
}

// Sleeps on `bell` (and `end`, when given) on a thread of its own, with a fallback far beyond
// any test: only the bell or the process can end the sleep.
class Sleeper {
 public:
  Sleeper(os::WakeBell& bell, const os::ProcessEnd* end)
      : thread_([this, &bell, end] {
          bell.wait(end, std::chrono::hours(1));
          woke_.store(true);
        }) {}
  ~Sleeper() { thread_.join(); }
  [[nodiscard]] bool woke() const { return woke_.load(); }

 private:
  std::atomic<bool> woke_{false};
  std::thread thread_;
};

TEST(WakeBell, SleepsUntilTheWatchedProcessEndsOrTheBellRingsAndLosesNoRing) {
  os::WakeBell bell;
  auto child = spawn_idle_stub();
  ASSERT_TRUE(child.has_value()) << child.error();
  const os::ProcessEnd end = child->end_handle();
  ASSERT_TRUE(end.valid());

  {
    Sleeper sleeper(bell, &end);
    EXPECT_FALSE(wait_until([&] { return sleeper.woke(); }, 200ms));  // nothing has happened yet
    bell.ring();
    EXPECT_TRUE(wait_until([&] { return sleeper.woke(); }, 5s));
  }
  {
    bell.ring();  // before anyone sleeps: the next sleep ends at once
    Sleeper sleeper(bell, nullptr);
    EXPECT_TRUE(wait_until([&] { return sleeper.woke(); }, 5s));
  }
  {
    Sleeper sleeper(bell, &end);
    EXPECT_FALSE(wait_until([&] { return sleeper.woke(); }, 200ms));  // that ring was used up
    ASSERT_TRUE(child->kill());
    EXPECT_TRUE(wait_until([&] { return sleeper.woke(); }, 5s));
  }
  ASSERT_TRUE(child->wait());
  EXPECT_FALSE(child->end_handle().valid());  // a process waited for has no end to sleep on
}

TEST(LaunchDetached, StartsAProgramFoundOnPathWithItsArgumentsAndReapsIt) {
  test_support::TemporaryFolder dir;
  const auto marker = dir.path() / "touched by the launched program";
  const std::array<std::string, 1> args{marker.string()};
  ASSERT_TRUE(os::launch_detached("touch", args));
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }, 5s));
  EXPECT_TRUE(wait_until([] { return engine_test::zombie_children() == 0; }, 5s));
}

TEST(LaunchDetached, ReportsAProgramMissingFromPathAsProgramNotFound) {
  auto launched = os::launch_detached("quilva-no-such-program-anywhere", {});
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), "program not found");
}

}  // namespace
