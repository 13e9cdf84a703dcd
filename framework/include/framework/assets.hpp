#pragma once
// The asset protocol's view of the embedded pages: a provider of stored files, the fall-back
// resolution of a requested path, media types and the Content-Security-Policy writer.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/result.hpp"

namespace fw {

class AppHandle;

struct ScriptHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string source;  // a policy source, e.g. 'sha256-…='
  friend bool operator==(const ScriptHash&, const ScriptHash&) = default;
};

// One stored file: its asset path ("/index.html") and its bytes as stored (compressed).
struct StoredAsset {
  std::string_view path;
  std::span<const std::uint8_t> bytes;
};

// One stored file read piece by piece, each piece decoded straight into the reader's buffer, so
// a large file is never held whole in memory on its way out.
//
// Thread: any, one at a time.
class AssetReader {
 public:
  AssetReader() = default;
  AssetReader(const AssetReader&) = delete;
  AssetReader& operator=(const AssetReader&) = delete;
  virtual ~AssetReader() = default;

  // The file's plain size, when it is known before reading.
  [[nodiscard]] virtual std::optional<std::size_t> size() const = 0;
  // Fills the front of `out` with the next bytes and gives their number: 0 only at the end (or
  // for an empty `out`). An error when the stored data turns out to be damaged.
  [[nodiscard]] virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// Thread: any. Implementations are immutable after construction.
class AssetProvider {
 public:
  AssetProvider() = default;
  AssetProvider(const AssetProvider&) = delete;
  AssetProvider& operator=(const AssetProvider&) = delete;
  virtual ~AssetProvider() = default;

  virtual void setup(const AppHandle& app) = 0;
  // The file's plain bytes, or none when the path names no file (exact, case-sensitive).
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // The file to read piece by piece, or null when the path names no file. Unlike get(), this
  // cannot tell a damaged stored file from a good one before it is read. By default, the
  // bytes of get() handed out in pieces.
  [[nodiscard]] virtual std::unique_ptr<AssetReader> open(std::string_view path) const;
  // Every stored file once, in the provider's own order, bytes as stored.
  [[nodiscard]] virtual std::span<const StoredAsset> iterate() const = 0;
  // The hashes a page's policy must allow: every script, plus the page's own inline ones.
  [[nodiscard]] virtual std::vector<ScriptHash> policy_hashes(std::string_view page_path) const = 0;
};

// A directive's sources: one text of blank-separated sources, or a list of sources.
using CspSources = std::variant<std::string, std::vector<std::string>>;
// Directive name -> sources. Unordered on purpose: nothing may depend on directive order.
using ContentSecurityPolicy = std::unordered_map<std::string, CspSources>;

// The Content-Security-Policy header text for a page: every directive of `policy`, with the
// script hashes appended to script-src and the style hashes to style-src (each directive
// created when the policy lacks it).
[[nodiscard]] std::string write_csp(const ContentSecurityPolicy& policy, std::span<const ScriptHash> hashes);

struct ResolvedAsset {
  std::string path;  // the asset path that was found
  std::vector<std::uint8_t> bytes;
};

// Looks `path` up, then with ".html" appended, then with "/index.html" appended, then
// "/index.html" itself. None when even the entry page is missing.
[[nodiscard]] std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view path);

struct OpenedAsset {
  std::string path;  // the asset path that was found
  std::unique_ptr<AssetReader> reader;
};

// resolve_asset's look-up, for reading piece by piece.
[[nodiscard]] std::optional<OpenedAsset> open_asset(const AssetProvider& assets, std::string_view path);

// Media type for an asset path, from its extension ("application/octet-stream" otherwise).
[[nodiscard]] std::string_view media_type_for(std::string_view path);

}  // namespace fw
