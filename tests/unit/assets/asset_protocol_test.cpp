// The asset protocol's fall-backs and media types.
#include <gtest/gtest.h>

#include <map>

#include "framework/assets.hpp"
#include "framework/assets/asset_table.hpp"

namespace fw {
namespace {

// Serves a fixed set of paths, each file's bytes being its own path.
class PathEcho final : public fw::AssetProvider {
 public:
  explicit PathEcho(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  void setup(const fw::AppHandle&) override {}
  // Gives bytes only for the listed paths, so each test chooses which fall-backs resolve_asset can
  // find.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(path.begin(), path.end());
  }
  std::span<const fw::StoredAsset> iterate() const override { return {}; }
  std::vector<fw::ScriptHash> policy_hashes(std::string_view) const override { return {}; }

 private:
  std::vector<std::string> paths_;
};

TEST(ResolveAsset, TriesThePathThenHtmlThenIndexThenTheEntryPage) {
  const AssetTable table = AssetTable::embedded();  // the fixture page
  struct Case {
    std::string_view requested;
    std::string_view served;
  } cases[] = {
      {"/assets/app.js", "/assets/app.js"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/fonts/x", "/index.html"},
      {"/fonts/Inter-Variable", "/index.html"},
      {"/ABOUT", "/index.html"},
  };
  // As these cases show, "/about" becomes "/about.html" and "/docs" becomes "/docs/index.html".
  // The root, the empty path and any unmatched path, including the case-changed "/ABOUT", end at
  // "/index.html".
  for (const Case& c : cases) {
    auto resolved = fw::resolve_asset(table, c.requested);
    ASSERT_TRUE(resolved.has_value()) << c.requested;
    EXPECT_EQ(resolved->path, c.served) << c.requested;
    // The bytes must be those of the served path, not of the one requested.
    EXPECT_EQ(resolved->bytes, table.get(c.served)) << c.requested;
  }
}

TEST(ResolveAsset, PrefersEachFallBackOverTheNext) {
  // "/a" exists as given, so it wins over every fall-back. "/b" exists only as "/b.html" and
  // "/b/index.html", so the .html form wins. The third provider has only the folder index and the
  // entry page, and the folder index wins.
  PathEcho provider({"/a", "/a.html", "/a/index.html", "/index.html", "/b.html", "/b/index.html"});
  EXPECT_EQ(fw::resolve_asset(provider, "/a")->path, "/a");
  EXPECT_EQ(fw::resolve_asset(provider, "/b")->path, "/b.html");
  EXPECT_EQ(fw::resolve_asset(PathEcho({"/c/index.html", "/index.html"}), "/c")->path, "/c/index.html");
}

TEST(ResolveAsset, GivesNoneWhenEvenTheEntryPageIsMissing) {
  // Without "/index.html" there is nothing left to fall back on, so nothing is served.
  EXPECT_FALSE(fw::resolve_asset(PathEcho({"/other.html"}), "/missing").has_value());
}

TEST(MediaType, FollowsTheExtensionOfTheLastPathSegment) {
  struct Case {
    std::string_view path;
    std::string_view type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/INDEX.HTML", "text/html"},
      {"/assets/index-jYC3kjN1.js", "text/javascript"},
      {"/worker.mjs", "text/javascript"},
      {"/assets/index-BCwYzgaF.css", "text/css"},
      {"/data.json", "application/json"},
      {"/site.webmanifest", "application/manifest+json"},
      {"/favicon.svg", "image/svg+xml"},
      {"/favicon-16.png", "image/png"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/fonts/Inter-Variable.woff2", "font/woff2"},
      {"/fonts/Lora-Variable.ttf", "font/ttf"},
      {"/robots.txt", "text/plain"},
      {"/module.wasm", "application/wasm"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"/archive.xyz", "application/octet-stream"},
  };
  // Matching ignores letter case and looks only at the last segment: "/dir.d/file" has a dot only
  // in a folder name, and "/trailing." has an empty extension. Both of these, like an unknown
  // extension, give application/octet-stream.
  for (const Case& c : cases) EXPECT_EQ(fw::media_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace fw
