// The engine supervisor against real stand-in engine processes on real loopback ports, with
// short timings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/engine_commands.hpp"
#include "context/product.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "engine/health_probe.hpp"
#include "engine_test_support.hpp"
#include "framework/testing/fake_app.hpp"
#include "os/unique_fd.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using Words = std::vector<std::string>;

// Upper bound for every wait that is expected to succeed, so a hang fails the test instead of
// blocking it; checks that something stays away use their own shorter quiet periods.
constexpr auto kPatience = 5s;  // bound of every wait for something that should happen

// Fixture that owns a FakeApp with a managed EngineState, a temporary resource folder for stubs
// and a second folder for launch records. Tests drive start, restart and shutdown through the
// handle and read back the words of the "engine-state" event.
class EngineSupervisor : public ::testing::Test {
 protected:
  // state and handle are taken from app, which works because app is declared before them below and
  // members are initialized in declaration order.
  EngineSupervisor() : state(app.manage<quilva::EngineState>()), handle(app.handle()) {
    // Timings are shrunk so a failing probe gives up after 1.5 s, retries every 20 ms, and the
    // watchdog looks every 50 ms; single tests override one field before they start the engine.
    state.timings.health_probe_deadline = 1500ms;
    state.timings.health_probe_retry_delay = 20ms;
    state.timings.health_probe_connect_timeout = 100ms;
    state.timings.health_probe_read_timeout = 150ms;
    state.timings.health_probe_attempt_limit = 300ms;
    state.timings.watchdog_period = 50ms;
    state.timings.engine_url_wait = 3s;
    // The supervisor looks for the engine under this folder, which is where place_stub copies the
    // stub.
    app.set_resource_dir(dir.path());
  }

  // Runs before any member is destroyed, so the engine is shut down while app and state still
  // exist. It then checks that the watchdog flag drops and that no thread named "engine-url-wait"
  // survives the stop.
  ~EngineSupervisor() override {
    quilva::shutdown_engine(handle);
    EXPECT_TRUE(wait_until([&] { return !state.watchdog_running.load(); }, kPatience));
    EXPECT_TRUE(wait_until([] { return engine_test::threads_named("engine-url-wait") == 0; }, kPatience))
        << "a wait for the URL outlived the engine's stop";
  }

  // Words emitted so far on "engine-state", in order, such as "starting" then "ready".
  [[nodiscard]] Words words() const { return app.event_words("engine-state"); }
  // Waits up to timeout for count words to have been emitted.
  bool wait_for_words(std::size_t count, std::chrono::milliseconds timeout = kPatience) {
    return app.wait_for_events("engine-state", count, timeout);
  }
  // True when no further word arrives within `quiet`: for checking that something stays away.
  bool no_word_beyond(std::size_t count, std::chrono::milliseconds quiet) {
    // Waits for word number count + 1 for the whole quiet period; for example, count 2 and 200 ms
    // give true if no third word came within 200 ms.
    return !app.wait_for_events("engine-state", count + 1, quiet);
  }

  // Has every engine launched from now on write its launch record; `take_record` reads the
  // next one.
  void record_launches() {
    // The variable is kept in the optional until the fixture ends, and because the environment is
    // inherited only engines launched afterwards see it.
    recording.emplace(
        std::vector<std::pair<std::string, std::string>>{{"QUILVA_STUB_RECORD_ENV", record_file().string()}});
  }
  std::optional<engine_test::LaunchRecord> take_record() {
    // Gives nullopt if no record appears within kPatience. The file is removed so that the next
    // call waits for the next launch instead of reading this one again.
    auto record = engine_test::wait_for_launch_record(record_file(), kPatience);
    std::filesystem::remove(record_file());
    return record;
  }
  [[nodiscard]] std::filesystem::path record_file() const { return records.path() / "launch"; }

  [[nodiscard]] std::optional<std::string> base_url() { return quilva::stored_base_url(state); }
  // Asks for the URL as the page does and waits for the answer.
  fw::Result<std::string> ask_url() {
    // A call that never gets an answer turns into a failure, so callers can use value_or without
    // telling a timeout apart from a rejection.
    return engine_test::UrlCall(handle, state).answer(kPatience).value_or(fw::fail("no answer"));
  }
  // True while the state holds an engine process.
  [[nodiscard]] bool child_recorded() { return engine_test::recorded_engine_pid(state).has_value(); }

