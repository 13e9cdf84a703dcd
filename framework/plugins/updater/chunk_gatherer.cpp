/*
 * Fills chunks of at most `max_bytes_` from incoming pieces and passes each on through `hand_on`
 * when it is full, older than `max_age_`, or at `finish`; `hand_on` is the only place a chunk
 * leaves and is cleared.
 */
#include "chunk_gatherer.hpp"

#include <algorithm>

namespace fw::plugins::update_detail {

Status ChunkGatherer::add(std::string_view bytes, Clock::time_point now, const HandOver& hand_over) {
  if (max_bytes_ == 0) return bytes.empty() ? Status{} : hand_over(bytes);
  while (!bytes.empty()) {
    if (chunk_.empty()) {
      chunk_.reserve(max_bytes_);
      started_ = now;
    }
    // Takes only what still fits: with 100 as the limit and 70 held, a 50-byte piece adds 30,
    // hands the chunk on, and starts the next chunk with 20.
    const std::size_t taken = std::min(bytes.size(), max_bytes_ - chunk_.size());
    chunk_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (chunk_.size() == max_bytes_) {
      if (auto handed = hand_on(hand_over); !handed) return handed;
    }
  }
  return tick(now, hand_over);
}

Status ChunkGatherer::tick(Clock::time_point now, const HandOver& hand_over) {
  if (chunk_.empty() || now - started_ < max_age_) return {};
  return hand_on(hand_over);
}

Status ChunkGatherer::finish(const HandOver& hand_over) { return chunk_.empty() ? Status{} : hand_on(hand_over); }

Status ChunkGatherer::hand_on(const HandOver& hand_over) {
  Status handed = hand_over(chunk_);
  chunk_.clear();
  return handed;
}

}  // namespace fw::plugins::update_detail
