/*
 * Parses minisign public-key and signature files and verifies signatures with Ed25519 through
 * OpenSSL's EVP interface. Each text is split into lines, its base64 lines are decoded, and
 * fixed-size fields are copied into arrays by byte offset. Verification compares key ids first,
 * then checks the main signature over the data, or over its BLAKE2b-512 digest for the prehashed
 * form. It ends with the global signature over the signature bytes and trusted comment, so a
 * signature whose comment was altered is refused.
 */
#include "minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base64.hpp"

namespace fw::plugins::update_detail {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Decoded key line: 2 algorithm bytes, an 8-byte key id and a 32-byte key, 42 in all; the offsets
// 2 and 10 used below follow from this layout.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
// Decoded signature line: 2 algorithm bytes, an 8-byte key id and a 64-byte signature, 74 in all.
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;

// Splits at line feeds; a carriage return before a line feed belongs to the line break. A text
// ending in a line feed has no empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // For "a", CR, LF, "b", LF the lines are "a" and "b"; for "a", LF, LF, "b" they are "a", "" and
  // "b". A blank line inside the text is kept and counts toward the line-count checks below.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly the first N bytes of `from`, so `from` must hold at least N; each caller checks
// the decoded length before calling.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::transform(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(N), to.begin(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Returns false instead of failing loudly when the key or context cannot be made. The signature is
// always read as 64 bytes, and the whole message goes to a single EVP_DigestVerify call.
bool ed25519_verify(const UpdatePublicKey& key, const std::uint8_t* signature, const unsigned char* message,
                    std::size_t length) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature, 64, message, length) == 1;
}

// Accepts the result only when OpenSSL reports success and exactly 64 bytes were written.
std::optional<std::array<unsigned char, 64>> blake2b512(std::string_view data) {
  std::array<unsigned char, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1 ||
      length != digest.size())
    return std::nullopt;
  return digest;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

// Only the first line's prefix is checked, so the comment text after it is free. A blank third
// line makes the count three and is refused.
Result<UpdatePublicKey> parse_public_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2) return fail("the public key is not a minisign public-key file of two lines");
  if (!lines[0].starts_with("untrusted comment:")) return fail("the public key's first line is not a comment");
  const auto bytes = decode_base64(lines[1]);
  if (!bytes) return fail("the public key's key line is not base64");
  if (bytes->size() != kPublicKeyBytes) return fail("the public key has the wrong length");
  // Public keys have only the "Ed" form; the "ED" and "Ed" distinction applies only to signatures.
  if (bytes->substr(0, 2) != "Ed") return fail("the public key is not an Ed25519 minisign key");
  UpdatePublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

// The settings carry the whole two-line file in base64, so the key is decoded twice: once here,
// then again for its key line.
Result<UpdatePublicKey> parse_public_key_base64(std::string_view text) {
  const auto file = decode_base64(text);
  if (!file) return fail("the public key is not base64");
  return parse_public_key_file(*file);
}

Result<MinisignSignature> parse_signature_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4) return fail("the signature is not a minisign signature file of four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("the signature's first line is not a comment");
  if (!lines[2].starts_with(kTrustedPrefix)) return fail("the signature has no trusted comment");

  const auto bytes = decode_base64(lines[1]);
  if (!bytes || bytes->size() != kSignatureBytes) return fail("the signature line is not a minisign signature");
  MinisignSignature signature;
  const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  // "ED" marks a signature over the BLAKE2b-512 digest, and "Ed" one over the data itself. Any
  // other pair is refused before any key is tried.
  if (algorithm == "ED")
    signature.algorithm = SignatureAlgorithm::Prehashed;
  else if (algorithm == "Ed")
    signature.algorithm = SignatureAlgorithm::Legacy;
  else
    return fail("the signature uses an unknown algorithm");
  copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));

  // These exact bytes, without the prefix, are what the global signature must cover.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != kGlobalSignatureBytes)
    return fail("the signature's global signature is not readable");
  copy_bytes(signature.global_signature, *global);
  return signature;
}

Result<MinisignSignature> parse_signature_base64(std::string_view text) {
  const auto file = decode_base64(text);
  if (!file) return fail("the signature is not base64");
  return parse_signature_file(*file);
}

// Bytes 01 02 03 04 05 06 07 08 give "0807060504030201". Each pair buffer holds two digits and the
// terminator.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // minisign shows the id as a little-endian 64-bit number.
  std::string text;
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(*byte));
    text += pair;
  }
  return text;
}

namespace {

// Compares ids before any cryptography, so a signature from another key fails with both ids named
// rather than as a plain mismatch.
Status check_key(const UpdatePublicKey& key, const MinisignSignature& signature) {
  if (signature.key_id != key.key_id)
    return fail("the package is signed with key " + key_id_text(signature.key_id) + ", not with the update key " +
                key_id_text(key.key_id));
  return {};
}

// The global signature covers the signature bytes followed by the trusted comment.
Status check_trusted_comment(const UpdatePublicKey& key, const MinisignSignature& signature) {
  // For a 12-character comment the signed message is 64 + 12 = 76 bytes.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature.data(), bytes_of(signed_comment), signed_comment.size()))
    return fail("the signature's trusted comment does not match its global signature");
  return {};
}

constexpr std::string_view kNoMatch = "the package's signature does not match the package";

}  // namespace

// Chooses by the signature's own algorithm. A prehashed signature hashes `data` here and goes
// through verify_prehashed_signature, which repeats the key check; a legacy one is verified over
// `data` directly.
Status verify_signature(const UpdatePublicKey& key, const MinisignSignature& signature, std::string_view data) {
  if (auto same_key = check_key(key, signature); !same_key) return same_key;
  if (signature.algorithm == SignatureAlgorithm::Prehashed) {
    const auto digest = blake2b512(data);
    if (!digest) return fail("the package's digest could not be computed");
    return verify_prehashed_signature(key, signature, *digest);
  }
  if (!ed25519_verify(key, signature.signature.data(), bytes_of(data), data.size())) return fail(std::string(kNoMatch));
  return check_trusted_comment(key, signature);
}

Status verify_prehashed_signature(const UpdatePublicKey& key, const MinisignSignature& signature,
                                  const std::array<unsigned char, 64>& digest) {
  if (auto same_key = check_key(key, signature); !same_key) return same_key;
  // A legacy signature covers the data itself, so checking it against a digest could not match; it
  // is refused with its own message.
  if (signature.algorithm != SignatureAlgorithm::Prehashed)
    return fail("the signature covers the package itself, not its digest");
  if (!ed25519_verify(key, signature.signature.data(), digest.data(), digest.size()))
    return fail(std::string(kNoMatch));
  return check_trusted_comment(key, signature);
}

}  // namespace fw::plugins::update_detail
