// libFuzzer target for minisign signatures and public keys as the manifest and the settings
// carry them. Nothing the fuzzer makes may verify against a key it does not hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base64.hpp"
#include "minisign.hpp"

using namespace fw::plugins::update_detail;

namespace {

// The program's own public key; its secret key is nowhere near this fuzzer.
const fw::plugins::UpdatePublicKey& program_key() {
  static const fw::plugins::UpdatePublicKey key = *parse_public_key_file(
      "untrusted comment: minisign public key: 20064666B6591456\n"
      "RWRWFFm2ZkYGIJ7OLz4u1VrxSIAos3tUK73MBoKgG57cuVkfAdCYOw7Q\n");
  return key;
}

std::string encode_unpadded(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    held += 8;
    while (held >= 6) {
      held -= 6;
      out.push_back(kAlphabet[(bits >> held) & 0x3F]);
    }
  }
  if (held > 0) out.push_back(kAlphabet[(bits << (6 - held)) & 0x3F]);
  return out;
}

void must_not_verify(const fw::Result<MinisignSignature>& signature, std::string_view message) {
  if (signature && verify_signature(program_key(), *signature, message)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)parse_public_key_file(text);
  (void)parse_public_key_base64(text);
  must_not_verify(parse_signature_file(text), "package");
  must_not_verify(parse_signature_base64(text), "package");

  // What decodes is the canonical encoding of its bytes.
  if (const auto bytes = decode_base64(text)) {
    std::string_view unpadded = text;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.remove_suffix(1);
    if (encode_unpadded(*bytes) != unpadded) __builtin_trap();
  }
  return 0;
}