  test_support::TemporaryFolder dir;
  test_support::TemporaryFolder records;
  // Restores the environment when the fixture is destroyed, which happens after the destructor's
  // shutdown.
  std::optional<engine_test::ScopedEnv> recording;
  fw::testing::FakeApp app;
  quilva::EngineState& state;
  fw::AppHandle handle;
};

TEST_F(EngineSupervisor, StartReportsStartingThenReadyAndHandsOutTheEnginesUrl) {
  engine_test::place_stub(dir.path());
  record_launches();
  quilva::start_engine(handle);

  // Two words: the start is announced before the probe succeeds.
  ASSERT_TRUE(wait_for_words(2));
  EXPECT_EQ(words(), (Words{"starting", "ready"}));
  auto record = take_record();
  ASSERT_TRUE(record.has_value());
  // The expected URL is built from the port the engine received in its environment, so the test
  // does not depend on how the port is chosen.
  const std::string expected = "http://127.0.0.1:" + record->variable("QUILVA_ENGINE_PORT").value_or("?");
  EXPECT_EQ(base_url(), expected);
  EXPECT_EQ(engine_test::recorded_engine_pid(state), record->pid);
  // generation counts starts; one start gives 1.
  EXPECT_EQ(state.generation.load(), 1u);

  engine_test::UrlCall call(handle, state);
  auto url = call.answer(kPatience);
  ASSERT_TRUE(url.has_value());
  ASSERT_TRUE(url->has_value()) << url->error();
  EXPECT_EQ(**url, expected);
  // The URL is stored by the time "ready" is reported, so the callback runs inside
  // wait_for_engine_url on this thread.
  EXPECT_TRUE(call.answered_on_calling_thread());  // stored already: no wait
}

TEST_F(EngineSupervisor, TheEngineGetsItsFourVariablesInOrderAfterWhatItInherits) {
  engine_test::place_stub(dir.path());
  record_launches();
  // A stale value in our own environment must not reach the engine beside the real one.
  engine_test::ScopedEnv stale({{"QUILVA_APP_VERSION", "0.0.1"}, {"QUILVA_TEST_INHERITED", "sí"}});
  quilva::start_engine(handle);

  auto record = take_record();
  ASSERT_TRUE(record.has_value());
  const auto& env = record->environment;
  ASSERT_GE(env.size(), 4u);
  // The four variables set by the supervisor must be the last entries of the engine's environment,
  // in exactly this order.
  const Words last_four(env.end() - 4, env.end());
  EXPECT_EQ(last_four,
            (Words{"QUILVA_ENGINE_ONLY=1", "QUILVA_ENGINE_PORT=" + record->variable("QUILVA_ENGINE_PORT").value_or("?"),
                   "QUILVA_APP_VERSION=" + std::string(quilva::kProductVersion),
                   "QUILVA_PARENT_PID=" + std::to_string(::getpid())}));
  // Exactly one version entry: the inherited stale value must be dropped, not merely followed by
  // the real one.
  EXPECT_EQ(
      std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("QUILVA_APP_VERSION="); }),
      1);
  EXPECT_EQ(record->variable("QUILVA_TEST_INHERITED"), "sí");
  EXPECT_GT(std::stoi(record->variable("QUILVA_ENGINE_PORT").value_or("0")), 0);
  // No arguments beyond the program name, the inherited working directory, and only descriptors 0,
  // 1 and 2 listed in the record.
  EXPECT_EQ(record->argc, 1);
  EXPECT_EQ(record->cwd, std::filesystem::current_path().string());
  EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));
}

TEST_F(EngineSupervisor, AMissingExecutableReportsFailedAndRecordsNoEngine) {
  // No stub is placed, so nothing exists at either location.
  quilva::start_engine(handle);

  ASSERT_TRUE(wait_for_words(2));
  EXPECT_EQ(words(), (Words{"starting", "failed"}));
  EXPECT_FALSE(child_recorded());
  EXPECT_EQ(base_url(), std::nullopt);
  EXPECT_EQ(state.generation.load(), 1u);  // the failed launch still counts as a start
  // A launch that fails starts no watchdog.
  EXPECT_FALSE(state.watchdog_running.load());

  engine_test::UrlCall call(handle, state);
  auto url = call.answer(kPatience);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(call.answered_on_calling_thread());  // no wait at all
  ASSERT_FALSE(url->has_value());
  EXPECT_EQ(url->error(), "motor no disponible");
}

