// The configuration, package data and context assembled at start.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "context/app_config.hpp"
#include "context/generate_context.hpp"
#include "context/product.hpp"
#include "page_files.hpp"

namespace quilva {
namespace {

// Decodes with OpenSSL's block decoder into a buffer as long as the input, which is enough because
// each 4 characters yield at most 3 bytes. Returns empty when the decoder rejects the text.
// Example: "Zg==" decodes to 3 bytes, and the two '=' remove two of them, leaving "f".
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (size < 0) return {};
  out.resize(static_cast<std::size_t>(size));
  // The block decoder counts padding as zero bytes.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) out.pop_back();
  return out;
}

TEST(AppConfig, MainWindowStartsHiddenFramelessCentredAtItsSizeAndColour) {
  const fw::WindowSettings w = main_window_settings();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "QUILVA \u2014 Asistente Legal Forense");
  // size counts bytes: 32 characters, with the em dash taking three bytes in UTF-8, give 34.
  EXPECT_EQ(w.title.size(), 34u);
  EXPECT_EQ(w.width, 1360.0);
  EXPECT_EQ(w.height, 860.0);
  EXPECT_EQ(w.min_width, 1024.0);
  EXPECT_EQ(w.min_height, 700.0);
  // No size limits or coordinates are set; only center is.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(w.background_color, (fw::Rgba{0x06, 0x0D, 0x09, 0xFF}));
  // Framework defaults the shell relies on.
  EXPECT_TRUE(w.create && w.resizable && w.maximizable && w.minimizable && w.closable && w.focus && w.shadow);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar ||
               w.zoom_hotkeys_enabled);
}

TEST(AppConfig, NamesTheProductVersionIdentifierAndOneWindow) {
  const fw::AppConfig config = app_config();
  EXPECT_EQ(config.product_name, kProductName);
  EXPECT_EQ(config.version, kProductVersion);
  EXPECT_EQ(config.identifier, kIdentifier);
  ASSERT_EQ(config.windows.size(), 1u);
  EXPECT_EQ(config.windows[0].label, "main");
  EXPECT_EQ(config.frontend_dist, "../../frontend/dist");
  EXPECT_EQ(config.bundle_icons, std::vector<std::string>{"icons/icon.ico"});
  // Only the count of policy entries is pinned, not their text.
  EXPECT_EQ(config.csp.size(), 11u);
}

TEST(AppConfig, GivesTheUpdaterOneHttpsEndpointAndTheMinisignKeyInBase64) {
  const fw::AppConfig config = app_config();
  ASSERT_EQ(config.plugins.size(), 1u);
  const fw::Json& updater = config.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0].get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/updates/latest.json")) << endpoint;

  const std::string pubkey = updater.at("pubkey").get<std::string>();
  // 152 characters with no '=' decode to exactly 152 / 4 × 3 = 114 bytes, so no padding is
  // trimmed.
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(pubkey.find('='), std::string::npos);
  // Two lines of 56 characters, each ended by a line feed: the comment and the Ed25519 key.
  const std::string file = base64_decode(pubkey);
  ASSERT_EQ(file.size(), 114u);
  // Index 56 ends the first 56-character line, and 113 ends the second line, which begins at 57.
  EXPECT_EQ(file[56], '\n');
  EXPECT_EQ(file[113], '\n');
  EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
  EXPECT_TRUE(file.substr(57).starts_with("RW")) << file;
}

TEST(AppConfig, Base64IsTheStandardAlphabetWithPadding) {
  // Padding fills the last group to 4 characters: one input byte gives two '=', two bytes give
  // one, and three give none.
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  // These two bytes give the sextets 62 and 63, the only ones the standard alphabet maps to '+'
  // and '/'.
  EXPECT_EQ(base64("\xFB\xFF"), "+/8=");
}

TEST(PackageInfo, CarriesVersionZeroOneTenAndEmptyAuthors) {
  auto info = package_info();
  // On failure the error text is printed with the assertion.
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->name, "QUILVA");
  EXPECT_EQ(info->version, (fw::SemanticVersion{0, 1, 10, "", ""}));
  EXPECT_EQ(info->authors, "");
  EXPECT_EQ(info->description, "Capa de ventana de QUILVA");
  EXPECT_EQ(info->package_name, "quilva-shell");
}

TEST(GenerateContext, AssemblesConfigPageIconPackageAndGrants) {
  // Built from the embedded asset table; the served index.html must match the page file byte for
  // byte.
  auto context = generate_context(fw::AssetTable::embedded());
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->config.product_name, "QUILVA");
  // Checked before use, so a null table stops the test instead of crashing it.
  ASSERT_NE(context->assets, nullptr);
  EXPECT_TRUE(context->assets->get("/index.html") ==
              page_files::read_file(std::filesystem::path(QUILVA_TEST_PAGE_DIR) / "index.html"));
  ASSERT_TRUE(context->default_window_icon.has_value());
  EXPECT_EQ(context->default_window_icon->width, 32u);
  EXPECT_EQ(context->default_window_icon->height, 32u);
  // 32 × 32 pixels at 4 RGBA bytes each is 4096 bytes.
  EXPECT_EQ(context->default_window_icon->rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(context->package_info.version, (fw::SemanticVersion{0, 1, 10, "", ""}));
  // Only counts are pinned: 11 manifests and 92 allowed permissions.
  EXPECT_EQ(context->permission_manifests.size(), 11u);
  EXPECT_EQ(context->resolved_permissions.allowed.size(), 92u);
}

}  // namespace
}  // namespace quilva
