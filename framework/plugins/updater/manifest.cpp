/*
 * Reads the update manifest and the small formats it needs: semantic-version ordering with
 * dot-separated pre-release identifiers, strict RFC 3339 date-times, Content-Length values and an
 * https scheme check. `read_manifest` checks the running version, the JSON shape, `version`,
 * `notes`, `pub_date` and `platforms` before it compares versions, so a malformed manifest fails
 * even when it offers nothing new. Only a newer version with an entry for `target` is checked
 * further and becomes an `UpdateRecord`.
 */
#include "manifest.hpp"

#include <charconv>

#include "framework/json.hpp"

namespace fw::plugins::update_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// Numeric identifiers compare by value and rank below alphanumeric ones, which compare bytewise:
// "2" < "10" by length, "9" < "alpha", and "Beta" < "alpha" since uppercase bytes sort first.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, a longer number is a larger one: no limit on their size.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Reads exactly `width` digits at `pos`.
std::optional<unsigned> digits(std::string_view text, std::size_t pos, std::size_t width) {
  // The bound is checked first, so callers may index up to `pos + width - 1` afterwards without a
  // size test of their own.
  if (pos + width > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(unsigned year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// An optional text member: absent and null mean none.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  // A present member of any other type, such as a number, is an error rather than none.
  if (!found->is_string()) return fail(std::string("`") + key + "` is not a text");
  return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto order = a.major <=> b.major; order != 0) return order;
  if (const auto order = a.minor <=> b.minor; order != 0) return order;
  if (const auto order = a.patch <=> b.patch; order != 0) return order;
  // Both empty compares equal; if only one is empty, that one ranks higher: 1.0.0 > 1.0.0-rc.1.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();  // a release ranks above its pre-releases

  std::string_view left = a.pre_release;
  std::string_view right = b.pre_release;
  // Walks both pre-release strings one dot-separated identifier at a time until a pair differs or
  // either runs out.
  for (;;) {
    const std::size_t left_end = left.find('.');
    const std::size_t right_end = right.find('.');
    if (const auto order = compare_identifiers(left.substr(0, left_end), right.substr(0, right_end)); order != 0)
      return order;
    const bool left_more = left_end != std::string_view::npos;
    const bool right_more = right_end != std::string_view::npos;
    // When every shared identifier matches, the one with more identifiers ranks higher: alpha <
    // alpha.1, while alpha.1 equals alpha.1.
    if (!left_more || !right_more) return left_more <=> right_more;
    left.remove_prefix(left_end + 1);
    right.remove_prefix(right_end + 1);
  }
}

std::optional<UpdateDateTime> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  // The seconds read only succeeds if the text has at least 19 characters, which keeps the
  // separator reads below in range.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  // The month is checked before `days_in_month` indexes its table; the day is checked against
  // month and year: 2023-02-29 fails, 2024-02-29 passes.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  // Second 60 is accepted as a leap second and folded into 59.999999999 further down.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  std::size_t pos = 19;
  std::uint32_t nanosecond = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t first = pos;
    // Each fraction digit is weighted by the next power of ten down: ".25" gives 250000000 ns;
    // past the ninth digit `scale` is 0, so further digits are read but add nothing.
    std::uint32_t scale = 100'000'000;
    while (pos < text.size() && is_digit(text[pos])) {
      nanosecond += static_cast<std::uint32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A dot must be followed by at least one digit.
    if (pos == first) return std::nullopt;
  }

  std::int32_t offset = 0;
  // The zone designator is mandatory; a time without one fails.
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const auto offset_hour = digits(text, pos + 1, 2);
    const auto offset_minute = digits(text, pos + 4, 2);
    // The successful `digits` read at pos + 4 proves the text reaches pos + 5, so reading the
    // colon at pos + 3 stays in range.
    if (!offset_hour || !offset_minute || text[pos + 3] != ':' || *offset_hour > 23 || *offset_minute > 59)
      return std::nullopt;
    // "+05:30" gives 19800 seconds and "-05:30" gives -19800; "-00:00" is stored as 0, the same as
    // Z.
    offset = static_cast<std::int32_t>(*offset_hour * 3600 + *offset_minute * 60);
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone, such as a trailing blank, rejects the whole text.
  if (pos != text.size()) return std::nullopt;

  UpdateDateTime result;
  result.year = static_cast<std::int32_t>(*year);
  result.month = static_cast<std::uint8_t>(*month);
  result.day = static_cast<std::uint8_t>(*day);
  result.hour = static_cast<std::uint8_t>(*hour);
  result.minute = static_cast<std::uint8_t>(*minute);
  result.second = static_cast<std::uint8_t>(*second);
  result.nanosecond = nanosecond;
  result.offset_seconds = offset;
  // A leap second becomes the last representable instant of second 59, which keeps `second` within
  // 0 to 59.
  if (result.second == 60) {
    result.second = 59;
    result.nanosecond = 999'999'999;
  }
  return result;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Only digits are accepted after trimming spaces and tabs: signs, empty values and lists such as
  // "5, 5" fail.
  if (!all_digits(value)) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // `from_chars` reports a value above 2^64 - 1 as out of range, which fails here instead of
  // wrapping.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

Result<std::optional<UpdateRecord>> read_manifest(std::string_view body, std::string_view current_version,
                                                  std::string_view target) {
  const auto current = parse_semantic_version(current_version);
  if (!current) return fail("the running version is not a semantic version: " + std::string(current_version));

  const Json manifest = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return fail("the update manifest is not JSON");
  if (!manifest.is_object()) return fail("the update manifest is not a JSON object");

  const auto version_member = manifest.find("version");
  if (version_member == manifest.end() || !version_member->is_string())
    return fail("the update manifest has no `version` text");
  const std::string version_text = version_member->get<std::string>();
  const auto offered = parse_semantic_version(version_text);
  if (!offered) return fail("the update manifest's version is not a semantic version: " + version_text);

  auto notes = optional_text(manifest, "notes");
  if (!notes) return fail("the update manifest's " + notes.error());
  auto pub_date_text = optional_text(manifest, "pub_date");
  if (!pub_date_text) return fail("the update manifest's " + pub_date_text.error());
  std::optional<UpdateDateTime> pub_date;
  if (*pub_date_text) {
    pub_date = parse_rfc3339(**pub_date_text);
    if (!pub_date) return fail("the update manifest's `pub_date` is not an RFC 3339 date-time");
  }

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return fail("the update manifest has no `platforms` object");

  // A version equal to or older than the running one gives no record, not an error.
  if (compare_versions(*offered, *current) != std::strong_ordering::greater) return std::optional<UpdateRecord>();
  const auto platform = platforms->find(std::string(target));
  if (platform == platforms->end()) return std::optional<UpdateRecord>();  // nothing for this platform

  const std::string where = "the update manifest's platform " + std::string(target);
  if (!platform->is_object()) return fail(where + " is not an object");
  const auto url = platform->find("url");
  if (url == platform->end() || !url->is_string()) return fail(where + " has no `url` text");
  // This is the same test `https_get` applies, so a `url` that passes here is not refused there
  // for its scheme.
  if (!is_https_url(url->get_ref<const std::string&>())) return fail(where + " has a `url` that is not https");
  const auto signature = platform->find("signature");
  if (signature == platform->end() || !signature->is_string() || signature->get_ref<const std::string&>().empty())
    return fail(where + " has no `signature` text");

  UpdateRecord record;
  record.current_version = std::string(current_version);
  record.version = version_text;
  record.notes = std::move(*notes);
  record.pub_date = pub_date;
  record.download_url = url->get<std::string>();
  record.signature = signature->get<std::string>();
  record.target = std::string(target);
  // The whole body is kept unchanged next to the parsed fields.
  record.raw_manifest = std::string(body);
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace fw::plugins::update_detail
