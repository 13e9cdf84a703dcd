// The table generated into this test program matches the page folder it came from. The same
// file runs against the fixture page and against the real page.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <set>

#include "framework/assets/asset_table.hpp"
#include "framework/assets/embedded_assets.hpp"
#include "framework/assets/window_icon.hpp"
#include "page_files.hpp"

namespace fw {
namespace {

// The folder comes from a build definition, so the same tests check whichever page the build
// points at.
const std::filesystem::path kPageDir = QUILVA_TEST_PAGE_DIR;

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size check keeps substr from being asked for a start past the end, which would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

TEST(EmbeddedPageTable, HoldsEveryFileOfTheFolderOnceAndGetReturnsItsExactBytes) {
  const auto files = page_files::folder_files(kPageDir);
  const AssetTable table = AssetTable::embedded();
  // Counts are compared first, so a table with more or fewer entries than the folder fails before
  // any lookup.
  ASSERT_EQ(table.iterate().size(), files.size());
  for (const auto& [path, bytes] : files) {
    auto got = table.get(path);
    ASSERT_TRUE(got.has_value()) << path;
    EXPECT_TRUE(*got == bytes) << path;
  }
}

TEST(EmbeddedPageTable, IteratesInAscendingPathOrderWithTheStoredBrotliStreams) {
  const auto files = page_files::folder_files(kPageDir);
  const AssetTable table = AssetTable::embedded();
  auto stored = table.iterate();
  EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end(),
                             [](const fw::StoredAsset& a, const fw::StoredAsset& b) { return a.path < b.path; }));
  for (const fw::StoredAsset& asset : stored) {
    // at() throws for a stored path that has no file in the folder, which fails the test.
    const auto& plain = files.at(std::string(asset.path));
    // Stored bytes are the compressed stream, never the plain file.
    if (!plain.empty()) {
      EXPECT_FALSE(std::equal(asset.bytes.begin(), asset.bytes.end(), plain.begin(), plain.end())) << asset.path;
    }
    // The exact plain size is the decoder's buffer, so a stream that decodes to more than the file
    // either fails or yields different bytes.
    auto decoded = page_files::brotli_decode(asset.bytes, plain.size());
    ASSERT_TRUE(decoded.has_value()) << asset.path;
    EXPECT_TRUE(*decoded == plain) << asset.path;
  }
}

TEST(EmbeddedPageTable, HasOneWellFormedHashPerDistinctScriptInAscendingOrder) {
  // The set removes duplicates for scripts with identical contents and sorts the hashes, giving
  // the order the table must keep.
  std::set<std::string> expected;
  for (const auto& [path, bytes] : page_files::folder_files(kPageDir))
    if (ends_with(path, ".js")) expected.insert(page_files::sha256_source(bytes));
  const AssetTable table = AssetTable::embedded();
  std::vector<std::string> hashes(table.script_hashes().begin(), table.script_hashes().end());
  EXPECT_EQ(hashes, std::vector<std::string>(expected.begin(), expected.end()));
  for (const std::string& hash : hashes) {
    // 53 characters: 8 for "'sha256-", 44 of base64, 1 closing quote. Because 32 bytes leave a
    // remainder of 2 when divided by 3, the base64 ends in exactly one '=', hence "='".
    EXPECT_EQ(hash.size(), 53u) << hash;
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
  }
}

TEST(EmbeddedPageTable, GivesEveryPagePathAtLeastAllScriptHashesAndAnUnknownPathExactlyThose) {
  const AssetTable table = AssetTable::embedded();
  std::vector<fw::ScriptHash> scripts;
  for (std::string_view hash : table.script_hashes())
    scripts.push_back({fw::ScriptHash::Kind::Script, std::string(hash)});
  // An unknown path gets exactly the script hashes, each of kind Script, in the table's order.
  EXPECT_EQ(table.policy_hashes("/no-such-page.html"), scripts);
  for (const auto& [path, bytes] : page_files::folder_files(kPageDir)) {
    if (!ends_with(path, ".html")) continue;
    auto hashes = table.policy_hashes(path);
    ASSERT_GE(hashes.size(), scripts.size()) << path;
    // Every HTML page's list starts with those same hashes in the same order; any extras that
    // follow must also be of kind Script.
    EXPECT_TRUE(std::equal(scripts.begin(), scripts.end(), hashes.begin())) << path;
    for (const fw::ScriptHash& hash : hashes) EXPECT_EQ(hash.kind, fw::ScriptHash::Kind::Script);
  }
}

TEST(EmbeddedPageTable, HasTheEntryPageAndFindsPathsCaseSensitively) {
  const AssetTable table = AssetTable::embedded();
  auto entry = table.get("/index.html");
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(*entry == page_files::read_file(kPageDir / "index.html"));
  // Case variants of an existing path must miss, so lookups compare paths byte for byte.
  EXPECT_FALSE(table.get("/INDEX.HTML").has_value());
  EXPECT_FALSE(table.get("/Index.html").has_value());
}

TEST(EmbeddedPageTable, CarriesThePagesIconSetAsTheProgramIconOrElseTheProgramsOwn) {
  auto ico = generated_assets::window_icon_ico();
  if (!std::filesystem::exists(kPageDir / "favicon-32.png")) {
    // Without the page's favicon-32.png, the generated icon group must be the fallback file's
    // bytes unchanged.
    EXPECT_TRUE(std::ranges::equal(ico, page_files::read_file(QUILVA_TEST_ICON_FALLBACK)));
    return;
  }
  // The 32-pixel image is the page's favicon-32.png, decoded.
  auto icon = default_window_icon(ico);
  ASSERT_TRUE(icon.has_value());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const auto file = page_files::read_file(kPageDir / "favicon-32.png");
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  // The format is set between begin and finish, so libpng converts whatever the PNG holds into 4
  // bytes per pixel. The buffer assumes the favicon is 32 x 32.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> expected(32 * 32 * 4);
  // A row stride of 0 lets libpng use packed rows of width times 4 bytes.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr));
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->rgba, expected);
}

}  // namespace
}  // namespace fw
