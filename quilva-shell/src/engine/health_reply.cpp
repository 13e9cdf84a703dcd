#include "engine/health_reply.hpp"

#include <optional>

namespace quilva {
namespace {

bool in(unsigned char byte, unsigned low, unsigned high) { return byte >= low && byte <= high; }

// Decodes the code point that starts at `at` and moves `at` past it; nothing when the bytes
// there are not well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF are
// not).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  if (!in(byte(at + 1), second_low, second_high)) return std::nullopt;
  for (std::size_t i = 2; i < length; ++i)
    if (!in(byte(at + i), 0x80, 0xBF)) return std::nullopt;

  char32_t value = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3Fu);
  at += length;
  return value;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (!next_code_point(text, at)) return false;
  return true;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the sequence that `lead` begins (0 for a byte that begins none), and the range
// its second byte must fall in.
struct Lead {
  std::size_t length = 0;
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
};
Lead lead_of(unsigned char lead) {
  if (lead < 0x80) return {1};
  if (in(lead, 0xC2, 0xDF)) return {2};
  if (in(lead, 0xE0, 0xEF)) return {3, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
  if (in(lead, 0xF0, 0xF4)) return {4, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
  return {};
}

}  // namespace

std::string_view without_cut_character(std::string_view reply) {
  // A cut sequence has at most three bytes: its lead and up to two continuation bytes.
  for (std::size_t back = 1; back <= 3 && back <= reply.size(); ++back) {
    const std::size_t at = reply.size() - back;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(reply[i]); };
    if (in(byte(at), 0x80, 0xBF)) continue;
    const Lead lead = lead_of(byte(at));
    if (lead.length <= back) return reply;  // complete, or not a lead: judged as it is
    if (back >= 2 && !in(byte(at + 1), lead.second_low, lead.second_high)) return reply;
    return reply.substr(0, at);
  }
  return reply;
}

bool health_reply_succeeds(std::string_view reply) {
  if (!valid_utf8(reply)) return false;
  std::string_view line = reply.substr(0, reply.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);

  std::string_view words[2];
  std::size_t count = 0;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t at = 0; at < line.size() && count < 2;) {
    const std::size_t here = at;
    const bool blank = is_white_space(*next_code_point(line, at));
    if (!blank && word_start == std::string_view::npos) word_start = here;
    if (blank && word_start != std::string_view::npos) {
      words[count++] = line.substr(word_start, here - word_start);
      word_start = std::string_view::npos;
    }
  }
  if (count < 2 && word_start != std::string_view::npos) words[count++] = line.substr(word_start);
  return count == 2 && words[0].starts_with("HTTP/") && words[1] == "200";
}

}  // namespace quilva
