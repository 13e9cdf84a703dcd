// The updater's readers of outside input: versions, dates, lengths, base64 and minisign keys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base64.hpp"
#include "manifest.hpp"
#include "minisign.hpp"

namespace fw::plugins::update_detail {
namespace {

// Parses a literal for a test, reporting a failed parse as a test failure but still returning a
// default-constructed SemanticVersion, so the comparison that follows runs and the bad literal
// shows up as its own failure.
SemanticVersion version(const char* text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemanticVersion{});
}

// The list pins down the ordering rules. Numeric prerelease identifiers compare by value, so "2" <
// "10", even past 64 bits ("99999999999999999999"). Every numeric identifier sorts below any
// alphanumeric one. A shorter identifier list sorts before a longer one that starts the same way
// ("alpha" < "alpha.1"). Any prerelease sorts before its release ("0.1.10-rc.1" < "0.1.10"). The
// last entry requires a major of 2^64-1 to parse.
TEST(VersionPrecedence, OrdersVersionsAsSemanticVersioningDoes) {
  // Each is lower than the next.
  const char* ascending[] = {
      "0.1.9",
      "0.1.10-0",
      "0.1.10-1",
      "0.1.10-2",
      "0.1.10-10",
      "0.1.10-99999999999999999999",
      "0.1.10-alpha",
      "0.1.10-alpha.1",
      "0.1.10-alpha.beta",
      "0.1.10-beta",
      "0.1.10-beta.2",
      "0.1.10-beta.11",
      "0.1.10-rc.1",
      "0.1.10",
      "0.1.11",
      "0.2.0",
      "1.0.0-rc.1",
      "1.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  // Each adjacent pair is checked in both directions, so a comparison that answered less both ways
  // would fail; pairs further apart are covered only through transitivity.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_EQ(compare_versions(version(ascending[i]), version(ascending[i + 1])), std::strong_ordering::less);
    EXPECT_EQ(compare_versions(version(ascending[i + 1]), version(ascending[i])), std::strong_ordering::greater);
  }
}

// Everything after '+' is left out of precedence, even when the two build strings differ.
TEST(VersionPrecedence, IgnoresBuildMetadata) {
  EXPECT_EQ(compare_versions(version("0.1.10+build.9"), version("0.1.10")), std::strong_ordering::equal);
  EXPECT_EQ(compare_versions(version("1.0.0-rc.1+a"), version("1.0.0-rc.1+b")), std::strong_ordering::equal);
}

// The cases fix several parser rules. A lower-case 't' or 'z' and a space separator are accepted.
// A fraction longer than nine digits is cut to nanoseconds (".1234567891" becomes 123456789). Leap
// second 60 is stored as 59 with 999999999 ns. "-00:00" gives offset 0. Offsets are held in
// seconds, so -03:00 is -10800.
TEST(Rfc3339, ReadsDateTimesWithTheirOffsets) {
  const struct {
    const char* text;
    UpdateDateTime date;
  } cases[] = {
      {"2025-01-15T10:30:00Z", {2025, 1, 15, 10, 30, 0, 0, 0}},
      {"2025-03-02T08:05:09.120-03:00", {2025, 3, 2, 8, 5, 9, 120'000'000, -3 * 3600}},
      {"2025-03-02t08:05:09.1234567891z", {2025, 3, 2, 8, 5, 9, 123'456'789, 0}},
      {"2024-02-29 23:59:59+05:45", {2024, 2, 29, 23, 59, 59, 0, 5 * 3600 + 45 * 60}},
      {"2025-06-30T23:59:60Z", {2025, 6, 30, 23, 59, 59, 999'999'999, 0}},
      {"2025-01-01T00:00:00-00:00", {2025, 1, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.date);
  }
}

// Each text breaks one rule: a missing time or offset; an impossible month or day (Feb 29 in 2025,
// April 31, day 0); hour 24, minute 60 or second 61; an empty fraction; an offset without a colon
// or of 24 hours; a trailing space; a wrong separator; or a sign before the year.
TEST(Rfc3339, RefusesWhatIsNotADateTime) {
  for (const char* text :
       {"", "2025-01-15", "2025-01-15T10:30:00", "2025-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2025-04-31T00:00:00Z",
        "2025-01-00T00:00:00Z", "2025-01-15T24:00:00Z", "2025-01-15T10:60:00Z", "2025-01-15T10:30:61Z",
        "2025-01-15T10:30:00.Z", "2025-01-15T10:30:00+0300", "2025-01-15T10:30:00+24:00", "2025-01-15T10:30:00Z ",
        "2025/01/15T10:30:00Z", "+2025-01-15T10:30:00Z", "2025-01-15X10:30:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
  }
}

// Surrounding spaces and tabs are trimmed, but whitespace alone, signs, fractions, hex and inner
// spaces are refused; 2^64-1 is accepted and 2^64 is refused as overflowing.
TEST(ContentLength, ReadsOnlyAnUnsignedDecimalThatFits) {
  EXPECT_EQ(parse_content_length("150"), 150U);
  EXPECT_EQ(parse_content_length(" 0\t"), 0U);
  EXPECT_EQ(parse_content_length("18446744073709551615"), UINT64_MAX);
  for (const char* value : {"", " ", "-1", "+5", "1.5", "0x10", "12 34", "18446744073709551616", "abc"})
    EXPECT_FALSE(parse_content_length(value).has_value()) << '"' << value << '"';
}

// The scheme is matched without regard to case, must be followed by "://" and then at least one
// more character; a leading space or a longer scheme name is refused.
TEST(HttpsUrl, AcceptsOnlyTheHttpsScheme) {
  EXPECT_TRUE(is_https_url("https://updates.example/latest.json"));
  EXPECT_TRUE(is_https_url("HTTPS://updates.example/"));
  for (const char* url : {"http://updates.example/", "https://", "file:///etc/passwd", "ftp://x", " https://x",
                          "https\x1a//x", "httpsx://x"})
    EXPECT_FALSE(is_https_url(url)) << url;
}

// Padding may be left out, but when present it must bring the length to a multiple of four. Unused
// trailing bits must be zero ("QR==" and "QUJ" are refused). Whitespace, the URL-safe '-' and '_',
// and surplus padding are refused. "+/+/" covers the last two alphabet characters.
TEST(Base64, DecodesOnlyCanonicalStandardBase64) {
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("QQ=="), "A");
  EXPECT_EQ(decode_base64("QQ"), "A");
  EXPECT_EQ(decode_base64("QUI="), "AB");
  EXPECT_EQ(decode_base64("QUJD"), "ABC");
  EXPECT_EQ(decode_base64("+/+/"), "\xfb\xff\xbf");
  for (const char* text : {"Q", "QQ=", "QQ===", "Q===", "QR==", "QUJ", "QU=I", "QUJD\n", " QUJD", "-_-_", "QUJD=="})
    EXPECT_FALSE(decode_base64(text).has_value()) << text;
}

// QUILVA_UPDATE_KEY_FILE is a macro naming the key file's path; a file that cannot be opened reads
// as empty text, which the parse must then refuse.
TEST(MinisignKeys, ReadsTheProgramsOwnPublicKey) {
  std::ifstream in(QUILVA_UPDATE_KEY_FILE);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto key = parse_public_key_file(file);
  ASSERT_TRUE(key) << key.error();
  // The id the file's comment line shows.
  EXPECT_NE(file.find(key_id_text(key->key_id)), std::string::npos) << key_id_text(key->key_id);
}

// A key file is the "untrusted comment:" line followed by the key line, with the final newline
// optional. Refused: a missing comment or key line, an extra line, a first line without that
// prefix, a key line cut short, and a key line whose leading bytes name another algorithm.
TEST(MinisignKeys, RefusesTextsThatAreNotAPublicKeyFile) {
  const std::string key_line = "RWRWFFm2ZkYGIJ7OLz4u1VrxSIAos3tUK73MBoKgG57cuVkfAdCYOw7Q";
  const std::string comment = "untrusted comment: minisign public key: 20064666B6591456\n";
  EXPECT_TRUE(parse_public_key_file(comment + key_line + "\n"));
  EXPECT_TRUE(parse_public_key_file(comment + key_line));
  for (const std::string& text : {key_line + "\n", comment, comment + key_line + "\nextra\n",
                                  "comment\n" + key_line + "\n", comment + key_line.substr(4) + "\n",
                                  // a signature algorithm's name in place of the key's
                                  comment + "RUR" + key_line.substr(3) + "\n"}) {
    EXPECT_FALSE(parse_public_key_file(text)) << text;
  }
}

}  // namespace
}  // namespace fw::plugins::update_detail