// Which of the two locations is launched: the first at which anything exists.
struct LocationCase {
  const char* label;
  bool nested_runs;  // engine/QUILVA/QUILVA.exe: the stand-in (true) or a file that cannot run
  // Whether anything is placed at the nested path at all; nested_runs only matters when this is
  // true.
  bool nested_there;
  bool flat_runs;  // engine/QUILVA.exe likewise
  bool flat_there;
  // Word expected right after "starting".
  const char* verdict;
};

class EngineLocation : public EngineSupervisor, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(EngineLocation, IsTheFirstPathAtWhichSomethingExists) {
  const auto& c = GetParam();
  // Writes either a copy of the stub or a text file that exists but cannot run, creating parent
  // folders first.
  auto put = [&](const char* relative, bool runs) {
    if (runs) {
      engine_test::place_stub(dir.path(), relative);
    } else {
      std::filesystem::create_directories((dir.path() / relative).parent_path());
      std::ofstream(dir.path() / relative) << "not a program";
    }
  };
  if (c.nested_there) put("engine/QUILVA/QUILVA.exe", c.nested_runs);
  if (c.flat_there) put("engine/QUILVA.exe", c.flat_runs);

  quilva::start_engine(handle);
  ASSERT_TRUE(wait_for_words(2));
  EXPECT_EQ(words(), (Words{"starting", c.verdict}));
}

