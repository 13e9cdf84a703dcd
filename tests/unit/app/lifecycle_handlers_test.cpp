/*
 * Tests the window and run event handlers against a fake application. Each test sends events
 * through handle_window_event or handle_run_event, then checks the managed EngineState's stopping
 * flag and URL, the calls the fake window records, and that the fake application saw no events.
 */
#include <gtest/gtest.h>

#include "app/run_application.hpp"
#include "engine/engine_state.hpp"
#include "framework/testing/fake_app.hpp"

namespace quilva {
namespace {

class LifecycleHandlers : public ::testing::Test {
 protected:
  // state_ and window_ are taken from fake_, which is declared first and so built first.
  LifecycleHandlers() : state_(fake_.manage<EngineState>()), window_(fake_.add_window("main")), app_(fake_.handle()) {}

  static fw::WindowEvent event(fw::WindowEventKind kind) {
    fw::WindowEvent e;
    e.kind = kind;
    return e;
  }

  fw::testing::FakeApp fake_;
  EngineState& state_;
  std::shared_ptr<fw::testing::FakeWindow> window_;
  fw::AppHandle app_;
};

TEST_F(LifecycleHandlers, ACloseRequestMarksTheEngineStoppingAndClearsItsUrlWithoutTouchingTheWindow) {
  // Gives the engine a URL first, so the test can see the close request clear it.
  state_.url.with_locked([](EngineUrl& url) { url.base_url = "http://127.0.0.1:1234"; });
  handle_window_event(app_, *window_, event(fw::WindowEventKind::CloseRequested));
  EXPECT_TRUE(state_.stopping.load());
  EXPECT_FALSE(stored_base_url(state_).has_value());
  EXPECT_TRUE(window_->calls.empty());  // the close itself is never prevented or redone
  EXPECT_TRUE(fake_.events().empty());
}

TEST_F(LifecycleHandlers, AScaleChangeSetsTheOuterSizeAgainInPhysicalPixels) {
  // The handler reads the outer size and sets that same size back, 2720 by 1720; the event's inner
  // size plays no part.
  window_->size = {2720, 1720};
  fw::WindowEvent change = event(fw::WindowEventKind::ScaleChanged);
  change.scale_factor = 2.0;
  change.new_inner_size = {100, 100};  // not used
  handle_window_event(app_, *window_, change);
  EXPECT_EQ(window_->calls, (std::vector<std::string>{"outer_size", "set_size(2720,1720)"}));
}

TEST_F(LifecycleHandlers, AScaleChangeWhoseSizeCannotBeReadSetsNothing) {
  window_->fail_with("outer_size", "no size");
  handle_window_event(app_, *window_, event(fw::WindowEventKind::ScaleChanged));
  // A failed size read ends the handling: there is no set_size call after outer_size.
  EXPECT_EQ(window_->calls, std::vector<std::string>{"outer_size"});
}

TEST_F(LifecycleHandlers, OtherWindowEventsDoNothing) {
  for (auto kind : {fw::WindowEventKind::Destroyed, fw::WindowEventKind::Focused, fw::WindowEventKind::Moved,
                    fw::WindowEventKind::Resized})
    handle_window_event(app_, *window_, event(kind));
  EXPECT_TRUE(window_->calls.empty());
  EXPECT_FALSE(state_.stopping.load());
}

TEST_F(LifecycleHandlers, OnlyTheExitEventStopsTheEngine) {
  fw::RunEvent ready{fw::RunEventKind::Ready, 0};
  fw::RunEvent exit_requested{fw::RunEventKind::ExitRequested, 0};
  handle_run_event(app_, ready);
  handle_run_event(app_, exit_requested);
  EXPECT_FALSE(state_.stopping.load());
  handle_run_event(app_, fw::RunEvent{fw::RunEventKind::Exit, 0});
  EXPECT_TRUE(state_.stopping.load());
  // Twice (close, then exit) is fine: the second finds nothing to stop.
  handle_run_event(app_, fw::RunEvent{fw::RunEventKind::Exit, 0});
  // Neither Exit event, nor the other run events, sent anything to the application.
  EXPECT_TRUE(fake_.events().empty());
}

}  // namespace
}  // namespace quilva
