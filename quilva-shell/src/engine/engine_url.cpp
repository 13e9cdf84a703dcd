#include "engine/engine_url.hpp"

#include <algorithm>
#include <cstddef>

namespace quilva {
namespace {

// What a wait for the URL makes of it as it stands.
struct Verdict {
  bool settled = false;            // the wait ends now
  std::optional<std::string> url;  // with this URL, or with nothing
};

// A URL is only ever stored by the current start's probe and withdrawn when its engine goes,
// so a wait that sees one hands out a live address; once its start is overtaken or its engine
// stopped, no URL of its own can come any more. An engine seen to end settles nothing: the
// wait runs on to a stored URL, a stop or restart, or its deadline.
Verdict verdict(const EngineUrl& url, std::uint64_t generation) {
  if (url.generation != generation || url.stopped) return {true, std::nullopt};
  if (url.base_url) return {true, url.base_url};
  return {};
}

}  // namespace

void EngineUrlRecord::Answers::send() {
  for (Answer& answer : pending_) answer.to(std::move(answer.url));
  pending_.clear();
}

void EngineUrlRecord::settle(Answers& answers) {
  // The waits that go on keep their order, closing up over the ones that leave.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < waits_.size(); ++at) {
    Verdict now = verdict(url_, waits_[at].generation);
    if (now.settled) {
      answers.add(std::move(waits_[at].answer), std::move(now.url));
    } else {
      if (kept != at) waits_[kept] = std::move(waits_[at]);
      ++kept;
    }
  }
  if (kept == waits_.size()) return;
  waits_.erase(waits_.begin() + static_cast<std::ptrdiff_t>(kept), waits_.end());
  waits_changed_.notify_one();
}

bool EngineUrlRecord::wait(std::uint64_t generation, Clock::time_point deadline, UrlAnswer answer) {
  std::unique_lock lock(mutex_);
  if (Verdict now = verdict(url_, generation); now.settled) {
    lock.unlock();
    answer(std::move(now.url));
    return false;
  }
  const auto later = std::upper_bound(waits_.begin(), waits_.end(), deadline,
                                      [](Clock::time_point at, const Wait& wait) { return at < wait.deadline; });
  const bool first = later == waits_.begin();
  waits_.insert(later, Wait{generation, deadline, std::move(answer)});
  if (first) waits_changed_.notify_one();
  return !std::exchange(deadline_thread_running_, true);
}

void EngineUrlRecord::serve_deadlines() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = Clock::now();
    const auto pending =
        std::find_if(waits_.begin(), waits_.end(), [&](const Wait& wait) { return wait.deadline > now; });
    Answers due;
    for (auto wait = waits_.begin(); wait != pending; ++wait) due.add(std::move(wait->answer), std::nullopt);
    waits_.erase(waits_.begin(), pending);
    // The thread ends with the last wait; the next wait starts another.
    const bool last = waits_.empty();
    if (last) deadline_thread_running_ = false;

    lock.unlock();
    due.send();
    if (last) return;
    lock.lock();
    if (waits_.empty()) continue;
    // A copy: the waits may move in memory while the lock is let go in the sleep.
    const Clock::time_point next = waits_.front().deadline;
    waits_changed_.wait_until(lock, next);
  }
}

void EngineUrlRecord::give_up_waits() {
  Answers answers;
  const std::lock_guard lock(mutex_);
  for (Wait& wait : waits_) answers.add(std::move(wait.answer), std::nullopt);
  waits_.clear();
  deadline_thread_running_ = false;
}

}  // namespace quilva
