// What the page receives from the update commands, and the commands' failures that need no
// network.
#include "update/update_info.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/testing/fake_app.hpp"
#include "update/check_update.hpp"
#include "update/install_update.hpp"
#include "update/pending_update.hpp"

namespace quilva {
namespace {

using fw::Json;
using fw::plugins::UpdateDateTime;
using fw::plugins::UpdateRecord;

// Fields run year, month, day, hour, minute, second, nanoseconds and UTC offset in seconds. The
// tests show the hour is not padded, the year is padded to four digits and the fraction keeps at
// least one digit: 120000000 ns becomes ".12" and 0 becomes ".0".
TEST(PubDateText, WritesTheDateInItsOwnOffsetWithTheShortestFraction) {
  const struct {
    UpdateDateTime date;
    const char* text;
  } cases[] = {
      {{2025, 1, 15, 10, 30, 0, 0, 0}, "2025-01-15 10:30:00.0 +00:00:00"},
      {{2025, 3, 2, 8, 5, 9, 120'000'000, -3 * 3600}, "2025-03-02 8:05:09.12 -03:00:00"},
      {{2024, 12, 31, 0, 0, 0, 1, 0}, "2024-12-31 0:00:00.000000001 +00:00:00"},
      {{2024, 2, 29, 23, 59, 59, 999'999'999, 5 * 3600 + 45 * 60}, "2024-02-29 23:59:59.999999999 +05:45:00"},
      {{987, 7, 4, 9, 0, 0, 500'000'000, -(9 * 3600 + 30 * 60 + 15)}, "0987-07-04 9:00:00.5 -09:30:15"},
  };
  // The offset's sign and its hours, minutes and seconds are written as given, never turned into
  // UTC: -(9*3600+30*60+15) becomes "-09:30:15".
  for (const auto& c : cases) EXPECT_EQ(pub_date_text(c.date), c.text);
}

TEST(UpdateInfo, HasTheFourKeysInOrderWithEscapedNotesAndNoWhiteSpace) {
  UpdateRecord record;
  record.current_version = "0.1.10";
  record.version = "0.2.0";
  // Carries a quote, a backslash, non-ASCII letters, a newline, a tab and the control byte 0x01.
  record.notes = "Dijo \"sí\"\\ ñandú\n\t\x01 fin";
  record.pub_date = UpdateDateTime{2025, 1, 15, 10, 30, 0, 0, 0};
  EXPECT_EQ(update_info(record).dump(),
            "{\"currentVersion\":\"0.1.10\",\"latestVersion\":\"0.2.0\","
            "\"notes\":\"Dijo \\\"sí\\\"\\\\ ñandú\\n\\t\\u0001 fin\","
            "\"pubDate\":\"2025-01-15 10:30:00.0 +00:00:00\"}");
}

// A record with no notes and no pub_date still gives all four keys, with notes "" and pubDate
// null.
TEST(UpdateInfo, GivesEmptyNotesAndANullDateWhenTheUpdateHasNone) {
  UpdateRecord record;
  record.current_version = "0.1.10";
  record.version = "1.0.0";
  EXPECT_EQ(update_info(record).dump(),
            R"({"currentVersion":"0.1.10","latestVersion":"1.0.0","notes":"","pubDate":null})");
}

TEST(UpdateProgress, WritesTheCountAndTheTotalOrNull) {
  EXPECT_EQ(update_progress(100, 150).dump(), R"({"downloaded":100,"total":150})");
  EXPECT_EQ(update_progress(0, std::nullopt).dump(), R"({"downloaded":0,"total":null})");
  // The largest 64-bit value is written in full as an integer.
  EXPECT_EQ(update_progress(UINT64_MAX, UINT64_MAX).dump(),
            R"({"downloaded":18446744073709551615,"total":18446744073709551615})");
}

TEST(UpdateProgress, SumsWithoutWrapping) {
  EXPECT_EQ(saturating_add(1, 2), 3U);
  // Any sum past the top stops at UINT64_MAX instead of wrapping around to a small number.
  EXPECT_EQ(saturating_add(UINT64_MAX - 1, 1), UINT64_MAX);
  EXPECT_EQ(saturating_add(UINT64_MAX - 1, 2), UINT64_MAX);
  EXPECT_EQ(saturating_add(UINT64_MAX, UINT64_MAX), UINT64_MAX);
}

// Each call adds a chunk length to a running count and emits one event holding the new total: 100,
// then 0 (count still 100), then 50 gives 150.
TEST(DownloadProgress, EmitsOneEventPerChunkIncludingAnEmptyOne) {
  fw::testing::FakeApp app;
  DownloadProgress progress(app.handle());
  progress(100, 150);
  progress(0, 150);
  progress(50, 150);
  EXPECT_EQ(app.event_words("update-progress"),
            (std::vector<std::string>{R"({"downloaded":100,"total":150})", R"({"downloaded":100,"total":150})",
                                      R"({"downloaded":150,"total":150})"}));
}

TEST(DownloadProgress, HoldsTheCountAtTheLargestValue) {
  fw::testing::FakeApp app;
  DownloadProgress progress(app.handle());
  // Two additions of SIZE_MAX would wrap; the count stays at UINT64_MAX instead.
  progress(SIZE_MAX, std::nullopt);
  progress(SIZE_MAX, std::nullopt);
  EXPECT_EQ(progress.downloaded(), UINT64_MAX);
  EXPECT_EQ(app.event_words("update-progress").back(), R"({"downloaded":18446744073709551615,"total":null})");
}

// Failures that happen before any network request.
class UpdateCommandsWithoutNetwork : public ::testing::Test {
 protected:
  // A null settings value leaves the updater entry out of the config altogether; any other value
  // is stored under plugins["updater"].
  static fw::AppConfig config_with(fw::Json settings) {
    fw::AppConfig config;
    config.version = "0.1.10";
    if (!settings.is_null()) config.plugins["updater"] = std::move(settings);
    return config;
  }
};

TEST_F(UpdateCommandsWithoutNetwork, AnUpdaterThatCannotBeHadLeavesThePendingUpdateAlone) {
  // No settings at all, one endpoint with a key "x", and an empty endpoint list; the test expects
  // each to fail before any request goes out.
  for (const Json& settings :
       {Json(nullptr), Json{{"endpoints", {"https://updates.invalid/latest.json"}}, {"pubkey", "x"}},
        Json{{"endpoints", Json::array()}, {"pubkey", "x"}}}) {
    SCOPED_TRACE(settings.dump());
    fw::testing::FakeApp app(config_with(settings));
    auto& pending = app.manage<PendingUpdate>();
    UpdateRecord earlier;
    earlier.version = "0.2.0";
    pending.update = earlier;

    // A pending update from an earlier check is in place first, so the test can show a failed
    // check does not clear or replace it.
    const auto reply = check_update(app.handle(), pending);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("No se pudo consultar la actualización: ")) << reply.error();
    // The reason after the prefix must not be empty.
    EXPECT_GT(reply.error().size(), std::string("No se pudo consultar la actualización: ").size());
    ASSERT_TRUE(pending.update.has_value());
    EXPECT_EQ(pending.update->version, "0.2.0");
  }
}

// With nothing pending, install fails with the same prefix and reason a check would give, and
// emits no events and asks for no restart.
TEST_F(UpdateCommandsWithoutNetwork, InstallWithNothingPendingRejectsWithTheCheckText) {
  fw::testing::FakeApp app(config_with(nullptr));
  auto& pending = app.manage<PendingUpdate>();
  const auto done = install_update(app.handle(), pending);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "No se pudo consultar la actualización: the updater has no settings");
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(app.restart_requests(), 0);
}

// A pending record is taken even when installing it fails, so a later install does not retry the
// same record.
TEST_F(UpdateCommandsWithoutNetwork, InstallTakesThePendingUpdateEvenWhenItFails) {
  fw::testing::FakeApp app(config_with(nullptr));
  auto& pending = app.manage<PendingUpdate>();
  pending.update = UpdateRecord{};  // a record no updater made: it carries no settings
  const auto done = install_update(app.handle(), pending);
  ASSERT_FALSE(done);
  // The install prefix differs from the check prefix, so the caller can tell which step failed.
  EXPECT_EQ(done.error(), "No se pudo instalar la actualización: the update carries no updater settings");
  EXPECT_FALSE(pending.update.has_value());
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace quilva
