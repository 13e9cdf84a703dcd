// The policy header written for the program's pages.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "context/app_config.hpp"
#include "framework/assets.hpp"
#include "framework/assets/asset_table.hpp"

namespace quilva {
namespace {

using Directives = std::map<std::string, std::multiset<std::string>>;

// Reads a written policy back: directive name -> its sources. A directive named twice fails.
Directives parse_policy(std::string_view header) {
  Directives directives;
  std::size_t start = 0;
  // The loop runs while start <= size so the piece after the last ';' is still read; for "a x; b
  // y" it reads "a x", then " b y", then sets start to size + 1 and stops.
  while (start <= header.size()) {
    std::size_t end = header.find(';', start);
    // With no ';' left, the rest of the header is the last directive.
    if (end == std::string_view::npos) end = header.size();
    // Reading words from a stream drops the blank after each ';' and any run of spaces, so this
    // parser cannot see the separators; the separator test below checks those on the exact text.
    std::istringstream words{std::string(header.substr(start, end - start))};
    std::string name, source;
    // A piece with no words, such as the tail after a trailing ';' or an empty header, adds no
    // directive.
    if (words >> name) {
      // EXPECT rather than ASSERT, so parsing goes on and a repeated directive's sources merge
      // into its first entry.
      EXPECT_FALSE(directives.contains(name)) << name << " written twice";
      // operator[] makes the entry before any source is read, so a directive written with no
      // sources still comes back, with an empty multiset.
      auto& sources = directives[name];
      while (words >> source) sources.insert(source);
    }
    start = end + 1;
  }
  return directives;
}

// A multiset makes comparisons ignore the order of sources but still count a source written twice.
std::multiset<std::string> sources(std::initializer_list<std::string> list) { return {list}; }

TEST(ContentSecurityPolicy, WrittenForThePageHasTheElevenDirectivesWithExactlyTheirSources) {
  const fw::AssetTable table = fw::AssetTable::embedded();
  // These hashes are the only thing in the expected policy that comes from the page rather than
  // from the literal list below.
  const auto hashes = table.policy_hashes("/index.html");
  Directives written = parse_policy(fw::write_csp(content_security_policy(), hashes));

  // Every hash goes into script-src and style-src expects no hash, so this passes only while every
  // hash the table gives for /index.html is a script hash; the writer test below shows a style
  // hash would land in style-src.
  auto script_src = sources({"'self'"});
  for (const auto& hash : hashes) script_src.insert(hash.source);
  const Directives expected = {
      {"base-uri", sources({"'none'"})},
      {"connect-src", sources({"'self'", "ipc:", "http://ipc.localhost", "http://127.0.0.1:*", "http://localhost:*",
                               "https://quilva.com.ar", "https://*.quilva.com.ar"})},
      {"default-src", sources({"'self'", "customprotocol:", "asset:"})},
      {"font-src", sources({"'self'", "data:"})},
      {"form-action", sources({"'self'"})},
      {"frame-src", sources({"'self'", "blob:", "http://127.0.0.1:*", "http://localhost:*"})},
      {"img-src", sources({"'self'", "asset:", "http://asset.localhost", "https://asset.localhost",
                           "blob:", "data:", "http://127.0.0.1:*", "http://localhost:*"})},
      {"object-src", sources({"'none'"})},
      {"script-src", script_src},
      {"style-src", sources({"'self'", "'unsafe-inline'"})},
      {"worker-src", sources({"'self'", "blob:"})},
  };
  // Map equality checks the directive names, their count and each multiset of sources at once.
  EXPECT_EQ(written, expected);
  // Without at least one hash, the script-src check above would prove nothing about hashes.
  EXPECT_FALSE(hashes.empty());
}

TEST(ContentSecurityPolicy, FontSourcesAreAListAndTheOthersOneText) {
  const auto csp = content_security_policy();
  EXPECT_EQ(csp.size(), 11u);
  // Only font-src holds a list of sources; every other directive holds a single text.
  for (const auto& [name, value] : csp)
    EXPECT_EQ(std::holds_alternative<std::vector<std::string>>(value), name == "font-src") << name;
}

TEST(ContentSecurityPolicy, WriterPutsEachHashKindInItsDirectiveAndCreatesAMissingOne) {
  const fw::ScriptHash script{fw::ScriptHash::Kind::Script, "'sha256-s'"};
  const fw::ScriptHash style{fw::ScriptHash::Kind::Style, "'sha256-t'"};
  const std::vector<fw::ScriptHash> both = {script, style};
  struct Case {
    const char* label;
    fw::ContentSecurityPolicy policy;
    std::vector<fw::ScriptHash> hashes;
    Directives expected;
  } cases[] = {
      {"no hashes", {{"script-src", std::string("'self'")}}, {}, {{"script-src", sources({"'self'"})}}},
      {"both kinds",
       {{"script-src", std::string("'self'")}, {"style-src", std::string("'self'")}},
       both,
       {{"script-src", sources({"'self'", "'sha256-s'"})}, {"style-src", sources({"'self'", "'sha256-t'"})}}},
      {"directives missing",
       {{"default-src", std::string("'self'")}},
       both,
       {{"default-src", sources({"'self'"})},
        {"script-src", sources({"'sha256-s'"})},
        {"style-src", sources({"'sha256-t'"})}}},
      {"an empty source text", {{"upgrade-insecure-requests", std::string()}}, {}, {{"upgrade-insecure-requests", {}}}},
  };
  // Each case is written and parsed back, so it checks which sources end up in which directive,
  // not their order or spacing.
  for (const Case& c : cases) EXPECT_EQ(parse_policy(fw::write_csp(c.policy, c.hashes)), c.expected) << c.label;
}

TEST(ContentSecurityPolicy, WriterSeparatesDirectivesWithSemicolonAndBlank) {
  const std::string written =
      fw::write_csp({{"object-src", std::string("'none'")}, {"base-uri", std::string("'none'")}}, {});
  // Either order is accepted, but the exact text requires "; " between directives and no ';' after
  // the last one.
  EXPECT_TRUE(written == "object-src 'none'; base-uri 'none'" || written == "base-uri 'none'; object-src 'none'")
      << written;
}

}  // namespace
}  // namespace quilva
