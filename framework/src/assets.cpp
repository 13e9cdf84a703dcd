// The asset protocol's backend-neutral rules: the policy header, path fall-backs and media types.
#include "framework/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace fw {
namespace {

// A single string is appended as one piece, unless it is empty. A list has each source appended
// with a leading space, so ["'self'", "data:"] gives " 'self' data:".
void append_sources(std::string& out, const CspSources& sources) {
  if (const auto* text = std::get_if<std::string>(&sources)) {
    if (!text->empty()) out += ' ' + *text;
    return;
  }
  for (const std::string& source : std::get<std::vector<std::string>>(sources)) out += ' ' + source;
}

// Appends only the hashes of `kind`, in the order given.
void append_hashes(std::string& out, std::span<const ScriptHash> hashes, ScriptHash::Kind kind) {
  for (const ScriptHash& hash : hashes)
    if (hash.kind == kind) out += ' ' + hash.source;
}

bool has_kind(std::span<const ScriptHash> hashes, ScriptHash::Kind kind) {
  return std::any_of(hashes.begin(), hashes.end(), [kind](const ScriptHash& h) { return h.kind == kind; });
}

// The whole file in memory, handed out in pieces.
class BufferReader final : public AssetReader {
 public:
  explicit BufferReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::size_t> size() const override { return bytes_.size(); }
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    // `offset_` never passes the buffer's size, so the subtraction cannot wrap. With 10 bytes and
    // a 4-byte `out`, reads return 4, 4, 2 and then 0, which marks the end.
    const std::size_t count = std::min(out.size(), bytes_.size() - offset_);
    if (count > 0) std::memcpy(out.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// The paths tried for a request, in order.
std::array<std::string, 4> candidates_for(std::string_view path) {
  // For "/docs" the candidates are "/docs", "/docs.html", "/docs/index.html" and finally
  // "/index.html". Any path the provider lacks therefore falls back to the root page if that page
  // exists.
  const std::string requested(path);
  return {requested, requested + ".html", requested + "/index.html", std::string("/index.html")};
}

}  // namespace

// Loads the whole asset with `get`; returns null when `get` finds nothing.
std::unique_ptr<AssetReader> AssetProvider::open(std::string_view path) const {
  auto bytes = get(path);
  if (!bytes) return nullptr;
  return std::make_unique<BufferReader>(std::move(*bytes));
}

// Writes directives in the policy's iteration order, separated by "; ". Script hashes join
// `script-src` and style hashes join `style-src`. If the policy lacks one of those directives but
// hashes of its kind exist, the directive is added with the hashes alone. For example, a policy
// holding only `default-src 'self'` plus one script hash S gives "default-src 'self'; script-src
// S".
std::string write_csp(const ContentSecurityPolicy& policy, std::span<const ScriptHash> hashes) {
  constexpr std::string_view kScriptSrc = "script-src";
  constexpr std::string_view kStyleSrc = "style-src";
  std::string out;
  auto directive = [&](std::string_view name) {
    if (!out.empty()) out += "; ";
    out += name;
  };
  for (const auto& [name, sources] : policy) {
    directive(name);
    append_sources(out, sources);
    if (name == kScriptSrc) append_hashes(out, hashes, ScriptHash::Kind::Script);
    if (name == kStyleSrc) append_hashes(out, hashes, ScriptHash::Kind::Style);
  }
  if (!policy.contains(std::string(kScriptSrc)) && has_kind(hashes, ScriptHash::Kind::Script)) {
    directive(kScriptSrc);
    append_hashes(out, hashes, ScriptHash::Kind::Script);
  }
  if (!policy.contains(std::string(kStyleSrc)) && has_kind(hashes, ScriptHash::Kind::Style)) {
    directive(kStyleSrc);
    append_hashes(out, hashes, ScriptHash::Kind::Style);
  }
  return out;
}

// The first candidate the provider has wins. The returned path is that candidate, so the media
// type follows the file actually found: "/docs" served from "/docs.html" is HTML.
std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view path) {
  for (const std::string& candidate : candidates_for(path))
    if (auto bytes = assets.get(candidate)) return ResolvedAsset{candidate, std::move(*bytes)};
  return std::nullopt;
}

// Same order as `resolve_asset`, but each candidate is opened as a reader.
std::optional<OpenedAsset> open_asset(const AssetProvider& assets, std::string_view path) {
  for (const std::string& candidate : candidates_for(path))
    if (auto reader = assets.open(candidate)) return OpenedAsset{candidate, std::move(reader)};
  return std::nullopt;
}

std::string_view media_type_for(std::string_view path) {
  // The table must stay sorted by extension, because the lookup below is a binary search.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"cjs", "text/javascript"},
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"gif", "image/gif"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"js", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"mjs", "text/javascript"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"oga", "audio/ogg"},
      {"ogg", "audio/ogg"},
      {"otf", "font/otf"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"wav", "audio/wav"},
      {"webm", "video/webm"},
      {"webmanifest", "application/manifest+json"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"xml", "application/xml"},
  };
  constexpr std::string_view kUnknown = "application/octet-stream";
  // The extension of the last path segment only: "/a.b/c" has none.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A name with no dot, or ending in one such as "file.", gets the generic type.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return kUnknown;
  // Lowercased, so "LOGO.PNG" still finds "png".
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  auto found = std::lower_bound(std::begin(kTypes), std::end(kTypes), std::string_view(extension),
                                [](const auto& entry, std::string_view key) { return entry.first < key; });
  // `lower_bound` returns the first entry not less than the key, so an exact match must be checked
  // here.
  if (found != std::end(kTypes) && found->first == extension) return found->second;
  return kUnknown;
}

}  // namespace fw
