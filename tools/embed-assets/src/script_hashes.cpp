// The hashes a page's content security policy needs to let its scripts run.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "embed_assets/page.hpp"

namespace quilva::asset_generator {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[at + i]) != word[i]) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when `at` starts the tag name `name` (after "<" or "</"): the name followed by a blank,
// "/", ">" or the end of the text.
bool tag_name_at(std::string_view html, std::size_t at, std::string_view name) {
  if (!starts_with_ci(html, at, name)) return false;
  std::size_t after = at + name.size();
  return after == html.size() || is_space(html[after]) || html[after] == '/' || html[after] == '>';
}

// Reads the attributes of a start tag from `at` (just past its name) up to its ">". Returns the
// position past the ">" (or the end of the text) and whether a src attribute was seen.
std::pair<std::size_t, bool> read_start_tag(std::string_view html, std::size_t at) {
  bool has_src = false;
  std::size_t i = at;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') return {i + 1, has_src};
    std::size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    // An attribute name starting with "=" takes it as its first character.
    if (i == name_start) ++i;
    std::string name;
    for (std::size_t k = name_start; k < i; ++k) name += lower(html[k]);
    if (name == "src") has_src = true;
    std::size_t j = i;
    while (j < html.size() && is_space(html[j])) ++j;
    if (j < html.size() && html[j] == '=') {
      i = j + 1;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char quote = html[i];
        std::size_t close = html.find(quote, i + 1);
        i = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return {html.size(), has_src};
}

}  // namespace

std::string script_hash(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
  unsigned char encoded[64 + 1];
  int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_size)) + "'";
}

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.compare(i, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (!tag_name_at(html, i + 1, "script")) {
      ++i;
      continue;
    }
    auto [content_start, has_src] = read_start_tag(html, i + 1 + 6);
    // The element's text runs up to the first "</script" that ends a tag name.
    std::size_t close = content_start;
    for (;;) {
      close = html.find("</", close);
      if (close == std::string_view::npos || tag_name_at(html, close + 2, "script")) break;
      close += 2;
    }
    if (close == std::string_view::npos) close = html.size();
    if (!has_src) scripts.push_back(html.substr(content_start, close - content_start));
    i = close;
  }
  return scripts;
}

Page describe_page(std::vector<PageFile> files) {
  Page page;
  for (const PageFile& file : files) {
    if (ends_with(file.key, ".js")) page.script_hashes.push_back(script_hash(file.bytes));
    if (ends_with(file.key, ".html")) {
      HtmlPageHashes entry{file.key, {}};
      std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
      for (std::string_view script : inline_scripts(text)) {
        std::string hash = script_hash({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
        // A script repeated on the page needs its hash only once.
        if (std::find(entry.hashes.begin(), entry.hashes.end(), hash) == entry.hashes.end())
          entry.hashes.push_back(std::move(hash));
      }
      page.html_hashes.push_back(std::move(entry));
    }
  }
  // Two scripts with the same bytes share one hash; the policy lists it once.
  std::sort(page.script_hashes.begin(), page.script_hashes.end());
  page.script_hashes.erase(std::unique(page.script_hashes.begin(), page.script_hashes.end()), page.script_hashes.end());
  // The files arrive sorted by key, so html_hashes is sorted too.
  page.files = std::move(files);
  return page;
}

}  // namespace quilva::asset_generator
