/*
 * Checks one rule for every window operation: an open FakeWindow passes the call to its backend
 * and hands back the backend's error text unchanged, while a destroyed one refuses with a fixed
 * text and records no call. Both tests walk the same table from every_operation. Each row wraps
 * its call as a Status-returning function, so getters and setters can be checked the same way. The
 * row's name also serves as the prefix the fake records and as the key fail_with uses, so a new
 * operation must be added under the name the fake records for it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/testing/fake_window.hpp"

namespace fw {
namespace {

using testing::FakeWindow;

// Every operation of the window layer, as a call that reports only whether it succeeded and,
// when it failed, why.
struct Operation {
  // Must begin the text the fake records in calls, and is the key passed to fail_with.
  const char* name;
  std::function<Status(Window&)> run;
};

// Drops the value of a successful Result so getters fit the Status-returning shape of the table; a
// failure keeps its error text through fail.
template <class T>
Status outcome(const Result<T>& result) {
  if (result) return {};
  return fail(result.error());
}

// Built once on first use as a function-local static and shared by both tests.
const std::vector<Operation>& every_operation() {
  static const std::vector<Operation> operations = {
      {"outer_position", [](Window& w) { return outcome(w.outer_position()); }},
      {"inner_position", [](Window& w) { return outcome(w.inner_position()); }},
      {"outer_size", [](Window& w) { return outcome(w.outer_size()); }},
      {"inner_size", [](Window& w) { return outcome(w.inner_size()); }},
      {"scale_factor", [](Window& w) { return outcome(w.scale_factor()); }},
      {"available_monitors", [](Window& w) { return outcome(w.available_monitors()); }},
      {"primary_monitor", [](Window& w) { return outcome(w.primary_monitor()); }},
      {"current_monitor", [](Window& w) { return outcome(w.current_monitor()); }},
      {"cursor_position", [](Window& w) { return outcome(w.cursor_position()); }},
      {"set_position", [](Window& w) { return w.set_position({10, 20}); }},
      {"set_size", [](Window& w) { return w.set_size({800, 600}); }},
      {"title", [](Window& w) { return outcome(w.title()); }},
      {"show", [](Window& w) { return w.show(); }},
      {"minimize", [](Window& w) { return w.minimize(); }},
      {"unminimize", [](Window& w) { return w.unminimize(); }},
      {"maximize", [](Window& w) { return w.maximize(); }},
      {"unmaximize", [](Window& w) { return w.unmaximize(); }},
      {"is_maximized", [](Window& w) { return outcome(w.is_maximized()); }},
      {"is_minimized", [](Window& w) { return outcome(w.is_minimized()); }},
      {"is_fullscreen", [](Window& w) { return outcome(w.is_fullscreen()); }},
      {"is_visible", [](Window& w) { return outcome(w.is_visible()); }},
      {"is_focused", [](Window& w) { return outcome(w.is_focused()); }},
      {"is_enabled", [](Window& w) { return outcome(w.is_enabled()); }},
      {"is_decorated", [](Window& w) { return outcome(w.is_decorated()); }},
      {"is_resizable", [](Window& w) { return outcome(w.is_resizable()); }},
      {"is_maximizable", [](Window& w) { return outcome(w.is_maximizable()); }},
      {"is_minimizable", [](Window& w) { return outcome(w.is_minimizable()); }},
      {"is_closable", [](Window& w) { return outcome(w.is_closable()); }},
      {"is_always_on_top", [](Window& w) { return outcome(w.is_always_on_top()); }},
      {"set_focus", [](Window& w) { return w.set_focus(); }},
      {"close", [](Window& w) { return w.close(); }},
      {"start_dragging", [](Window& w) { return w.start_dragging(); }},
      {"set_background_color", [](Window& w) { return w.set_background_color(Rgba{1, 2, 3, 255}); }},
      {"set_webview_background_color", [](Window& w) { return w.set_webview_background_color(std::nullopt); }},
  };
  return operations;
}

TEST(WindowRules, AnOpenWindowHandsEveryOperationToItsBackendAndPassesItsErrorOn) {
  for (const auto& operation : every_operation()) {
    SCOPED_TRACE(operation.name);
    // A fresh window per operation, so calls holds only this operation's entry.
    FakeWindow window;
    EXPECT_TRUE(operation.run(window));
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_TRUE(window.calls[0].starts_with(operation.name)) << window.calls[0];

    // Makes only this operation fail, and the check below shows the text reaches the caller as
    // given.
    window.fail_with(operation.name, "the display went away");
    auto failed = operation.run(window);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the display went away");
  }
}

TEST(WindowRules, AClosedWindowRefusesEveryOperationWithoutReachingItsBackend) {
  for (const auto& operation : every_operation()) {
    SCOPED_TRACE(operation.name);
    FakeWindow window;
    // After destroy the window must refuse before recording anything, which the empty calls list
    // below confirms.
    window.destroy();
    auto refused = operation.run(window);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the window is closed");
    EXPECT_TRUE(window.calls.empty());
  }
}

}  // namespace
}  // namespace fw
