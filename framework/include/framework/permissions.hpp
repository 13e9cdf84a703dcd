#pragma once
// Permission data handed to the framework in the application context, and the check that
// every command call from a page goes through.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace fw {

// A compiled glob over window or web view labels: '*' matches any run of characters and '?'
// one character; everything else is literal and case-sensitive. The whole label must match.
class LabelPattern {
 public:
  struct Error {
    std::string message;
    std::size_t position = 0;
  };
  [[nodiscard]] static std::expected<LabelPattern, Error> compile(std::string_view text);
  [[nodiscard]] bool matches(std::string_view label) const;
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  enum class Token : std::uint8_t { Literal, AnyRun, AnyOne };
  struct Piece {
    Token token;
    char ch;
  };
  std::string text_;
  std::vector<Piece> pieces_;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::string> description;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

using PermissionManifests = std::map<std::string, PermissionManifest>;

struct PermissionGrant {
  enum class Origin { Local, Remote };
  Origin origin = Origin::Local;
  std::vector<std::string> remote_urls;  // patterns, for Origin::Remote
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope;
};

struct ResolvedPermissions {
  std::map<std::string, std::vector<PermissionGrant>> allowed;
  std::map<std::string, std::vector<PermissionGrant>> denied;
  std::map<std::uint64_t, std::string> command_scopes;
  std::map<std::uint64_t, std::string> global_scopes;
  bool own_commands_guarded = false;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

// What the check knows about a call.
struct CallOrigin {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;  // the page is the program's own (its origin, top-level frame)
};

// Ok when the call may go on to its handler; otherwise "Command {command} not allowed by ACL".
[[nodiscard]] Status check_command_access(const ResolvedPermissions& acl, const CallOrigin& call);

}  // namespace fw
