/*
 * Checks that wait_for_engine_url answers before it returns, both when a base URL is stored and
 * when no engine process is recorded, and that the supervisor calls emit a single "failed" event
 * when no EngineState is managed. The helper keeps only answers given on the calling thread, and
 * each test sets a one-hour wait so that any answer given later leaves the test stuck instead of
 * passing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "app/engine_commands.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "framework/testing/fake_app.hpp"

namespace {

// The answers that come before wait_for_engine_url returns, on the calling thread.
std::optional<fw::Result<std::string>> immediate_answer(const fw::AppHandle& app, quilva::EngineState& state) {
  std::optional<fw::Result<std::string>> answer;
  const auto caller = std::this_thread::get_id();
  quilva::wait_for_engine_url(app, state, [&](fw::Result<std::string> url) {
    // An answer from another thread is dropped, so an empty optional means nothing was answered
    // during the call itself.
    if (std::this_thread::get_id() == caller) answer = std::move(url);
  });
  return answer;
}

TEST(EngineUrl, IsRepliedAtOnceWhileStoredAndAgainOnEveryCall) {
  fw::testing::FakeApp app;
  auto& state = app.manage<quilva::EngineState>();
  state.timings.engine_url_wait = std::chrono::hours(1);  // a wait would hang the test
  state.url.with_locked([](quilva::EngineUrl& url) { url.base_url = "http://127.0.0.1:51234"; });
  // Three rounds show that answering does not use up the stored URL, and the last check confirms
  // it is still stored afterwards.
  for (int call = 0; call < 3; ++call) {
    auto url = immediate_answer(app.handle(), state);
    ASSERT_TRUE(url.has_value()) << "not answered at once";
    ASSERT_TRUE(url->has_value());
    EXPECT_EQ(**url, "http://127.0.0.1:51234");
  }
  EXPECT_EQ(quilva::stored_base_url(state), "http://127.0.0.1:51234");
}

TEST(EngineUrl, IsRefusedAtOnceWhenNoEngineProcessIsRecorded) {
  fw::testing::FakeApp app;
  auto& state = app.manage<quilva::EngineState>();
  state.timings.engine_url_wait = std::chrono::hours(1);
  auto url = immediate_answer(app.handle(), state);
  ASSERT_TRUE(url.has_value()) << "not answered at once";
  // The inner result holds an error, meaning the call was refused rather than left waiting.
  ASSERT_FALSE(url->has_value());
  EXPECT_EQ(url->error(), "motor no disponible");
}

TEST(EngineSupervisor, WithoutItsStateStartReportsFailedAndStopAndRestartDoNothingElse) {
  fw::testing::FakeApp app;
  auto handle = app.handle();
  // EngineState is never managed here. Together the two calls must emit exactly one engine-state
  // event, "failed", and nothing else.
  quilva::shutdown_engine(handle);
  quilva::restart_engine(handle);
  EXPECT_EQ(app.event_words("engine-state"), std::vector<std::string>{"failed"});
}

}  // namespace
