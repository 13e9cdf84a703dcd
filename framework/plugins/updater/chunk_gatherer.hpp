#pragma once
// Gathers the pieces of a response body, as the network delivers them, into chunks for its
// reader: a chunk is handed on once it holds `max_bytes`, once `max_age` has passed since its
// first byte arrived, and when the body is complete. A large download then costs one hand-over
// per chunk instead of one per network read (16 KiB), while a slow line still hands on what
// it has every `max_age`.
//
// Thread: one, the transfer's.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace fw::plugins::update_detail {

class ChunkGatherer {
 public:
  using Clock = std::chrono::steady_clock;
  // Receives one chunk; an error stops the gathering and is returned by the call that handed
  // the chunk on.
  using HandOver = std::function<Status(std::string_view chunk)>;

  // A `max_bytes` of 0 gathers nothing: every piece is handed on as it comes.
  ChunkGatherer(std::size_t max_bytes, std::chrono::milliseconds max_age) : max_bytes_(max_bytes), max_age_(max_age) {}

  // `bytes` arrived at `now`. Hands on every chunk this fills, and the chunk under way if it is
  // old enough.
  [[nodiscard]] Status add(std::string_view bytes, Clock::time_point now, const HandOver& hand_over);
  // Time passed without bytes: hands on the chunk under way if it is old enough.
  [[nodiscard]] Status tick(Clock::time_point now, const HandOver& hand_over);
  // The body is complete: hands on what is left.
  [[nodiscard]] Status finish(const HandOver& hand_over);

 private:
  Status hand_on(const HandOver& hand_over);

  const std::size_t max_bytes_;
  const std::chrono::milliseconds max_age_;
  std::string chunk_;
  Clock::time_point started_;  // when the first byte of `chunk_` arrived
};

}  // namespace fw::plugins::update_detail
