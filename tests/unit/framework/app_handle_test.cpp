/*
 * Exercises AppHandle through FakeApp: finding managed state by type, the order in which an event
 * reaches web views and listeners, a Responder answered once when shared across threads, reading
 * arguments from InvokeRequest, and looking up the calling window. The WorkerPool tests check that
 * every spawned task runs and that blocked tasks do not stop a later task from starting. They also
 * check that new tasks still run after idle threads have ended, and that a task dropping the last
 * AppHandle destroys the application on its own worker thread without hanging.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/detail/app_core.hpp"
#include "framework/testing/fake_app.hpp"

namespace fw {
namespace {

struct Counter {
  int value = 0;
};

TEST(AppHandle, FindsManagedStatesByTypeAndNamesAMissingOne) {
  testing::FakeApp fake;
  fake.manage<Counter>().value = 7;
  AppHandle app = fake.handle();
  ASSERT_NE(app.try_state<Counter>(), nullptr);
  EXPECT_EQ(app.try_state<Counter>()->value, 7);
  // An unmanaged type gives a null pointer from try_state and an error result from state, whose
  // message names the problem.
  EXPECT_EQ(app.try_state<std::string>(), nullptr);
  auto missing = app.state<std::string>();
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("state not managed"), std::string::npos);
}

TEST(AppHandle, EmitReachesWebViewsThenInProcessListeners) {
  testing::FakeApp fake;
  AppHandle app = fake.handle();
  std::vector<std::string> order;
  // The listener records how many web-view events FakeApp held when it ran, so the single entry
  // proves the web views got the event first.
  auto id = app.listen("engine-state", [&](const Json& payload) {
    order.push_back("listener saw " + payload.get<std::string>() + " after " + std::to_string(fake.events().size()) +
                    " web view event(s)");
  });
  ASSERT_TRUE(app.emit("engine-state", Json("ready")));
  // "other" has no listener. After unlisten, "failed" still reaches the web views but no longer
  // reaches the removed listener.
  ASSERT_TRUE(app.emit("other", Json(1)));
  app.unlisten(id);
  ASSERT_TRUE(app.emit("engine-state", Json("failed")));
  EXPECT_EQ(order, std::vector<std::string>{"listener saw ready after 1 web view event(s)"});
  EXPECT_EQ(fake.event_words("engine-state"), (std::vector<std::string>{"ready", "failed"}));
}

TEST(Responder, AnswersOnceFromAnyThread) {
  std::atomic<int> answers{0};
  Json last;
  Responder responder([&](bool ok, Json value) {
    ++answers;
    EXPECT_TRUE(ok);
    last = std::move(value);
  });
  std::latch go(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, copy = responder] {
      go.wait();
      copy.resolve(Json(true));
    });
  // Releasing the latch once lets all threads race to resolve at the same moment.
  go.count_down();
  for (auto& thread : threads) thread.join();
  // Coming after a resolution, this reject must not reach the callback, which would otherwise
  // count a second answer and see ok false.
  responder.reject("too late");
  EXPECT_EQ(answers.load(), 1);
  EXPECT_EQ(last, Json(true));
  EXPECT_TRUE(responder.answered());
}

TEST(InvokeRequest, ReadsTextArgumentsAndNamesWhatIsWrong) {
  testing::FakeApp fake;
  // The unexpected key "extra" is ignored when color is read.
  auto ok = fake.call("set_background", Json{{"color", "#060D09"}, {"extra", 1}});
  EXPECT_EQ(ok.request->string_arg("color").value(), "#060D09");

  auto missing = fake.call("set_background", Json::object()).request->string_arg("color");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing required key color"), std::string::npos);

  auto number = fake.call("set_background", Json{{"color", 5}}).request->string_arg("color");
  ASSERT_FALSE(number);
  EXPECT_NE(number.error().find("expected a string"), std::string::npos);

  // Arguments that are not an object also produce an error; its text is not checked.
  auto not_object = fake.call("set_background", Json::array()).request->string_arg("color");
  EXPECT_FALSE(not_object);
}

TEST(InvokeRequest, TheCallingWindowMustExist) {
  testing::FakeApp fake;
  fake.add_window("main");
  // window() is non-empty only when the call's label names a window that was added.
  EXPECT_TRUE(fake.call("ready", Json::object(), "main").request->window());
  EXPECT_FALSE(fake.call("ready", Json::object(), "other").request->window());
}

TEST(WorkerPool, RunsEverySpawnedTask) {
  testing::FakeApp fake;
  AppHandle app = fake.handle();
  constexpr int kTasks = 200;
  std::latch done(kTasks);
  std::atomic<int> ran{0};
  for (int i = 0; i < kTasks; ++i)
    app.spawn([&] {
      ++ran;
      done.count_down();
    });
  done.wait();
  EXPECT_EQ(ran.load(), kTasks);
}

// Tasks that wait on something another task brings about: a pool with fewer threads than
// waiting tasks never gets there.
TEST(WorkerPool, ATaskThatWaitsHoldsUpNoOtherTask) {
  testing::FakeApp fake;
  AppHandle app = fake.handle();
  // The 24 tasks block until the release task runs, and it is spawned after all of them. It can
  // only start if the pool runs it alongside the blocked tasks.
  constexpr int kWaiting = 24;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int finished = 0;
  for (int i = 0; i < kWaiting; ++i)
    app.spawn([&] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return released; });
      ++finished;
      changed.notify_all();
    });
  app.spawn([&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  });

  std::unique_lock lock(mutex);
  // The 30-second bound turns a stuck pool into a failed expectation instead of a hung run.
  const bool all = changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished == kWaiting; });
  EXPECT_TRUE(all) << finished << " of the waiting tasks ended";
  // Whatever happened, nothing may still wait on this frame's variables when it ends.
  released = true;
  changed.notify_all();
  // This wait has no time limit; it ends once every released task has finished.
  changed.wait(lock, [&] { return finished == kWaiting; });
}

TEST(WorkerPool, RunsTasksAfterItsIdleThreadsHaveEnded) {
  // A pool whose idle threads end after one millisecond.
  detail::WorkerPool pool(std::chrono::milliseconds(1));
  for (int round = 0; round < 3; ++round) {
    std::latch done(2);
    pool.spawn([&] { done.count_down(); });
    pool.spawn([&] { done.count_down(); });
    done.wait();
    // Longer than the idle limit: the threads of this round end before the next one spawns.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Its destructor tells which thread ended the application.
struct Farewell {
  // Points at a local of the test; while it is null the destructor records nothing.
  std::thread::id* ended_on = nullptr;
  ~Farewell() {
    if (ended_on) *ended_on = std::this_thread::get_id();
  }
};

TEST(WorkerPool, ATaskHoldingTheLastHandleMayEndTheApplication) {
  std::latch released(1);
  std::latch dropped(1);
  std::thread::id ended_on;
  std::thread::id task_thread;
  std::weak_ptr<detail::AppCore> core;
  {
    testing::FakeApp fake;
    fake.manage<Farewell>().ended_on = &ended_on;
    AppHandle app = fake.handle();
    // A weak_ptr watches the core's lifetime without keeping it alive.
    core = app.core();
    // The handle is captured by value in a mutable lambda so the task can overwrite its own copy.
    app.spawn([app, &released, &dropped, &task_thread]() mutable {
      released.wait();
      task_thread = std::this_thread::get_id();
      app = AppHandle(nullptr);  // drops the last handle, on a worker thread
      dropped.count_down();
    });
    // fake and app go out of scope here; the task now holds the last reference
  }
  // Once the block has ended, only the task's copy keeps the core alive while the task waits on
  // released.
  EXPECT_FALSE(core.expired()) << "the application ended while a task still held it";
  released.count_down();
  dropped.wait();  // a pool that joined its own thread would have ended the process by now
  EXPECT_TRUE(core.expired());
  // Farewell ran its destructor on the task's thread, so the core was destroyed where the last
  // handle was dropped.
  EXPECT_EQ(ended_on, task_thread) << "the application did not end with the task's handle";
}

}  // namespace
}  // namespace fw
