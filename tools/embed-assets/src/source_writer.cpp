// Writes the embedded table as C++ source. The bytes go into string literals: compilers read
// those far faster than brace lists of numbers, so a megabyte of page compiles in about a
// second. Everything is constant-initialised; nothing runs at start.
#include <string>

#include "embed_assets/page.hpp"

namespace quilva::asset_generator {
namespace {

constexpr std::size_t kLiteralLine = 100;  // source characters per literal line

// Appends `bytes` as one or more adjacent string literals. Printable ASCII stays as is; every
// other byte becomes a three-digit octal escape, which can never swallow a following digit.
// "?" is escaped too so no "??x" sequence can read as a trigraph under an older standard.
void append_literal(std::string& out, std::span<const std::uint8_t> bytes, std::string_view indent) {
  std::size_t line_start = out.size();
  out += indent;
  out += '"';
  for (std::uint8_t byte : bytes) {
    if (out.size() - line_start >= kLiteralLine) {
      out += "\"\n";
      line_start = out.size();
      out += indent;
      out += '"';
    }
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\' && byte != '?') {
      out += static_cast<char>(byte);
    } else {
      out += '\\';
      out += static_cast<char>('0' + ((byte >> 6) & 7));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
  out += '"';
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_literal(std::string_view text) {
  std::string out;
  append_literal(out, as_bytes(text), "");
  return out;
}

// A string_view with its length spelled out, so any byte may appear in it.
std::string view_literal(std::string_view text) {
  return "std::string_view{" + text_literal(text) + ", " + std::to_string(text.size()) + "u}";
}

// A comment must not end early or run on: keep only plain characters of a key.
std::string comment_text(std::string_view text) {
  std::string out;
  for (char c : text) out += (c >= 0x20 && c < 0x7F && c != '*' && c != '\\') ? c : '_';
  return out;
}

}  // namespace

std::string write_table_source(const TableSource& source) {
  const Page& page = *source.page;
  std::string out;
  out += "// Generated at build time by embed-assets from " + comment_text(source.origin_note) + ".\n";
  out += "// Do not edit: the build writes it anew whenever the page changes.\n";
  out += "#include \"framework/assets/embedded_assets.hpp\"\n\n";
  out += "namespace fw::generated_assets {\nnamespace {\n\n";

  for (std::size_t i = 0; i < page.files.size(); ++i) {
    out += "// " + comment_text(page.files[i].key) + "\n";
    out += "constexpr unsigned char kStored" + std::to_string(i) + "[] =\n";
    append_literal(out, source.stored[i], "    ");
    out += ";\n";
  }

  out += "\nconstexpr StoredAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < page.files.size(); ++i)
    out += "    {" + view_literal(page.files[i].key) + ", {kStored" + std::to_string(i) + ", " +
           std::to_string(source.stored[i].size()) + "u}},\n";
  out += "};\n\nconstexpr std::size_t kPlainSizes[] = {\n";
  for (const PageFile& file : page.files) out += "    " + std::to_string(file.bytes.size()) + "u,\n";
  out += "};\n\n";

  std::string script_hashes = "{}";
  if (!page.script_hashes.empty()) {
    out += "constexpr std::string_view kScriptHashes[] = {\n";
    for (const std::string& hash : page.script_hashes) out += "    " + view_literal(hash) + ",\n";
    out += "};\n\n";
    script_hashes = "kScriptHashes";
  }

  std::string html_hashes = "{}";
  if (!page.html_hashes.empty()) {
    for (std::size_t i = 0; i < page.html_hashes.size(); ++i) {
      if (page.html_hashes[i].hashes.empty()) continue;
      out += "constexpr std::string_view kInline" + std::to_string(i) + "[] = {\n";
      for (const std::string& hash : page.html_hashes[i].hashes) out += "    " + view_literal(hash) + ",\n";
      out += "};\n";
    }
    out += "constexpr HtmlPageHashes kHtmlHashes[] = {\n";
    for (std::size_t i = 0; i < page.html_hashes.size(); ++i) {
      const HtmlPageHashes& entry = page.html_hashes[i];
      out += "    {" + view_literal(entry.key) + ", " +
             (entry.hashes.empty() ? std::string("{}") : "kInline" + std::to_string(i)) + "},\n";
    }
    out += "};\n\n";
    html_hashes = "kHtmlHashes";
  }

  out += "constexpr unsigned char kIcon[] =\n";
  append_literal(out, source.icon, "    ");
  out += ";\n\n}  // namespace\n\n";

  out += "AssetTableData page_table() {\n";
  out += "  return AssetTableData{kAssets, kPlainSizes, " + script_hashes + ", " + html_hashes + "};\n}\n\n";
  out += "std::span<const std::uint8_t> window_icon_ico() { return {kIcon, " + std::to_string(source.icon.size()) +
         "u}; }\n\n";
  out += "}  // namespace fw::generated_assets\n";
  return out;
}

}  // namespace quilva::asset_generator
