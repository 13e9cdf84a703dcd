/*
 * Hashes a file with BLAKE2b-512 on a thread of its own while another thread keeps writing it. The
 * writer reports growth through grown_to and the end through finish. Both update counters shared
 * under one mutex and wake the digest thread through one condition variable. The digest thread
 * reads the file back in pieces of at most 1 MiB and leaves its digest, or its first failure, in
 * `outcome_` for finish.
 */
#include "package_digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace fw::plugins::update_detail {
namespace {

// Large reads keep the digest thread's wake-ups and system calls few; it is the only buffer.
constexpr std::uint64_t kReadSize = 1024 * 1024;

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Result<std::unique_ptr<GrowingFileDigest>> GrowingFileDigest::start(const os::File& file) {
  // The constructor is private, so start is the only way to make a digest, and it always comes
  // with its thread.
  std::unique_ptr<GrowingFileDigest> digest(new GrowingFileDigest(file));
  try {
    // The thread holds a raw pointer; the destructor joins it, so the object outlives the thread.
    // If the thread cannot start, `thread_` stays unjoinable and the destructor skips the join.
    digest->thread_ = std::thread([raw = digest.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return fail(std::string("could not start checking the update: ") + error.what());
  }
  return digest;
}

GrowingFileDigest::~GrowingFileDigest() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the digest thread cannot test it and then miss the wake-up. run then
    // returns without setting an outcome.
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GrowingFileDigest::grown_to(std::uint64_t size) {
  std::lock_guard lock(mutex_);
  available_ = size;
  // The digest thread waits for a whole read's worth; waking it for less only costs.
  if (available_ - announced_ >= kReadSize) {
    announced_ = available_;
    changed_.notify_all();
  }
}

Result<Blake2b512> GrowingFileDigest::finish(std::uint64_t size) {
  std::unique_lock lock(mutex_);
  available_ = size;
  complete_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return outcome_.has_value(); });
  return *outcome_;
}

void GrowingFileDigest::run() {
  auto conclude = [&](Result<Blake2b512> outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    changed_.notify_all();
  };
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
    return conclude(fail("the update's digest could not be computed"));

  std::vector<unsigned char> buffer(kReadSize);
  std::uint64_t hashed = 0;
  for (;;) {
    std::uint64_t until = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || complete_ || available_ - hashed >= kReadSize; });
      if (stopping_) return;
      // Ends only once the writer has declared the final size and every byte up to it has been
      // hashed.
      if (complete_ && hashed >= available_) break;
      until = available_;
    }
    while (hashed < until && !stopping_) {
      const auto got =
          file_.read_at(hashed, std::span(buffer).first(static_cast<std::size_t>(std::min(until - hashed, kReadSize))));
      if (!got) return conclude(fail("could not read the update back: " + got.error()));
      // A zero-byte read before `until` means the file holds less than was announced, which would
      // otherwise loop forever.
      if (*got == 0) return conclude(fail("could not read the update back: it is shorter than what was written"));
      if (EVP_DigestUpdate(context.get(), buffer.data(), *got) != 1)
        return conclude(fail("the update's digest could not be computed"));
      hashed += *got;
    }
  }
  Blake2b512 digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
    return conclude(fail("the update's digest could not be computed"));
  conclude(digest);
}

}  // namespace fw::plugins::update_detail
