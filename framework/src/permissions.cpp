/*
 * Compiles glob label patterns and decides whether a command call passes the access list. Each
 * pattern becomes a sequence of literal, any-one and any-run pieces. Grants hold patterns for web
 * view labels and window labels. check_command_access consults denials before allowances, and
 * refuses by default.
 */
#include "framework/permissions.hpp"

namespace fw {

std::expected<LabelPattern, LabelPattern::Error> LabelPattern::compile(std::string_view text) {
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Brackets fail with the offending index; for example, "ma[in" fails at 2.
    if (c == '[' || c == ']') return std::unexpected(Error{"character classes are not supported in label patterns", i});
    if (c == '*') {
      // A run of stars is one star.
      if (pattern.pieces_.empty() || pattern.pieces_.back().token != Token::AnyRun)
        pattern.pieces_.push_back({Token::AnyRun, 0});
    } else if (c == '?') {
      pattern.pieces_.push_back({Token::AnyOne, 0});
    } else {
      pattern.pieces_.push_back({Token::Literal, c});
    }
  }
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
  // Iterative glob match with one back-tracking point (the last star seen).
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pieces_.size() && pieces_[p].token == Token::AnyRun) {
      star = p++;
      resume = l;
    } else if (p < pieces_.size() && (pieces_[p].token == Token::AnyOne ||
                                      (pieces_[p].token == Token::Literal && pieces_[p].ch == label[l]))) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pieces_.size() && pieces_[p].token == Token::AnyRun) ++p;
  return p == pieces_.size();
}

namespace {

bool grant_covers(const PermissionGrant& grant, const CallOrigin& call) {
  // Remote origins are never granted here: the program's pages are all local.
  if (grant.origin != PermissionGrant::Origin::Local || !call.local) return false;
  for (const auto& pattern : grant.webview_patterns)
    if (pattern.matches(call.webview_label)) return true;
  for (const auto& pattern : grant.window_patterns)
    if (pattern.matches(call.window_label)) return true;
  return false;
}

Status refused(std::string_view command) { return fail("Command " + std::string(command) + " not allowed by ACL"); }

}  // namespace

Status check_command_access(const ResolvedPermissions& acl, const CallOrigin& call) {
  const bool plugin_command = call.command.starts_with(kPluginPrefix);
  if (!plugin_command && !acl.own_commands_guarded) {
    // The program's own commands need no grant, but only its own pages may call them.
    return call.local ? Status{} : refused(call.command);
  }
  const std::string key(call.command);
  // A local denial wins over any allowance because it is checked first; denials for other origins
  // are ignored.
  if (auto denied = acl.denied.find(key); denied != acl.denied.end())
    for (const auto& grant : denied->second)
      if (grant.origin == PermissionGrant::Origin::Local && call.local) return refused(call.command);
  if (auto allowed = acl.allowed.find(key); allowed != acl.allowed.end())
    for (const auto& grant : allowed->second)
      if (grant_covers(grant, call)) return {};
  // Without a covering allowance the call is refused, and so is any call that is not local, since
  // grant_covers rejects it.
  return refused(call.command);
}

}  // namespace fw
