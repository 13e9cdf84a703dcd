#include "framework/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace fw {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes one stored stream as it is read, straight into the reader's buffer.
class BrotliReader final : public AssetReader {
 public:
  BrotliReader(std::span<const std::uint8_t> stream, std::optional<std::size_t> plain_size)
      : decoder_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)),
        next_in_(stream.data()),
        available_in_(stream.size()),
        plain_size_(plain_size) {}

  std::optional<std::size_t> size() const override { return plain_size_; }

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (!decoder_) return fail("cannot decode the stored file: out of memory");
    std::size_t available_out = out.size();
    std::uint8_t* next_out = out.data();
    while (!finished_ && available_out > 0) {
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(decoder_.get(), &available_in_, &next_in_, &available_out, &next_out, nullptr);
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        // Bytes after the end of the stream mean the stored entry is not one clean stream.
        if (available_in_ != 0) return fail("the stored file is damaged");
        finished_ = true;
      } else if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        // The whole stream was given from the start, so wanting more input means it is cut short.
        return fail("the stored file is damaged");
      }
    }
    return out.size() - available_out;
  }

 private:
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder_;
  const std::uint8_t* next_in_;
  std::size_t available_in_;
  std::optional<std::size_t> plain_size_;
  bool finished_ = false;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // With the right hint the stream decodes in one pass into a buffer of exactly its size.
  std::vector<std::uint8_t> out(std::max<std::size_t>(size_hint, 1));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t produced = 0;
  for (;;) {
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored entry is not one clean stream.
        if (available_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(std::max<std::size_t>(out.size() * 2, 4096));
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: it is cut short
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

void AssetTable::setup(const AppHandle& /*app*/) {}

std::optional<std::size_t> AssetTable::find(std::string_view path) const {
  auto assets = data_.assets;
  auto found = std::lower_bound(assets.begin(), assets.end(), path,
                                [](const StoredAsset& asset, std::string_view key) { return asset.path < key; });
  if (found == assets.end() || found->path != path) return std::nullopt;
  return static_cast<std::size_t>(found - assets.begin());
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const auto index = find(path);
  if (!index) return std::nullopt;
  std::size_t hint = *index < data_.plain_sizes.size() ? data_.plain_sizes[*index] : 0;
  return brotli_decompress(data_.assets[*index].bytes, hint);
}

std::unique_ptr<AssetReader> AssetTable::open(std::string_view path) const {
  const auto index = find(path);
  if (!index) return nullptr;
  std::optional<std::size_t> size;
  if (*index < data_.plain_sizes.size()) size = data_.plain_sizes[*index];
  return std::make_unique<BrotliReader>(data_.assets[*index].bytes, size);
}

std::vector<ScriptHash> AssetTable::policy_hashes(std::string_view page_path) const {
  std::vector<ScriptHash> hashes;
  hashes.reserve(data_.script_hashes.size());
  for (std::string_view hash : data_.script_hashes) hashes.push_back({ScriptHash::Kind::Script, std::string(hash)});
  auto pages = data_.html_hashes;
  auto page = std::lower_bound(pages.begin(), pages.end(), page_path,
                               [](const HtmlPageHashes& entry, std::string_view key) { return entry.path < key; });
  if (page != pages.end() && page->path == page_path) {
    for (std::string_view hash : page->hashes) {
      ScriptHash inline_hash{ScriptHash::Kind::Script, std::string(hash)};
      // An inline script identical to a script file already has its hash in the list.
      if (std::find(hashes.begin(), hashes.end(), inline_hash) == hashes.end())
        hashes.push_back(std::move(inline_hash));
    }
  }
  return hashes;
}

}  // namespace fw
