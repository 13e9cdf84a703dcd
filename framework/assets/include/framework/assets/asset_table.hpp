#pragma once
// The page compiled into the program: every file of the page folder as a Brotli stream, the
// script hashes its content security policy must allow, and each HTML page's inline-script
// hashes. The table only points at constant data, so making, moving and copying it is cheap.
//
// Thread: any. Immutable; get() decompresses into a buffer of its own on every call, open()
// gives a reader that decompresses as it is read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/assets.hpp"

namespace fw {

struct HtmlPageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;  // policy sources of the page's inline scripts
};

// Constant data of one page. Every list that is looked up is sorted ascending by its key
// bytes: `assets` by path, `script_hashes` by text, `html_hashes` by path.
struct AssetTableData {
  std::span<const StoredAsset> assets;
  std::span<const std::size_t> plain_sizes;  // decompressed size per asset, same order; may be empty
  std::span<const std::string_view> script_hashes;
  std::span<const HtmlPageHashes> html_hashes;
};

class AssetTable final : public AssetProvider {
 public:
  explicit AssetTable(AssetTableData data) : data_(data) {}
  AssetTable(AssetTable&& other) noexcept : AssetProvider(), data_(other.data_) {}
  AssetTable& operator=(AssetTable&& other) noexcept {
    data_ = other.data_;
    return *this;
  }
  ~AssetTable() override = default;

  // The page this program was built with (embedded_assets.hpp).
  [[nodiscard]] static AssetTable embedded();

  void setup(const AppHandle& app) override;
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  [[nodiscard]] std::unique_ptr<AssetReader> open(std::string_view path) const override;
  [[nodiscard]] std::span<const StoredAsset> iterate() const override { return data_.assets; }
  [[nodiscard]] std::vector<ScriptHash> policy_hashes(std::string_view page_path) const override;

  [[nodiscard]] std::span<const std::string_view> script_hashes() const { return data_.script_hashes; }

 private:
  // The index of the entry for `path`, if there is one.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view path) const;

  AssetTableData data_;
};

// Decompresses one whole Brotli stream; none when it is damaged, cut short or followed by
// stray bytes. `size_hint` sizes the first buffer (0: unknown).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                                         std::size_t size_hint = 0);

}  // namespace fw
