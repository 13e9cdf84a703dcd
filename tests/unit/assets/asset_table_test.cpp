// The asset table over the fixture page (tests/fixtures/page) and over hand-made data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "embed_assets/page.hpp"
#include "framework/assets/asset_table.hpp"
#include "page_files.hpp"

namespace fw {
namespace {

// The fixture page folder on disk, read to compare against what the embedded table gives back.
const std::filesystem::path kPageDir = QUILVA_TEST_PAGE_DIR;

TEST(AssetTable, FindsOnlyExactPaths) {
  const AssetTable table = AssetTable::embedded();
  struct Case {
    const char* label;
    std::string_view path;
    bool found;
  } cases[] = {
      {"the entry page", "/index.html", true},
      {"a nested script", "/assets/chunk-Ab_9x.js", true},
      {"a UTF-8 name",
       "/se\xC3\xB1"
       "al.txt",
       true},
      {"an empty file", "/empty.txt", true},
      {"other letter case", "/Index.html", false},
      {"other letter case in a folder", "/Assets/app.js", false},
      {"no leading slash", "index.html", false},
      {"a trailing slash", "/index.html/", false},
      {"a prefix of a path", "/index.htm", false},
      {"a folder", "/assets", false},
      {"the empty path", "", false},
      {"the root", "/", false},
  };
  // Lookups match bytes exactly. Case, slash and prefix differences all miss, and neither a folder
  // nor the root is a key.
  for (const Case& c : cases) EXPECT_EQ(table.get(c.path).has_value(), c.found) << c.label;
  // An empty file is found and gives an empty vector, which is not the same as no value.
  EXPECT_TRUE(table.get("/empty.txt")->empty());
}

TEST(AssetTable, StoresIncompressibleFilesCompressedAllTheSameAndReturnsThemUnchanged) {
  const AssetTable table = AssetTable::embedded();
  const auto plain = page_files::read_file(kPageDir / "fonts/noise.woff2");
  auto stored = std::find_if(table.iterate().begin(), table.iterate().end(),
                             [](const fw::StoredAsset& a) { return a.path == "/fonts/noise.woff2"; });
  ASSERT_NE(stored, table.iterate().end());
  // The stored form of this file is larger than the file itself, yet get still returns the
  // original bytes.
  EXPECT_GT(stored->bytes.size(), plain.size());
  EXPECT_TRUE(table.get("/fonts/noise.woff2") == plain);
}

TEST(AssetTable, DecompressesAfreshOnEveryCall) {
  const AssetTable table = AssetTable::embedded();
  auto first = table.get("/index.html");
  auto second = table.get("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // The buffers' addresses differ, so each get decompresses into a new buffer rather than handing
  // out a shared one.
  EXPECT_NE(first->data(), second->data());
}

// Everything a reader gives when read in pieces of `piece` bytes, or its error.
fw::Result<std::vector<std::uint8_t>> read_in_pieces(fw::AssetReader& reader, std::size_t piece) {
  std::vector<std::uint8_t> all, buffer(piece);
  for (;;) {
    // Each read fills at most buffer.size() bytes and gives the count. Zero means the end, and an
    // error ends the loop at once.
    auto got = reader.read(buffer);
    if (!got) return fw::fail(got.error());
    if (*got == 0) return all;
    // Only the first *got bytes are new; the rest of the buffer still holds earlier data.
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

TEST(AssetTable, ReadersGiveWhatGetGivesWhateverThePieceSize) {
  const AssetTable table = AssetTable::embedded();
  for (const fw::StoredAsset& asset : table.iterate()) {
    const auto whole = table.get(asset.path);
    ASSERT_TRUE(whole) << asset.path;
    // A single byte, an odd size, a large size and one byte more than the whole file. A reader
    // must cope with data split anywhere and with asking for more than is left.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8192}, whole->size() + 1}) {
      // A new reader for each piece size, because reading uses one up.
      auto reader = table.open(asset.path);
      ASSERT_NE(reader, nullptr) << asset.path;
      EXPECT_EQ(reader->size(), whole->size()) << asset.path;
      EXPECT_EQ(read_in_pieces(*reader, piece), *whole) << asset.path << " in pieces of " << piece;
    }
  }
  // open gives null for a path get would not find.
  EXPECT_EQ(table.open("/Index.html"), nullptr);
}

TEST(AssetTable, ListsAScriptSharedByTwoFilesOnce) {
  const AssetTable table = AssetTable::embedded();
  // app.js and app-copy.js have the same bytes; chunk-Ab_9x.js differs.
  EXPECT_EQ(table.script_hashes().size(), 2u);
  auto app = page_files::sha256_source(page_files::read_file(kPageDir / "assets/app.js"));
  // Counting the hash of app.js's bytes shows the shared content was listed once, not just that
  // there are two hashes in all.
  EXPECT_EQ(std::count(table.script_hashes().begin(), table.script_hashes().end(), app), 1);
}

TEST(AssetTable, AddsAPagesInlineScriptHashesAfterTheScriptHashes) {
  const AssetTable table = AssetTable::embedded();
  // Policy hashes start with all the page-wide script hashes, then add the page's inline scripts
  // in page order, with the repeated first script listed once.
  std::vector<std::string> expected(table.script_hashes().begin(), table.script_hashes().end());
  // inline.html: the first script twice, a module script in upper case, a script split over
  // lines; the commented-out one and the one with src do not count.
  expected.push_back(page_files::sha256_source("window.first = 1;"));
  expected.push_back(page_files::sha256_source("import \"/assets/app.js\";"));
  expected.push_back(page_files::sha256_source("\n  window.second = \"</scripts>\";\n"));
  std::vector<std::string> got;
  for (const auto& hash : table.policy_hashes("/inline.html")) got.push_back(hash.source);
  EXPECT_EQ(got, expected);
  // index.html adds nothing to the script hashes.
  EXPECT_EQ(table.policy_hashes("/index.html").size(), table.script_hashes().size());
}

TEST(AssetTable, StillServesAfterBeingMovedBehindTheProviderInterface) {
  AssetTable table = AssetTable::embedded();
  // The table is moved and then used only through the provider interface.
  std::unique_ptr<fw::AssetProvider> provider = std::make_unique<AssetTable>(std::move(table));
  EXPECT_TRUE(provider->get("/index.html") == page_files::read_file(kPageDir / "index.html"));
  // One stored asset for each file in the fixture folder.
  EXPECT_EQ(provider->iterate().size(), page_files::folder_files(kPageDir).size());
}

// A table over hand-made streams, for the damaged cases the generator never writes.
class HandMadeTable : public ::testing::Test {
 protected:
  // Compresses the five bytes with the generator's own Brotli encoder, giving a stream the table
  // must accept.
  static std::vector<std::uint8_t> hello_stream() {
    const std::uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    return quilva::asset_generator::brotli_compress(hello).value();
  }
  std::vector<fw::StoredAsset> assets;
  std::vector<std::size_t> sizes;
  std::vector<std::vector<std::uint8_t>> streams;

  void add(std::string_view path, std::vector<std::uint8_t> stream, std::size_t size_hint) {
    streams.push_back(std::move(stream));
    assets.push_back({path, streams.back()});
    sizes.push_back(size_hint);
  }
  // Builds a table from the hand-made assets and their size hints, with the other two parts left
  // empty.
  AssetTable table() { return AssetTable(AssetTableData{assets, sizes, {}, {}}); }
  void SetUp() override { streams.reserve(16); }
};

TEST_F(HandMadeTable, DecodesAValidStreamWhateverItsSizeHint) {
  // The hint is the true size here, too small for "/b" and zero for "/c". All three must still
  // decode to the five bytes.
  add("/a", hello_stream(), 5);
  add("/b", hello_stream(), 1);
  add("/c", hello_stream(), 0);
  const std::vector<std::uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  auto t = table();
  EXPECT_EQ(t.get("/a"), hello);
  EXPECT_EQ(t.get("/b"), hello);
  EXPECT_EQ(t.get("/c"), hello);
}

TEST_F(HandMadeTable, GivesNoneForAStreamThatCannotBeDecoded) {
  std::vector<std::uint8_t> valid = hello_stream();
  std::vector<std::uint8_t> trailing = valid;
  trailing.push_back(0x00);
  // The four damaged streams are: cut two bytes short, empty, nothing but 0xFF bytes, and valid
  // but followed by one extra byte.
  add("/cut-short", {valid.begin(), valid.end() - 2}, 5);
  add("/empty-stream", {}, 0);
  add("/garbage", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 5);
  add("/stray-bytes-after-the-end", trailing, 5);
  auto t = table();
  for (const auto& asset : assets) EXPECT_FALSE(t.get(asset.path).has_value()) << asset.path;
  // A reader finds out only as it reads: it fails then, and never passes damaged bytes off as
  // the end of a good file.
  for (const auto& asset : assets) {
    auto reader = t.open(asset.path);
    ASSERT_NE(reader, nullptr) << asset.path;
    // Reads two bytes at a time, so the damage must show up during reading, since open itself
    // succeeded.
    EXPECT_FALSE(read_in_pieces(*reader, 2).has_value()) << asset.path;
  }
}

}  // namespace
}  // namespace fw
