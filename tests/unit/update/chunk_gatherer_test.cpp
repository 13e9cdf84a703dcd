// How the pieces of a download become the chunks that are reported and kept: full chunks,
// chunks that waited long enough, and the rest at the end, with every byte once and in order.
#include "chunk_gatherer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace fw::plugins::update_detail {
namespace {

using std::chrono::milliseconds;

// One thing that happens to the gatherer: bytes arrive, time passes, or the body ends.
struct Step {
  enum Kind { Add, Tick, Finish } kind;
  std::size_t length = 0;  // for Add
  int at_ms = 0;           // for Add and Tick
};
Step add(std::size_t length, int at_ms) { return {Step::Add, length, at_ms}; }
Step tick(int at_ms) { return {Step::Tick, 0, at_ms}; }
Step finish() { return {Step::Finish}; }

TEST(ChunkGatherer, HandsOnFullChunksChunksThatWaitedAndTheRestAtTheEnd) {
  struct Case {
    const char* label;
    std::size_t max_bytes;
    std::vector<Step> steps;
    std::vector<std::size_t> chunks;
  };
  // Chunks of up to 10 bytes, or what arrived within 100 ms of a chunk's first byte.
  const Case cases[] = {
      {"small pieces fill a chunk", 10, {add(4, 0), add(4, 1), add(4, 2), finish()}, {10, 2}},
      {"a large piece is cut into full chunks", 10, {add(25, 0), finish()}, {10, 10, 5}},
      {"a chunk that is exactly full goes at once", 10, {add(10, 0), finish()}, {10}},
      {"an old chunk goes with the next piece", 10, {add(3, 0), add(2, 100), finish()}, {5}},
      {"a quiet line hands on what waited", 10, {add(3, 0), tick(99), tick(100), tick(500), finish()}, {3}},
      {"age counts from a chunk's first byte",
       10,
       {add(3, 0), add(2, 99), tick(150), add(1, 160), tick(200), tick(260)},
       {5, 1}},
      {"an empty piece starts no chunk", 10, {add(0, 0), tick(300), add(2, 310), tick(400), finish()}, {2}},
      {"nothing arrives, nothing is handed on", 10, {tick(0), tick(1000), finish()}, {}},
      {"without gathering every piece goes as it is", 0, {add(3, 0), add(0, 1), add(20, 2), finish()}, {3, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChunkGatherer gatherer(c.max_bytes, milliseconds(100));
    const auto start = ChunkGatherer::Clock::time_point{};
    std::string sent, handed;
    std::vector<std::size_t> lengths;
    const ChunkGatherer::HandOver hand_over = [&](std::string_view chunk) -> Status {
      lengths.push_back(chunk.size());
      handed.append(chunk);
      return {};
    };
    for (const Step& step : c.steps) {
      Status done;
      if (step.kind == Step::Add) {
        std::string piece;
        for (std::size_t i = 0; i < step.length; ++i) piece += static_cast<char>('a' + (sent.size() + i) % 26);
        sent += piece;
        done = gatherer.add(piece, start + milliseconds(step.at_ms), hand_over);
      } else if (step.kind == Step::Tick) {
        done = gatherer.tick(start + milliseconds(step.at_ms), hand_over);
      } else {
        done = gatherer.finish(hand_over);
      }
      ASSERT_TRUE(done) << done.error();
    }
    EXPECT_EQ(lengths, c.chunks);
    // Nothing lost, nothing twice, nothing out of order (up to what is still gathered).
    EXPECT_EQ(handed, sent.substr(0, handed.size()));
  }
}

TEST(ChunkGatherer, StopsAtTheFirstChunkItsReaderRefuses) {
  ChunkGatherer gatherer(10, milliseconds(100));
  int handed = 0;
  const ChunkGatherer::HandOver refuse_second = [&](std::string_view) -> Status {
    return ++handed == 2 ? fail("disk full") : Status{};
  };
  const auto added = gatherer.add(std::string(35, 'x'), ChunkGatherer::Clock::time_point{}, refuse_second);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "disk full");
  EXPECT_EQ(handed, 2);
}

}  // namespace
}  // namespace fw::plugins::update_detail