// The middle row has both paths present, the nested one unrunnable and the flat one runnable, and
// ends "failed". This shows that existence, not whether the file can run, picks the path. The
// labels become the test names.
INSTANTIATE_TEST_SUITE_P(Cases, EngineLocation,
                         ::testing::Values(LocationCase{"both_there_nested_wins", true, true, false, true, "ready"},
                                           LocationCase{"nested_there_but_broken_is_still_chosen", false, true, true,
                                                        true, "failed"},
                                           LocationCase{"only_flat_there", false, false, true, true, "ready"}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(EngineSupervisor, WithoutAResourceFolderTheEngineIsLookedForUnderTheWorkingDirectory) {
  // With the resource folder lookup failing, the supervisor falls back to the working directory.
  app.set_resource_dir_error("no resource folder");
  engine_test::place_stub(dir.path());
  const auto previous = std::filesystem::current_path();
  // The working directory is restored right after start_engine, so this test relies on the path
  // being resolved during that call.
  std::filesystem::current_path(dir.path());
  quilva::start_engine(handle);
  std::filesystem::current_path(previous);

  ASSERT_TRUE(wait_for_words(2));
  EXPECT_EQ(words(), (Words{"starting", "ready"}));
}

// How the probe judges what the engine answers.
struct ProbeCase {
  const char* label;
  // Environment variables the stub reads; they are set before the start and kept for the whole
  // test.
  std::vector<std::pair<std::string, std::string>> stub_settings;
  const char* verdict;
};

class ProbeVerdict : public EngineSupervisor, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeVerdict, FollowsTheEnginesAnswer) {
  // A shorter deadline, so the failing rows end after 0.7 s.
  state.timings.health_probe_deadline = 700ms;
  engine_test::place_stub(dir.path());
  engine_test::ScopedEnv settings(GetParam().stub_settings);
  quilva::start_engine(handle);

  ASSERT_TRUE(wait_for_words(2));
  EXPECT_EQ(words(), (Words{"starting", GetParam().verdict}));
  EXPECT_TRUE(child_recorded());  // a probe that gives up leaves the engine running
  // A URL is stored only for a "ready" verdict.
  EXPECT_EQ(base_url().has_value(), std::string(GetParam().verdict) == "ready");
  // The probe reports once, and the watchdog says nothing while the engine keeps running.
  EXPECT_TRUE(no_word_beyond(2, 200ms));
}

// The rows show that only a 200 status gives "ready", that bytes which are not UTF-8 fail, and
// that silent or mute engines fail at the deadline. The stream rows show that only the status line
// is judged, even when the body never ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeVerdict,
    ::testing::Values(
        ProbeCase{"answers_200", {{"QUILVA_STUB_MODE", "ok"}}, "ready"},
        ProbeCase{"answers_200_late", {{"QUILVA_STUB_MODE", "delay"}, {"QUILVA_STUB_DELAY_MS", "100"}}, "ready"},
        ProbeCase{"listens_late", {{"QUILVA_STUB_LISTEN_DELAY_MS", "200"}}, "ready"},
        ProbeCase{"answers_200_and_keeps_the_connection", {{"QUILVA_STUB_MODE", "keepopen"}}, "ready"},
        ProbeCase{"answers_503", {{"QUILVA_STUB_MODE", "never200"}}, "failed"},
        ProbeCase{"answers_200_with_bytes_that_are_not_utf8", {{"QUILVA_STUB_MODE", "badutf8"}}, "failed"},
        ProbeCase{"never_listens", {{"QUILVA_STUB_MODE", "silent"}}, "failed"},
        ProbeCase{"takes_the_connection_and_never_answers", {{"QUILVA_STUB_MODE", "mute"}}, "failed"},
        // The reply is judged by what fits the probe's reading: its status line.
        ProbeCase{"answers_503_with_a_body_without_end", {{"QUILVA_STUB_MODE", "stream"}}, "failed"},
        ProbeCase{"answers_200_with_a_body_without_end", {{"QUILVA_STUB_MODE", "stream200"}}, "ready"},
        ProbeCase{"answers_503_a_byte_at_a_time_without_end", {{"QUILVA_STUB_MODE", "trickle"}}, "failed"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(EngineSupervisor, AnEngineThatExitsByItselfIsReportedOnceAndNotRestarted) {
  engine_test::place_stub(dir.path());
  // The stub exits 300 ms after launch, well after the probe has succeeded.
  engine_test::ScopedEnv exits({{"QUILVA_STUB_EXIT_AFTER_MS", "300"}});
  quilva::start_engine(handle);

  ASSERT_TRUE(wait_for_words(3));
  // The third word comes from the watchdog seeing the exit.
  EXPECT_EQ(words(), (Words{"starting", "ready", "failed"}));
  // The exit clears the recorded engine and the stored URL.
  EXPECT_FALSE(child_recorded());
  EXPECT_EQ(base_url(), std::nullopt);
  EXPECT_TRUE(wait_until([&] { return !state.watchdog_running.load(); }, kPatience));

  engine_test::UrlCall call(handle, state);
  auto url = call.answer(kPatience);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(call.answered_on_calling_thread());
  ASSERT_FALSE(url->has_value());
  EXPECT_EQ(url->error(), "motor no disponible");
  // No restart follows: nothing more arrives within 300 ms.
  EXPECT_TRUE(no_word_beyond(3, 300ms));
  // The exited engine has been reaped, not left as a zombie.
  EXPECT_EQ(engine_test::live_children(), 0u);
  EXPECT_EQ(engine_test::zombie_children(), 0u);
}

TEST_F(EngineSupervisor, AnEngineThatDiesBeforeAnsweringIsReportedByTheWatchdogAndAgainAtTheProbesDeadline) {
  engine_test::place_stub(dir.path());
  // The stub never listens and exits at 100 ms. The watchdog reports the exit, and the probe keeps
  // trying until its 700 ms deadline and reports again; exactly two "failed" words, no third.
  engine_test::ScopedEnv dies({{"QUILVA_STUB_MODE", "silent"}, {"QUILVA_STUB_EXIT_AFTER_MS", "100"}});
  state.timings.health_probe_deadline = 700ms;
  quilva::start_engine(handle);

  ASSERT_TRUE(wait_for_words(3));
  EXPECT_EQ(words(), (Words{"starting", "failed", "failed"}));
  EXPECT_TRUE(no_word_beyond(3, 200ms));
}

TEST_F(EngineSupervisor, AnOldProbeThatGivesUpAfterARestartReportsNothing) {
  engine_test::place_stub(dir.path());
  {
    // The silent mode is scoped to this block, so only the first engine gets it and the restart
    // launches a normal one.
    engine_test::ScopedEnv silent({{"QUILVA_STUB_MODE", "silent"}});
    quilva::start_engine(handle);
  }
  // Waits for the first "starting" so the restart's words come after it.
  ASSERT_TRUE(wait_for_words(1));
  quilva::restart_engine(handle);

  ASSERT_TRUE(wait_for_words(3));
  EXPECT_EQ(words(), (Words{"starting", "starting", "ready"}));
  // Well past the first probe's deadline: still no word from it.
  EXPECT_TRUE(no_word_beyond(3, state.timings.health_probe_deadline + 300ms));
  EXPECT_TRUE(base_url().has_value());
}

TEST_F(EngineSupervisor, AnOldProbeThatSucceedsAfterARestartStoresAndReportsNothing) {
  engine_test::place_stub(dir.path());
  record_launches();
  {
    engine_test::ScopedEnv silent({{"QUILVA_STUB_MODE", "silent"}});
    quilva::start_engine(handle);
  }
  auto first = take_record();
  ASSERT_TRUE(first.has_value());
  // Port of the first engine, which its probe is still trying after the restart.
  const auto old_port = static_cast<std::uint16_t>(std::stoi(first->variable("QUILVA_ENGINE_PORT").value_or("0")));

  quilva::restart_engine(handle);
  ASSERT_TRUE(wait_for_words(3));
  const auto new_url = base_url();
  ASSERT_TRUE(new_url.has_value());

  // Answer the first start's probe, which is still knocking at the old port.
  os::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int yes = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(old_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  // Blocks until the old probe connects, which it only does while it is still retrying before its
  // 1.5 s deadline.
  os::UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(connection.valid());
  std::string request(64, '\0');
  // MSG_WAITALL waits for all 64 bytes; the request must match the supervisor's health request
  // byte for byte.
  ASSERT_EQ(::recv(connection.get(), request.data(), request.size(), MSG_WAITALL), 64);
  EXPECT_EQ(request, quilva::kEngineHealthRequest);
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
  // process.
  ASSERT_EQ(::send(connection.get(), reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
  connection.reset();

  // Having got a 200, the old probe must neither report "ready" nor replace the stored URL.
  EXPECT_TRUE(no_word_beyond(3, 300ms));
  EXPECT_EQ(words(), (Words{"starting", "starting", "ready"}));
  EXPECT_EQ(base_url(), new_url);
}

TEST_F(EngineSupervisor, RestartEndsTheRunningEngineAndStartsANewOne) {
  engine_test::place_stub(dir.path());
  record_launches();
  quilva::restart_engine(handle);  // with nothing to stop
  ASSERT_TRUE(wait_for_words(2));
  auto first = take_record();
  ASSERT_TRUE(first.has_value());

  quilva::restart_engine(handle);
  EXPECT_FALSE(engine_test::process_exists(first->pid));  // ended and waited for before the new start
  ASSERT_TRUE(wait_for_words(4));
  EXPECT_EQ(words(), (Words{"starting", "ready", "starting", "ready"}));
  auto second = take_record();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(engine_test::recorded_engine_pid(state), second->pid);
  EXPECT_EQ(ask_url().value_or("none"), "http://127.0.0.1:" + second->variable("QUILVA_ENGINE_PORT").value_or("?"));
  // One generation for each of the two starts.
  EXPECT_EQ(state.generation.load(), 2u);
}

TEST_F(EngineSupervisor, OneWatchdogWatchesAcrossRestartsAndANewOneFollowsAReport) {
  engine_test::place_stub(dir.path());
  // The sampler polls thread names every millisecond and keeps the highest count, so even a brief
  // second watchdog is caught.
  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> most_watchdogs{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      const std::size_t now = engine_test::threads_named("engine-watchdog");
      if (now > most_watchdogs.load()) most_watchdogs.store(now);
      std::this_thread::sleep_for(1ms);
    }
  });

  quilva::start_engine(handle);
  for (int restart = 0; restart < 10; ++restart) {
    quilva::restart_engine(handle);
    // Half a watchdog period between restarts lets the watchdog run while restarts overlap it.
    std::this_thread::sleep_for(state.timings.watchdog_period / 2);  // let cycles run between restarts
  }
  ASSERT_TRUE(wait_until([&] { return base_url().has_value(); }, kPatience));
  EXPECT_TRUE(wait_until([] { return engine_test::threads_named("engine-watchdog") == 1; }, kPatience));

  // The engine is killed from outside: one report, and that watchdog ends.
  const auto pid = engine_test::recorded_engine_pid(state);
  ASSERT_TRUE(pid.has_value());
  const std::size_t before = words().size();
  // The engine is killed from outside the supervisor.
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  ASSERT_TRUE(wait_for_words(before + 1));
  EXPECT_EQ(words().back(), "failed");
  EXPECT_TRUE(wait_until([] { return engine_test::threads_named("engine-watchdog") == 0; }, kPatience));

  // The next start brings a new one.
  quilva::restart_engine(handle);
  EXPECT_TRUE(wait_until([] { return engine_test::threads_named("engine-watchdog") == 1; }, kPatience));

  sampling.store(false);
  sampler.join();
  EXPECT_EQ(most_watchdogs.load(), 1u);
  const Words seen = words();
  // All ten restarts ended their engines without a report; only the kill produced one.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "failed"), 1);  // no stopped engine was reported
}

TEST_F(EngineSupervisor, TheWatchdogSleepsUntilTheEngineEndsOrTheRecordChangesNotUntilItsPeriod) {
  engine_test::place_stub(dir.path());
  state.timings.watchdog_period = std::chrono::hours(1);  // only a wake can make it look
  quilva::start_engine(handle);
  ASSERT_TRUE(wait_for_words(2));
  quilva::restart_engine(handle);  // the sleeping watchdog goes on with the new engine
  ASSERT_TRUE(wait_for_words(4));

  const auto pid = engine_test::recorded_engine_pid(state);
  ASSERT_TRUE(pid.has_value());
  // With a one-hour period, a fifth word can only come from the watchdog being woken by the
  // engine's end.
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  ASSERT_TRUE(wait_for_words(5));
  EXPECT_EQ(words(), (Words{"starting", "ready", "starting", "ready", "failed"}));

  quilva::restart_engine(handle);
  // Words six and seven are "starting" and "ready" of the start that follows the report.
  ASSERT_TRUE(wait_for_words(7));
  // The fixture's shutdown must end this watchdog, asleep on a live engine, at once.
}

TEST_F(EngineSupervisor, ShutdownTwiceEndsTheEngineOnceAndReportsNothing) {
  engine_test::place_stub(dir.path());
  quilva::start_engine(handle);
  ASSERT_TRUE(wait_for_words(2));
  const auto pid = engine_test::recorded_engine_pid(state);
  ASSERT_TRUE(pid.has_value());

  quilva::shutdown_engine(handle);
  // process_exists also counts zombies, so this shows shutdown ended the engine and reaped it
  // before returning.
  EXPECT_FALSE(engine_test::process_exists(*pid));
  // The second shutdown finds nothing to stop.
  quilva::shutdown_engine(handle);

  // stopping stays set after shutdown, and the engine that was stopped is not reported as failed.
  EXPECT_TRUE(state.stopping.load());
  EXPECT_FALSE(child_recorded());
  EXPECT_EQ(base_url(), std::nullopt);
  EXPECT_TRUE(wait_until([&] { return !state.watchdog_running.load(); }, kPatience));
  EXPECT_TRUE(no_word_beyond(2, 200ms));
  EXPECT_EQ(words(), (Words{"starting", "ready"}));
}

TEST_F(EngineSupervisor, RestartAfterShutdownKeepsTheWatchdogGoing) {
  engine_test::place_stub(dir.path());
  state.timings.watchdog_period = 300ms;  // room to restart before the watchdog's next look
  quilva::start_engine(handle);
  ASSERT_TRUE(wait_for_words(2));
  quilva::shutdown_engine(handle);
  quilva::restart_engine(handle);
  ASSERT_TRUE(wait_for_words(4));
  // A restart clears the stopping flag set by the earlier shutdown.
  EXPECT_FALSE(state.stopping.load());

  const auto pid = engine_test::recorded_engine_pid(state);
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  // The watchdog still reports the later death as a fifth word.
  ASSERT_TRUE(wait_for_words(5));
  EXPECT_EQ(words(), (Words{"starting", "ready", "starting", "ready", "failed"}));
}

TEST_F(EngineSupervisor, UrlWaitIsAnsweredLaterOnceTheProbeHasStoredIt) {
  engine_test::place_stub(dir.path());
  // The engine begins listening only after 300 ms, so the call is made before the probe can
  // succeed.
  engine_test::ScopedEnv late({{"QUILVA_STUB_LISTEN_DELAY_MS", "300"}});
  quilva::start_engine(handle);

  engine_test::UrlCall call(handle, state);
  auto url = call.answer(kPatience);
  ASSERT_TRUE(url.has_value()) << "no answer";
  ASSERT_TRUE(url->has_value()) << url->error();
  EXPECT_EQ(**url, base_url().value_or("none"));
  EXPECT_FALSE(call.answered_on_calling_thread()) << "the caller was held until the engine came up";
  ASSERT_TRUE(wait_for_words(2));
  EXPECT_EQ(words(), (Words{"starting", "ready"}));
  // The answer came no earlier than the "ready" event's timestamp.
  EXPECT_TRUE(call.answered_at() >= app.events().back().at);  // it did wait for the probe
}

TEST_F(EngineSupervisor, UrlWaitRejectsAtItsDeadlineWhenNoUrlIsStored) {
  engine_test::place_stub(dir.path());
  state.timings.engine_url_wait = 300ms;
  // The engine dies during the wait: the wait still runs to its deadline.
  engine_test::ScopedEnv dies({{"QUILVA_STUB_MODE", "silent"}, {"QUILVA_STUB_EXIT_AFTER_MS", "50"}});
  quilva::start_engine(handle);

  const auto asked = std::chrono::steady_clock::now();
  engine_test::UrlCall call(handle, state);
  auto url = call.answer(kPatience);
  ASSERT_TRUE(url.has_value()) << "no answer";
  // Measured from before the call: the rejection comes no sooner than engine_url_wait, although
  // the engine died at 50 ms.
  EXPECT_GE(call.answered_at() - asked, state.timings.engine_url_wait);
  ASSERT_FALSE(url->has_value());
  EXPECT_EQ(url->error(), "motor no disponible");
}

// What ends a wait for the URL of an engine that has not come up, other than its deadline.
struct WaitEndCase {
  const char* label;
  // restart is the only field that varies between the two rows.
  bool restart;  // restart_engine (the new engine comes up at once); otherwise shutdown_engine
};

class UrlWaitEnd : public EngineSupervisor, public ::testing::WithParamInterface<WaitEndCase> {};

TEST_P(UrlWaitEnd, RejectsTheWaitAtOnceAndNeverHandsOutTheOldEngine) {
  state.timings.engine_url_wait = std::chrono::hours(1);  // only the stop can end it in time
  engine_test::place_stub(dir.path());
  {
    engine_test::ScopedEnv silent({{"QUILVA_STUB_MODE", "silent"}});
    quilva::start_engine(handle);
  }
  engine_test::UrlCall waiting(handle, state);
  // After 100 ms with no answer the call is still pending, as the engine is silent.
  ASSERT_FALSE(waiting.answer(100ms).has_value()) << "answered before the engine came up";

  if (GetParam().restart) {
    quilva::restart_engine(handle);
  } else {
    quilva::shutdown_engine(handle);
  }
  auto answer = waiting.answer(kPatience);
  ASSERT_TRUE(answer.has_value()) << "the wait outlived the engine it waited for";
  ASSERT_FALSE(answer->has_value()) << "answered " << **answer;
  EXPECT_EQ(answer->error(), "motor no disponible");
  // The thread serving the waits ends once its waits are answered.
  EXPECT_TRUE(wait_until([] { return engine_test::threads_named("engine-url-wait") == 0; }, kPatience));

  if (GetParam().restart) {
    // The new engine's URL goes to whoever asks now.
    ASSERT_TRUE(wait_for_words(3));
    EXPECT_EQ(words(), (Words{"starting", "starting", "ready"}));
    // A call made now gets the new engine's stored URL.
    EXPECT_EQ(ask_url().value_or("none"), base_url().value_or("?"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlWaitEnd,
                         ::testing::Values(WaitEndCase{"restart", true}, WaitEndCase{"shutdown", false}),
                         [](const auto& row) { return std::string(row.param.label); });

// What ends many calls that wait for the URL of one engine.
enum class WaitsEnd { EngineComesUp, Restart, Shutdown, Deadline };
struct ManyWaitsCase {
  const char* label;
  WaitsEnd end;
};

class ManyUrlWaits : public EngineSupervisor, public ::testing::WithParamInterface<ManyWaitsCase> {};

TEST_P(ManyUrlWaits, ShareOneThreadAndAreAllAnswered) {
  constexpr std::size_t kCalls = 500;
  const WaitsEnd end = GetParam().end;
  // Only the Deadline row gets a short wait; in the others the one-hour wait means only the event
  // under test can end the calls in time.
  state.timings.engine_url_wait = end == WaitsEnd::Deadline ? 300ms : std::chrono::milliseconds(1h);
  engine_test::place_stub(dir.path());
  {
    // Long enough for every call to be made while the engine is still starting.
    using Setting = std::pair<std::string, std::string>;
    // EngineComesUp delays listening by 1 s; the other rows make the engine silent so it never
    // becomes ready.
    const engine_test::ScopedEnv engine({end == WaitsEnd::EngineComesUp ? Setting{"QUILVA_STUB_LISTEN_DELAY_MS", "1000"}
                                                                        : Setting{"QUILVA_STUB_MODE", "silent"}});
    quilva::start_engine(handle);
  }
  // Thread count before the calls, to check that 500 waits add at most one thread.
  const std::size_t before = engine_test::thread_count();
  std::vector<engine_test::UrlCall> calls;
  calls.reserve(kCalls);
  for (std::size_t call = 0; call < kCalls; ++call) calls.emplace_back(handle, state);
  EXPECT_LE(engine_test::thread_count(), before + 1) << "threads grew with the waiting calls";

  if (end == WaitsEnd::Restart) quilva::restart_engine(handle);
  if (end == WaitsEnd::Shutdown) quilva::shutdown_engine(handle);
  std::size_t answered = 0;
  for (const auto& call : calls) {
    const auto answer = call.answer(kPatience);
    // Calls with no answer within kPatience are skipped here and show up in the count check below.
    if (!answer) continue;
    ++answered;
    if (end == WaitsEnd::EngineComesUp) {
      // Every call gets the stored URL.
      EXPECT_EQ(answer->value_or("motor no disponible"), base_url().value_or("none"));
    } else {
      // Every other ending must reject each call; a URL handed out would fail here too.
      EXPECT_EQ(answer->has_value() ? **answer : answer->error(), "motor no disponible");
    }
  }
  EXPECT_EQ(answered, kCalls);
  EXPECT_TRUE(wait_until([] { return engine_test::threads_named("engine-url-wait") == 0; }, kPatience));
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyUrlWaits,
                         ::testing::Values(ManyWaitsCase{"engine_comes_up", WaitsEnd::EngineComesUp},
                                           ManyWaitsCase{"restart", WaitsEnd::Restart},
                                           ManyWaitsCase{"shutdown", WaitsEnd::Shutdown},
                                           ManyWaitsCase{"deadline", WaitsEnd::Deadline}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(EngineSupervisor, AnEngineThatEndsWhileItsProbeReadsTheAnswerIsNeverReportedReady) {
  // The engine answers 200 and ends at once, while a helper of it keeps the connection going
  // for a while: the watchdog sees the end before the probe has finished reading.
  engine_test::place_stub(dir.path());
  // The stub answers 200 and exits, while a helper holds the connection for 250 ms.
  engine_test::ScopedEnv dies({{"QUILVA_STUB_MODE", "diesanswering"}, {"QUILVA_STUB_HOLD_MS", "250"}});
  quilva::start_engine(handle);

  ASSERT_TRUE(wait_for_words(2));
  EXPECT_EQ(words(), (Words{"starting", "failed"}));
  // Past the helper's hold, the probe's read and its deadline: no "ready" after the "failed".
  EXPECT_TRUE(no_word_beyond(2, state.timings.health_probe_deadline + 300ms)) << ::testing::PrintToString(words());
  EXPECT_EQ(base_url(), std::nullopt);
  // No URL is handed out for an engine that was never ready.
  EXPECT_FALSE(ask_url().has_value());
}

TEST_F(EngineSupervisor, ManyRestartsLeaveOneEngineNoZombieAndNoFailure) {
  engine_test::place_stub(dir.path());
  // Thirty restarts back to back, the first with nothing to stop, none waiting for its probe.
  for (int restart = 0; restart < 30; ++restart) quilva::restart_engine(handle);
  // Only the last start's probe can store its URL.
  ASSERT_TRUE(wait_until([&] { return base_url().has_value(); }, kPatience));
  // Exactly one engine is alive: each restart ended and reaped the previous one.
  EXPECT_EQ(engine_test::live_children(), 1u);
  EXPECT_EQ(engine_test::zombie_children(), 0u);
  const Words seen = words();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "starting"), 30);
  // No "failed": stopped engines are not reported and stale probes stay silent.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "failed"), 0);
}

}  // namespace
