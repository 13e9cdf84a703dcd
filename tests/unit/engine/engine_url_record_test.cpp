// The URL's record keeps the calls that wait for the URL and answers them when a change settles
// them or their deadline passes: outside its lock, and with one thread for all the deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_url.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = quilva::EngineUrlRecord::Clock;

constexpr auto kPatience = 5s;  // bound of every wait for something that should happen

// What one waiting call was told, and whether the record could be reached from another thread
// meanwhile: an answer given under the record's lock would find it taken until it returned.
struct Told {
  std::optional<std::string> url;
  std::thread::id on;
  Clock::time_point at;
  bool record_free = false;
};

class Answers {
 public:
  explicit Answers(quilva::EngineUrlRecord& record) : record_(record) {}

  quilva::UrlAnswer next() {
    return [this](std::optional<std::string> url) {
      Told told{std::move(url), std::this_thread::get_id(), Clock::now()};
      // Detached: were the lock held, a waited-for thread would wait for this answer in turn.
      auto looked = std::make_shared<std::promise<void>>();
      auto done = looked->get_future();
      std::thread([this, looked] {
        (void)record_.read([](const quilva::EngineUrl& now) { return now.generation; });
        looked->set_value();
      }).detach();
      told.record_free = done.wait_for(kPatience) == std::future_status::ready;
      const std::lock_guard lock(mutex_);
      told_.push_back(std::move(told));
    };
  }
  [[nodiscard]] std::vector<Told> told() const {
    const std::lock_guard lock(mutex_);
    return told_;
  }

 private:
  quilva::EngineUrlRecord& record_;
  mutable std::mutex mutex_;
  std::vector<Told> told_;
};

// A record whose start 1 is coming up: its probe may still store a URL.
void start_one(quilva::EngineUrlRecord& record) {
  record.with_locked([](quilva::EngineUrl& url) { url = quilva::EngineUrl{1, true, false, std::nullopt}; });
}

// How a change to the record settles a call that waits for start 1's URL.
struct ChangeCase {
  const char* label;
  std::function<void(quilva::EngineUrl&)> change;
  std::optional<std::string> answer;  // none: told there is no URL
};

class SettlingChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SettlingChange, AnswersTheWaitOnTheChangingThreadOnceTheLockIsLetGo) {
  quilva::EngineUrlRecord record;
  Answers answers(record);
  start_one(record);
  const bool start_deadline_thread = record.wait(1, Clock::now() + 1h, answers.next());
  EXPECT_TRUE(start_deadline_thread) << "no deadline thread ran, yet none was asked for";
  EXPECT_TRUE(answers.told().empty()) << "answered before anything changed";

  record.with_locked(GetParam().change);
  const auto told = answers.told();
  ASSERT_EQ(told.size(), 1u) << "the change did not settle the wait";
  EXPECT_EQ(told[0].url, GetParam().answer);
  EXPECT_EQ(told[0].on, std::this_thread::get_id());
  EXPECT_TRUE(told[0].record_free) << "answered with the record's lock held";

  // A later change does not answer it again.
  record.with_locked([](quilva::EngineUrl& url) { url.stopped = true; });
  EXPECT_EQ(answers.told().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettlingChange,
    ::testing::Values(ChangeCase{"its_probe_stores_the_url",
                                 [](quilva::EngineUrl& url) { url.base_url = "http://127.0.0.1:40000"; },
                                 "http://127.0.0.1:40000"},
                      ChangeCase{"a_newer_start_overtakes_it",
                                 [](quilva::EngineUrl& url) { url = quilva::EngineUrl{2, true, false, std::nullopt}; },
                                 std::nullopt},
                      ChangeCase{"its_engine_is_stopped",
                                 [](quilva::EngineUrl& url) {
                                   url.accepting = false;
                                   url.stopped = true;
                                 },
                                 std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(EngineUrlRecord, AWaitThatTheRecordSettlesAlreadyIsAnsweredAtOnceAndNeedsNoThread) {
  quilva::EngineUrlRecord record;
  Answers answers(record);
  record.with_locked([](quilva::EngineUrl& url) { url = quilva::EngineUrl{2, true, false, "http://127.0.0.1:40001"}; });
  EXPECT_FALSE(record.wait(2, Clock::now() + 1h, answers.next()));
  EXPECT_FALSE(record.wait(1, Clock::now() + 1h, answers.next()));  // an overtaken start's
  const auto told = answers.told();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].url, "http://127.0.0.1:40001");
  EXPECT_EQ(told[1].url, std::nullopt);
}

TEST(EngineUrlRecord, OneThreadGivesUpOnEveryWaitAtItsOwnDeadlineAndEndsWithTheLast) {
  quilva::EngineUrlRecord record;
  Answers answers(record);
  start_one(record);
  // Its engine is seen to end: that settles nothing, the waits run on to their deadlines.
  record.with_locked([](quilva::EngineUrl& url) { url.accepting = false; });

  // Handed over out of their deadlines' order; only the first asks for the thread.
  const auto now = Clock::now();
  const std::vector<Clock::time_point> deadlines = {now + 240ms, now + 80ms, now + 160ms};
  std::vector<bool> asked_for_thread;
  for (const auto deadline : deadlines) asked_for_thread.push_back(record.wait(1, deadline, answers.next()));
  EXPECT_EQ(asked_for_thread, (std::vector<bool>{true, false, false}));

  std::thread deadlines_thread([&] { record.serve_deadlines(); });
  const auto serving = deadlines_thread.get_id();
  // The thread returns once no call waits; a join that never came back would hang the test.
  deadlines_thread.join();

  const auto told = answers.told();
  ASSERT_EQ(told.size(), 3u);
  const std::vector<Clock::time_point> in_order = {deadlines[1], deadlines[2], deadlines[0]};
  for (std::size_t i = 0; i < told.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(told[i].url, std::nullopt);
    EXPECT_EQ(told[i].on, serving);
    EXPECT_GE(told[i].at, in_order[i]) << "given up before its deadline";
    EXPECT_TRUE(told[i].record_free) << "answered with the record's lock held";
  }

  // With the thread gone, the next wait asks for one again.
  EXPECT_TRUE(record.wait(1, Clock::now() + 1h, answers.next()));
  record.give_up_waits();
  EXPECT_EQ(answers.told().size(), 4u);
}

TEST(EngineUrlRecord, TheDeadlineThreadEndsOnceAChangeHasSettledEveryWait) {
  quilva::EngineUrlRecord record;
  Answers answers(record);
  start_one(record);
  ASSERT_TRUE(record.wait(1, Clock::now() + 1h, answers.next()));
  std::thread deadlines_thread([&] { record.serve_deadlines(); });
  record.with_locked([](quilva::EngineUrl& url) { url.base_url = "http://127.0.0.1:40002"; });
  // Sleeping towards an hour away, it must be woken to end: a join that never came back would
  // hang the test.
  deadlines_thread.join();
  ASSERT_EQ(answers.told().size(), 1u);
  EXPECT_EQ(answers.told()[0].url, "http://127.0.0.1:40002");
}

}  // namespace
