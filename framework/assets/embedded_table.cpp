// A file of its own: only a program that asks for its generated page needs one linked in, so
// tables built from other data need no generated source.
#include "framework/assets/asset_table.hpp"
#include "framework/assets/embedded_assets.hpp"

namespace fw {

AssetTable AssetTable::embedded() { return AssetTable(generated_assets::page_table()); }

}  // namespace fw
