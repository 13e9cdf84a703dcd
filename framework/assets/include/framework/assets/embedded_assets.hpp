#pragma once
// The data the build generates from a page folder (tools/embed-assets writes the source that
// defines these). Each executable that calls them links exactly one generated table: its own
// page, or a test page.
#include <cstdint>
#include <span>

#include "framework/assets/asset_table.hpp"

namespace fw::generated_assets {

// The page's files, script hashes and inline-script hashes.
[[nodiscard]] AssetTableData page_table();

// The program's icon group as an .ico file: the page's /favicon-16.png, /favicon-32.png and
// /favicon-48.png when the page has all three, otherwise the fallback icon the build names.
[[nodiscard]] std::span<const std::uint8_t> window_icon_ico();

}  // namespace fw::generated_assets
