#include <gtest/gtest.h>

#include "app/engine_commands.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "framework/testing/fake_app.hpp"

namespace {

TEST(EngineUrl, IsRepliedAtOnceWhileStoredAndAgainOnEveryCall) {
  quilva::EngineState state;
  state.timings.engine_url_wait = std::chrono::hours(1);  // a wait would hang the test
  state.base_url.value = "http://127.0.0.1:51234";
  for (int call = 0; call < 3; ++call) {
    auto url = quilva::wait_for_engine_url(state);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, "http://127.0.0.1:51234");
  }
  EXPECT_EQ(state.base_url.value, "http://127.0.0.1:51234");
}

TEST(EngineUrl, IsRefusedAtOnceWhenNoEngineProcessIsRecorded) {
  quilva::EngineState state;
  state.timings.engine_url_wait = std::chrono::hours(1);
  auto url = quilva::wait_for_engine_url(state);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), "motor no disponible");
}

TEST(EngineSupervisor, WithoutItsStateStartReportsFailedAndStopAndRestartDoNothingElse) {
  fw::testing::FakeApp app;
  auto handle = app.handle();
  quilva::shutdown_engine(handle);
  quilva::restart_engine(handle);
  EXPECT_EQ(app.event_words("engine-state"), std::vector<std::string>{"failed"});
}

}  // namespace
