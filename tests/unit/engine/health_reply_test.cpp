/*
 * Table-driven checks of health_reply_succeeds and without_cut_character. A reply passes only when
 * every byte is valid UTF-8 and its first line starts, after optional white space, with an
 * upper-case HTTP/ token, then white space, then a status of exactly 200. The reason phrase,
 * headers and body are otherwise ignored. without_cut_character drops only a well-formed but
 * unfinished character at the very end, so a reply cut off in the middle of a character can still
 * be judged by its status line. The last test combines the two functions.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/health_reply.hpp"

namespace {

// The label names the generated test instance, reply holds the raw bytes, and succeeds is the
// verdict the row expects.
struct ReplyCase {
  const char* label;
  std::string reply;
  bool succeeds;
};

class HealthReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(HealthReply, IsJudgedByItsFirstTwoWordsWhenValidUtf8) {
  EXPECT_EQ(quilva::health_reply_succeeds(GetParam().reply), GetParam().succeeds) << GetParam().label;
}

// Starts with CRLF, so appending it to a status line gives a complete header block followed by a
// JSON body.
const std::string kBody = "\r\nContent-Type: application/json\r\n\r\n{\"status\":\"ok\"}";

// The passing rows come first, then the failing ones. White space may be ASCII blanks and tabs or
// Unicode spaces such as no-break and ideographic, but a zero-width space does not separate words.
// The status must be exactly 200, so 2000, 0200 and "200." fail. Any malformed UTF-8 fails the
// whole reply, wherever it sits: overlong, surrogate, beyond U+10FFFF, cut off, or a stray
// continuation byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthReply,
    ::testing::Values(
        ReplyCase{"http_1_1_ok", "HTTP/1.1 200 OK" + kBody, true},
        ReplyCase{"http_1_0_without_reason", "HTTP/1.0 200", true},
        ReplyCase{"blanks_before_and_between", "  \t HTTP/1.1  \t\t  200   OK\r\n", true},
        ReplyCase{"any_version_after_the_slash", "HTTP/2 200\n", true},
        ReplyCase{"lf_only_line_end", "HTTP/1.1 200 OK\nX: y\n\n", true},
        ReplyCase{"no_line_end_at_all", "HTTP/1.1 200", true},
        ReplyCase{"no_break_space_separates", "HTTP/1.1\u00A0200 OK", true},
        ReplyCase{"ideographic_space_separates", "\u3000HTTP/1.1\u3000200", true},
        ReplyCase{"non_ascii_body_is_fine", "HTTP/1.1 200 OK\r\n\r\n{\"estado\":\"en l\u00EDnea \u2713\"}", true},
        ReplyCase{"reason_and_headers_ignored", "HTTP/1.1 200 Anything At All\r\nBroken header line\r\n\r\n", true},

        ReplyCase{"status_204", "HTTP/1.1 204 No Content" + kBody, false},
        ReplyCase{"lower_case_protocol", "http/1.1 200 OK" + kBody, false},
        ReplyCase{"status_2000", "HTTP/1.1 2000", false}, ReplyCase{"status_0200", "HTTP/1.1 0200", false},
        ReplyCase{"status_with_trailing_dot", "HTTP/1.1 200.", false},
        ReplyCase{"lone_protocol_word", "HTTP/1.1", false},
        ReplyCase{"status_on_the_next_line", "HTTP/1.1\r\n200 OK\r\n", false},
        ReplyCase{"empty_first_line", "\nHTTP/1.1 200 OK", false},
        ReplyCase{"no_slash_after_http", "HTTP 200 OK", false},
        ReplyCase{"protocol_not_first", "XHTTP/1.1 200 OK", false},
        ReplyCase{"zero_width_space_is_not_white_space", "HTTP/1.1\u200B200", false},
        ReplyCase{"empty_reply", "", false},
        ReplyCase{"invalid_byte_in_body", "HTTP/1.1 200 OK\r\n\r\n{\"status\":\"ok\xff\"}", false},
        ReplyCase{"invalid_byte_in_headers", "HTTP/1.1 200 OK\r\nX-Name: \xe9t\xe9\r\n\r\n", false},
        ReplyCase{"overlong_slash", "HTTP/1.1 200 OK\r\n\r\n\xc0\xaf", false},
        ReplyCase{"encoded_surrogate", "HTTP/1.1 200 OK\r\n\r\n\xed\xa0\x80", false},
        ReplyCase{"beyond_u10ffff", "HTTP/1.1 200 OK\r\n\r\n\xf4\x90\x80\x80", false},
        ReplyCase{"cut_off_sequence_at_the_end", "HTTP/1.1 200 OK\r\n\r\n\xe2\x82", false},
        ReplyCase{"stray_continuation_byte", "HTTP/1.1 200 \x80OK", false}),
    [](const ::testing::TestParamInfo<ReplyCase>& row) { return std::string(row.param.label); });

// A reply the probe stopped reading itself may end in the middle of a character; only such a
// well-formed beginning is left out, so it is not held against the engine.
struct CutCase {
  // kept is the exact text expected back after the trim.
  const char* label;
  std::string reply;
  std::string kept;
};

class CutCharacter : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutCharacter, IsLeftOutOnlyWhenItIsTheWellFormedStartOfOne) {
  // The result is converted to std::string so it can be compared with kept.
  EXPECT_EQ(std::string(quilva::without_cut_character(GetParam().reply)), GetParam().kept);
}

// A complete passing header, so the bytes appended after it are all that differs between rows.
const std::string kHead = "HTTP/1.1 200 OK\r\n\r\n";

// Whole characters and ASCII are kept. An unfinished lead sequence is cut back to just before its
// lead byte, so "two_of_three" leaves only kHead, and a lone lead byte that makes up the whole
// reply leaves the empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutCharacter,
    ::testing::Values(CutCase{"ascii_end", kHead + "ok", kHead + "ok"}, CutCase{"empty", "", ""},
                      CutCase{"whole_two_byte_character", kHead + "\xc3\xad", kHead + "\xc3\xad"},
                      CutCase{"whole_four_byte_character", kHead + "\xf0\x9f\x98\x80", kHead + "\xf0\x9f\x98\x80"},
                      CutCase{"lead_of_two", kHead + "a\xc3", kHead + "a"},
                      CutCase{"two_of_three", kHead + "\xe2\x82", kHead},
                      CutCase{"three_of_four", kHead + "\xf0\x9f\x98", kHead},
                      CutCase{"lead_alone_as_the_whole_reply", "\xe2", ""},
                      // Not the start of any character: kept, and the reply fails on it.
                      CutCase{"stray_continuation_bytes", kHead + "\x80\x80", kHead + "\x80\x80"},
                      CutCase{"byte_that_begins_nothing", kHead + "\xff", kHead + "\xff"},
                      CutCase{"surrogate_start", kHead + "\xed\xa0", kHead + "\xed\xa0"},
                      CutCase{"overlong_start", kHead + "\xe0\x80", kHead + "\xe0\x80"},
                      CutCase{"continuation_after_a_whole_character", kHead + "\xc3\xad\x80", kHead + "\xc3\xad\x80"}),
    [](const ::testing::TestParamInfo<CutCase>& row) { return std::string(row.param.label); });

TEST(CutCharacter, LeavesAReplyCutInsideItsBodyJudgedByItsStatusLine) {
  // The body ends in the same lone lead byte as the "lead_of_two" row. On its own the reply fails
  // as malformed UTF-8; once trimmed, the 200 status line decides and it passes.
  const std::string cut = kHead + "{\"estado\":\"en l\xc3";
  EXPECT_FALSE(quilva::health_reply_succeeds(cut));
  EXPECT_TRUE(quilva::health_reply_succeeds(quilva::without_cut_character(cut)));
}

}  // namespace
