#pragma once
// Minisign public keys and signatures, and their verification (Ed25519 through OpenSSL).
//
// Public-key file:  "untrusted comment: ..." line, then base64 of
//                   "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes).
// Signature file:   "untrusted comment: ..." line, then base64 of
//                   "ED" or "Ed" | key id (8) | signature (64),
//                   then "trusted comment: ..." line, then base64 of the global signature (64).
// "ED" signs the BLAKE2b-512 digest of the file, "Ed" (legacy) the file itself. The global
// signature covers the signature bytes followed by the trusted comment, so the comment cannot
// be altered either.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/plugins/updater.hpp"
#include "framework/result.hpp"

namespace fw::plugins::update_detail {

enum class SignatureAlgorithm { Prehashed, Legacy };

struct MinisignSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The contents of a public-key file.
[[nodiscard]] Result<UpdatePublicKey> parse_public_key_file(std::string_view text);
// Base64 of a public-key file, as the settings carry it.
[[nodiscard]] Result<UpdatePublicKey> parse_public_key_base64(std::string_view text);

// The contents of a .minisig file.
[[nodiscard]] Result<MinisignSignature> parse_signature_file(std::string_view text);
// Base64 of a .minisig file, as the manifest carries it.
[[nodiscard]] Result<MinisignSignature> parse_signature_base64(std::string_view text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
[[nodiscard]] std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Succeeds only when `signature` was made over `data` by the holder of `key`, and its trusted
// comment is the one signed.
[[nodiscard]] Status verify_signature(const UpdatePublicKey& key, const MinisignSignature& signature,
                                      std::string_view data);

// The same for a prehashed signature, given the BLAKE2b-512 digest of the data instead of the
// data, so the data can be hashed as it arrives. Fails for a legacy signature, which covers the
// data itself.
[[nodiscard]] Status verify_prehashed_signature(const UpdatePublicKey& key, const MinisignSignature& signature,
                                                const std::array<unsigned char, 64>& digest);

}  // namespace fw::plugins::update_detail
