#pragma once
// The engine base URL, which start may still publish one, and the calls that wait for it.
//
// Thread: any. The record has one lock, held only for a look or a change and the settling of
// the waiting calls that follows it; the answers go out once it is let go, on the thread that
// made the change (or, at a deadline, on the one deadline thread), so an answer may come back
// to the record. The probe's "ready" is the one event emitted under it (see health_probe.cpp).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quilva {

// The engine's address and which start may still publish one.
struct EngineUrl {
  // The start this speaks of: the latest one that got past the port reservation.
  std::uint64_t generation = 0;
  // Whether the probe of `generation` may still store its URL: from that start until its
  // engine fails to launch, is stopped, or is seen to have ended. A probe that finds it closed
  // stores nothing and reports nothing, so an ended engine is never reported ready.
  bool accepting = false;
  // Set by stop_engine until the next start: waits for the URL give up at once.
  bool stopped = false;
  // The engine base URL ("http://127.0.0.1:<port>"); set only by the probe of `generation`
  // while `accepting`; cleared by every start, every stop and by the watchdog when it sees
  // that engine end.
  std::optional<std::string> base_url;
};

// What a waiting call is told: the URL, or nothing when none can come for it in time.
using UrlAnswer = std::function<void(std::optional<std::string>)>;

class EngineUrlRecord {
 public:
  using Clock = std::chrono::steady_clock;

  EngineUrlRecord() = default;
  EngineUrlRecord(const EngineUrlRecord&) = delete;
  EngineUrlRecord& operator=(const EngineUrlRecord&) = delete;

  // Runs `fn` on the URL with the lock held and gives back what it returns. Then, still under
  // the lock, every waiting call that the change settles leaves the record: it gets the URL
  // once one is stored for its start, and nothing once its start is overtaken or its engine
  // stopped. Those answers go out after the lock is let go, on this thread.
  template <class Fn>
  decltype(auto) with_locked(Fn&& fn) {
    // Destroyed in reverse order: the settling runs after `fn` with the lock held, the answers
    // once it is let go.
    Answers answers;
    const std::lock_guard lock(mutex_);
    const SettleOnExit settle{*this, answers};
    return std::forward<Fn>(fn)(url_);
  }

  // Runs `fn` on the URL with the lock held, for a look only.
  template <class Fn>
  decltype(auto) read(Fn&& fn) {
    const std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(std::as_const(url_));
  }

  // Has `answer` wait for the URL of the start `generation`. When the record settles that
  // already, `answer` gets it at once, on this thread; otherwise the record keeps it until a
  // change settles it or `deadline` passes, whereupon it gets nothing. True when the caller
  // must now start a thread that runs serve_deadlines, because none runs.
  [[nodiscard]] bool wait(std::uint64_t generation, Clock::time_point deadline, UrlAnswer answer);

  // The deadline thread's body: gives every waiting call nothing at its deadline, sleeping
  // between them, and returns once no call waits.
  void serve_deadlines();

  // Gives every waiting call nothing now: for when no deadline thread could be started.
  void give_up_waits();

 private:
  struct Wait {
    std::uint64_t generation = 0;
    Clock::time_point deadline;
    UrlAnswer answer;
  };
  struct Answer {
    UrlAnswer to;
    std::optional<std::string> url;
  };
  // Answers collected under the lock, sent when this is destroyed (after the lock is let go).
  class Answers {
   public:
    Answers() = default;
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;
    ~Answers() { send(); }
    void add(UrlAnswer to, std::optional<std::string> url) { pending_.push_back({std::move(to), std::move(url)}); }
    void send();

   private:
    std::vector<Answer> pending_;
  };
  struct SettleOnExit {
    EngineUrlRecord& record;
    Answers& answers;
    ~SettleOnExit() { record.settle(answers); }
  };

  // Moves every wait that the URL as it stands settles into `answers`. Lock held.
  void settle(Answers& answers);

  std::mutex mutex_;
  // Rung when a wait leaves the record or a new one comes first, so the deadline thread looks
  // at its next deadline again.
  std::condition_variable waits_changed_;
  EngineUrl url_;
  // Waiting calls, by deadline, the earliest first.
  std::vector<Wait> waits_;
  // Whether a deadline thread runs (or is being started) for `waits_`.
  bool deadline_thread_running_ = false;
};

}  // namespace quilva
