#pragma once
// The BLAKE2b-512 digest of a file that is still being written, made on a thread of its own so
// that hashing takes the download no time. It reads the file back rather than taking the bytes
// from the writer: what it hashes is what was written, and what will be run.
//
// Thread: the owner calls grown_to() and finish(); the digest thread only reads the file.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framework/result.hpp"
#include "os/file.hpp"

namespace fw::plugins::update_detail {

using Blake2b512 = std::array<unsigned char, 64>;

class GrowingFileDigest {
 public:
  // Starts hashing `file` from its first byte, reading it where its writer does not write. The
  // file must outlive the digest.
  [[nodiscard]] static Result<std::unique_ptr<GrowingFileDigest>> start(const os::File& file);
  GrowingFileDigest(const GrowingFileDigest&) = delete;
  GrowingFileDigest& operator=(const GrowingFileDigest&) = delete;
  // Stops hashing, if it has not ended, and waits for the thread.
  ~GrowingFileDigest();

  // The first `size` bytes of the file are written.
  void grown_to(std::uint64_t size);
  // The file is complete at `size` bytes: waits until they are hashed.
  [[nodiscard]] Result<Blake2b512> finish(std::uint64_t size);

 private:
  explicit GrowingFileDigest(const os::File& file) : file_(file) {}
  void run();

  const os::File& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t available_ = 0;  // written so far
  std::uint64_t announced_ = 0;  // what the digest thread was last told of
  bool complete_ = false;
  std::atomic<bool> stopping_{false};
  std::optional<Result<Blake2b512>> outcome_;
  std::thread thread_;
};

}  // namespace fw::plugins::update_detail
