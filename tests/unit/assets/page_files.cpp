/*
 * Reads a page folder straight from disk and computes the values an embedded asset table is
 * checked against. folder_files keys each regular file's bytes by "/" plus its relative path,
 * sha256_source builds a quoted SHA-256 policy source in base64, and brotli_decode runs the
 * library's one-shot decoder. The functions share no state.
 */
#include "page_files.hpp"

#include <brotli/decode.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace page_files {

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The stream-buffer iterators copy bytes unformatted, so no whitespace or line ending is
  // altered; a file that fails to open yields an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, Bytes> folder_files(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink))
    if (entry.is_regular_file()) {
      std::string key = "/";
      // generic_string always uses '/' separators, so "sub/a.js" under the folder becomes the key
      // "/sub/a.js" on every platform.
      key += fs::relative(entry.path(), folder).generic_string();
      files[key] = read_file(entry.path());
    }
  return files;
}

std::string sha256_source(std::span<const std::uint8_t> bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // A 32-byte digest encodes to 44 base64 characters (11 groups of 4), and EVP_EncodeBlock also
  // writes a terminating NUL, hence 45.
  unsigned char text[45];
  EVP_EncodeBlock(text, digest, 32);
  // Only the 44 characters are kept, so the result is always 8 + 44 + 1 = 53 characters long.
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), 44) + "'";
}

std::string sha256_source(std::string_view text) {
  return sha256_source({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream, std::size_t plain_size) {
  // The spare byte keeps the buffer non-empty for an empty file; a stream whose output does not
  // fit makes the call fail and gives nullopt.
  Bytes out(plain_size + 1);
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &out_size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  // out_size comes back as the decoded length, so the spare byte is dropped when the output
  // matches plain_size.
  out.resize(out_size);
  return out;
}

}  // namespace page_files
