#include <brotli/encode.h>

#include <algorithm>

#include "embed_assets/page.hpp"

namespace quilva::asset_generator {

Result<Bytes> brotli_compress(std::span<const std::uint8_t> bytes) {
  constexpr int kQuality = 11;
  constexpr int kWindowBits = 22;
  // The bound is for whole-buffer compression; a little slack covers the empty input.
  Bytes out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64));
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(kQuality, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &out_size,
                             out.data()))
    return std::unexpected(std::string("Brotli compression failed"));
  out.resize(out_size);
  return out;
}

}  // namespace quilva::asset_generator
