#pragma once
// The data the build generates from the page folder (tools/embed-assets). Each executable links
// exactly one generated table: the shell's own page, or a test page.
#include <cstdint>
#include <span>

#include "context/asset_table.hpp"

namespace quilva::generated_assets {

// The page's files, script hashes and inline-script hashes.
[[nodiscard]] AssetTableData page_table();

// The program's icon group as an .ico file: the page's /favicon-16.png, /favicon-32.png and
// /favicon-48.png when the page has all three, otherwise the program's own icon.ico.
[[nodiscard]] std::span<const std::uint8_t> window_icon_ico();

}  // namespace quilva::generated_assets
