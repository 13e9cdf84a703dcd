// The build-time generator's rules: which files it takes, what it refuses, and the hashes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "embed_assets/page.hpp"
#include "framework/assets/window_icon.hpp"
#include "page_files.hpp"
#include "test_support/temporary_folder.hpp"

namespace quilva {
namespace {

namespace fs = std::filesystem;

// A scratch folder removed after the test.
class ScratchFolder : public ::testing::Test {
 protected:
  // Declared before root, which refers to this folder's path, so the folder exists by the time
  // root is bound.
  test_support::TemporaryFolder scratch{"quilva-embed-test"};
  const fs::path& root = scratch.path();
  void write(const fs::path& relative, std::string_view text) {
    fs::create_directories((root / relative).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step.
    std::ofstream(root / relative, std::ios::binary) << text;
  }
  std::string error_of(const fs::path& folder) {
    auto read = asset_generator::read_page_folder(folder);
    // A success turns into the text "(no error)", so a test can always search the result.
    return read ? std::string("(no error)") : read.error();
  }
};

TEST_F(ScratchFolder, KeysAreSlashPlusTheRelativePathSortedByBytes) {
  write("index.html", "<p>hola</p>");
  write("assets/b.js", "b");
  write("assets/A.js", "a");
  write("Z/deep/er/file.txt", "z");
  auto files = asset_generator::read_page_folder(root);
  ASSERT_TRUE(files.has_value()) << files.error();
  std::vector<std::string> keys;
  for (const auto& file : *files) keys.push_back(file.key);
  // Keys sort by byte value, so upper-case names come before lower-case ones: "/Z/..." before
  // "/assets/...", and "A.js" before "b.js".
  EXPECT_EQ(keys, (std::vector<std::string>{"/Z/deep/er/file.txt", "/assets/A.js", "/assets/b.js", "/index.html"}));
  // After sorting, index 3 is "/index.html".
  EXPECT_EQ(std::string((*files)[3].bytes.begin(), (*files)[3].bytes.end()), "<p>hola</p>");
}

TEST_F(ScratchFolder, FollowsLinksToFilesAndFolders) {
  write("real/index.html", "x");
  fs::create_symlink(root / "real/index.html", root / "index.html");
  fs::create_directory_symlink(root / "real", root / "alias");
  auto files = asset_generator::read_page_folder(root);
  ASSERT_TRUE(files.has_value()) << files.error();
  std::vector<std::string> keys;
  for (const auto& file : *files) keys.push_back(file.key);
  // The file link and the folder link each appear under their own names beside the real file, so
  // one file can sit under several keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"/alias/index.html", "/index.html", "/real/index.html"}));
}

TEST_F(ScratchFolder, RefusesFoldersItCannotEmbedNamingTheCause) {
  struct Case {
    const char* label;
    std::function<void()> make;
    std::string expected_part;
  } cases[] = {
      {"a missing folder", [&] { fs::remove_all(root); }, "does not exist"},
      {"an empty folder", [] {}, "holds no files"},
      {"only empty sub-folders", [&] { fs::create_directories(root / "a/b"); }, "holds no files"},
      {"a link to nothing", [&] { fs::create_symlink(root / "gone.js", root / "dangling.js"); }, "cannot read"},
      {"a name that is not UTF-8", [&] { write("bad\xFF.js", "x"); },
       "not valid UTF-8: " + (root / "bad\\xFF.js").string()},
      {"a link loop",
       [&] {
         fs::create_directories(root / "a");
         // "a/up" points back at the root, so following it would never end.
         fs::create_directory_symlink(root, root / "a/up");
       },
       "symbolic link loop"},
      {"a named pipe", [&] { ::mkfifo((root / "pipe").c_str(), 0600); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty root folder; the missing-folder case then deletes it.
    fs::remove_all(root);
    fs::create_directories(root);
    c.make();
    // Only part of the message is matched, and the whole message is printed when it differs.
    EXPECT_NE(error_of(root).find(c.expected_part), std::string::npos) << c.label << ": " << error_of(root);
  }
}

TEST(EmbedTool, RefusesTwoFilesUnderOneKey) {
  std::vector<asset_generator::PageFile> files = {{"/a.js", {}}, {"/b.js", {}}, {"/b.js", {1}}, {"/c.js", {}}};
  auto checked = asset_generator::check_unique_keys(files);
  ASSERT_FALSE(checked.has_value());
  // The repeated key, "/b.js", is named in the error; the first two entries on their own pass the
  // check.
  EXPECT_EQ(checked.error(), "two page files map to the asset path /b.js");
  EXPECT_TRUE(asset_generator::check_unique_keys(std::span(files).subspan(0, 2)).has_value());
}

TEST(EmbedTool, AcceptsOnlyWellFormedUtf8Names) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"index.html", true},
      {"se\xC3\xB1"
       "al",
       true},                       // ñ
      {"\xE2\x80\x94", true},       // em dash
      {"\xF0\x9F\x93\x81", true},   // a four-byte character
      {"\xFF", false},              // never a UTF-8 byte
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // a lone continuation byte
  };
  // PrintToString shows the raw bytes escaped in a failure message.
  for (const Case& c : cases)
    EXPECT_EQ(asset_generator::is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(EmbedTool, HashesScriptsAsPolicySources) {
  auto hash = [](std::string_view text) {
    // Hashes the text's bytes. As the expected values show, the result is a complete quoted policy
    // source with the sha256- prefix and base64 digest.
    return asset_generator::script_hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  // Known SHA-256 values of the empty text and of a widely quoted policy example.
  EXPECT_EQ(hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(hash("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

TEST(EmbedTool, FindsTheTextOfInlineScriptsOnly) {
  using Scripts = std::vector<std::string_view>;
  struct Case {
    const char* label;
    std::string_view html;
    Scripts expected;
  } cases[] = {
      {"no script", "<html><body>hola</body></html>", {}},
      {"a script file", "<script src=\"/a.js\"></script>", {}},
      {"a script file, src unquoted and upper case", "<script SRC=/a.js></script>", {}},
      {"an inline script", "<script>a()</script>", {"a()"}},
      {"upper-case tags", "<SCRIPT>a()</SCRIPT>", {"a()"}},
      {"attributes with > in a value", "<script data-x='1>2' type=module>b()</script>", {"b()"}},
      {"an attribute named like src", "<script data-src=\"x\">c()</script>", {"c()"}},
      {"a commented-out script", "<!-- <script>d()</script> --><script>e()</script>", {"e()"}},
      {"an empty script", "<script></script>", {""}},
      {"text that only looks like an end tag", "<script>f('</scripts>')</script >", {"f('</scripts>')"}},
      {"a tag that only starts like script", "<scripts>x</scripts><script>g()</script>", {"g()"}},
      {"a script never closed", "<script>h()", {"h()"}},
      {"two scripts in order", "<script>1</script><p></p><script>2</script>", {"1", "2"}},
  };
  // From these cases: src counts only as a whole attribute name, in any case, and a '>' inside a
  // quoted value does not end the tag. Commented-out scripts are skipped, "</scripts>" does not
  // close a script while "</script >" does, and an unclosed script runs to the end of the text.
  for (const Case& c : cases) EXPECT_EQ(asset_generator::inline_scripts(c.html), c.expected) << c.label;
}

TEST(EmbedTool, GivesEveryHtmlPageAnEntryAndEveryScriptOneHash) {
  auto file = [](std::string key, std::string_view text) {
    return asset_generator::PageFile{std::move(key), asset_generator::Bytes(text.begin(), text.end())};
  };
  asset_generator::Page page = asset_generator::describe_page(
      {file("/a.js", "x"), file("/b.html", "<p></p>"), file("/c.js", "x"), file("/d.mjs", "y"),
       file("/e.html", "<script>z</script><script>z</script>"), file("/f.htm", "<script>q</script>")});
  // "/a.js" and "/c.js" share their bytes, so they give one hash. The ".mjs" file is not hashed,
  // and "/f.htm" gets no html entry.
  EXPECT_EQ(page.script_hashes, std::vector<std::string>{page_files::sha256_source("x")});
  ASSERT_EQ(page.html_hashes.size(), 2u);
  EXPECT_EQ(page.html_hashes[0].key, "/b.html");
  EXPECT_TRUE(page.html_hashes[0].hashes.empty());
  EXPECT_EQ(page.html_hashes[1].key, "/e.html");
  // The two identical inline scripts in "/e.html" give one hash.
  EXPECT_EQ(page.html_hashes[1].hashes, std::vector<std::string>{page_files::sha256_source("z")});
}

TEST(EmbedTool, BuildsTheIconGroupFromThePagesPngIcons) {
  const fs::path page = QUILVA_TEST_PAGE_DIR;
  std::vector<asset_generator::Bytes> pngs;
  // Keys begin with "/", which is dropped to give a path inside the page folder.
  for (std::string_view key : asset_generator::kIconPngKeys)
    pngs.push_back(page_files::read_file(page / std::string(key.substr(1))));
  auto ico = asset_generator::icon_group_from_pngs(pngs);
  ASSERT_TRUE(ico.has_value()) << ico.error();
  // Header, three directory entries, then the PNG files byte for byte.
  ASSERT_EQ(ico->size(), 6 + 3 * 16 + pngs[0].size() + pngs[1].size() + pngs[2].size());
  EXPECT_TRUE(std::equal(pngs[1].begin(), pngs[1].end(), ico->begin() + 6 + 48 + static_cast<long>(pngs[0].size())));
  // Byte 0 of the second directory entry holds that image's width.
  EXPECT_EQ((*ico)[6 + 16], 32);  // second entry: 32 pixels wide
  auto icon = fw::decode_icon(*ico, 32, 32);
  ASSERT_TRUE(icon.has_value()) << icon.error();
  // 32 by 32 pixels at 4 bytes each is 4096 bytes.
  EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);
}

TEST(EmbedTool, RefusesIconImagesThatAreNotSmallPngs) {
  asset_generator::Bytes not_png = {'G', 'I', 'F', '8', '9', 'a'};
  // A GIF signature is refused.
  EXPECT_FALSE(asset_generator::icon_group_from_pngs(std::vector<asset_generator::Bytes>{not_png}).has_value());
  // A PNG header that claims 300 x 300 pixels.
  asset_generator::Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,  0, 0, 13, 'I', 'H', 'D',
                                 'R',  0,   0,   1,   44,   0,    0,    1,    44, 8, 6, 0,  0,   0};
  auto refused = asset_generator::icon_group_from_pngs(std::vector<asset_generator::Bytes>{huge});
  ASSERT_FALSE(refused.has_value());
  // The refusal names the size the header claims.
  EXPECT_NE(refused.error().find("300 x 300"), std::string::npos);
}

}  // namespace
}  // namespace quilva
