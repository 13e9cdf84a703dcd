/*
 * Works out absolute paths for named base folders from a FolderEnvironment. current() captures the
 * process side once: an environment lookup that treats empty variables as unset, the home folder,
 * and the text of user-dirs.dirs under the config base. resolve_base_folder then answers from that
 * environment alone and reads nothing else. It tries names in a fixed order: home, the user
 * folders parsed from the user-dirs text, the XDG bases with fallbacks under home, the program's
 * folders under its identifier, the resource folder and the temporary folder.
 */
#include "base_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "path_rules.hpp"

namespace fw::core {
namespace {

// Every name here has a branch in resolve_base_folder, so this list and that function must change
// together.
constexpr std::array<std::string_view, 21> kNames = {
    "home",      "desktop",    "documents", "downloads", "music",   "pictures", "public",
    "templates", "videos",     "config",    "data",      "cache",   "state",    "runtime",
    "fonts",     "app-config", "app-data",  "app-cache", "app-log", "resource", "temp",
};

// An absolute folder path in its plain form, without a trailing separator.
std::string clean(const std::string& path) { return paths::resolve(std::span(&path, 1), "/"); }

// An XDG base folder: the variable when it holds an absolute path (the base-directory rules
// say a relative one is to be ignored), else the fallback under home.
std::string xdg_base(const FolderEnvironment& env, std::string_view variable, std::string_view fallback) {
  // Only an absolute value is used. An unset, empty or relative variable such as
  // XDG_CONFIG_HOME=cfg gives home joined with the fallback, for example .config.
  if (auto value = env.variable(variable); value && paths::is_absolute(*value)) return clean(*value);
  return paths::join(std::array{env.home, std::string(fallback)});
}

// A user folder from the user-dirs file: lines of the form XDG_DESKTOP_DIR="$HOME/Desktop",
// where the value is either absolute or starts with $HOME.
std::optional<std::string> user_dir(const FolderEnvironment& env, std::string_view key) {
  // The text comes from the environment, read once by current(), not from the disk now.
  std::istringstream lines(env.user_dirs_file);
  std::optional<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    // The key must be followed directly by '='. A line with spaces before '=', or a longer key
    // that begins with this one, does not match.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view value(line);
    value.remove_prefix(key.size() + 1);
    // A value that is not wrapped in quotes at both ends is skipped.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    // With home /home/u, "$HOME/Desktop" becomes /home/u/Desktop. A relative value that does not
    // start with $HOME is skipped.
    if (value.starts_with("$HOME"))
      path = env.home + std::string(value.substr(5));
    else if (paths::is_absolute(value))
      path = std::string(value);
    else
      continue;
    // Escaped characters (\" \\ \$) stand for themselves.
    std::string unescaped;
    for (std::size_t i = 0; i < path.size(); ++i) {
      // A backslash is dropped and the character after it is kept, so \$ gives $. A lone backslash
      // at the end is kept as it is.
      if (path[i] == '\\' && i + 1 < path.size()) ++i;
      unescaped += path[i];
    }
    found = clean(unescaped);  // the last line for a key wins
  }
  return found;
}

struct UserFolder {
  std::string_view name;
  std::string_view key;
};
constexpr std::array<UserFolder, 8> kUserFolders = {{
    {"desktop", "XDG_DESKTOP_DIR"},
    {"documents", "XDG_DOCUMENTS_DIR"},
    {"downloads", "XDG_DOWNLOAD_DIR"},
    {"music", "XDG_MUSIC_DIR"},
    {"pictures", "XDG_PICTURES_DIR"},
    {"public", "XDG_PUBLICSHARE_DIR"},
    {"templates", "XDG_TEMPLATES_DIR"},
    {"videos", "XDG_VIDEOS_DIR"},
}};

std::string under(std::string base, std::string_view child) {
  return paths::join(std::array{std::move(base), std::string(child)});
}

// A missing or unreadable file yields an empty string, which user_dir reads as a file with no
// entries.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

FolderEnvironment FolderEnvironment::current(std::string identifier, Result<std::string> resource_dir) {
  FolderEnvironment env;
  // An empty variable counts as unset, the same as one that is not defined.
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value || !*value) return std::nullopt;
    return std::string(value);
  };
  // HOME is used only when it is absolute. Otherwise the password entry for the user is used, and
  // "/" when there is none.
  if (auto home = env.variable("HOME"); home && paths::is_absolute(*home)) {
    env.home = *home;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    env.home = entry->pw_dir;
  } else {
    env.home = "/";
  }
  env.identifier = std::move(identifier);
  env.resource_dir = std::move(resource_dir);
  // home must be set before this line, because the config base falls back to a path under it.
  env.user_dirs_file = read_file(under(xdg_base(env, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"));
  return env;
}

std::span<const std::string_view> base_folder_names() { return kNames; }

Result<std::string> resolve_base_folder(std::string_view name, const FolderEnvironment& env) {
  if (name == "home") return clean(env.home);
  for (const UserFolder& folder : kUserFolders) {
    if (folder.name != name) continue;
    // A user folder without an entry fails; no default under home is guessed.
    if (auto found = user_dir(env, folder.key)) return *found;
    return fail("the user has no " + std::string(name) + " folder");
  }
  // This check runs before any name is matched, so with an empty identifier even an unknown name
  // such as "app-foo" gets the identifier message. For "app-log" the message ends "to name its log
  // folder".
  const bool own = name.starts_with("app-");
  if (own && env.identifier.empty())
    return fail("the program has no identifier to name its " + std::string(name.substr(4)) + " folder");
  if (name == "config") return xdg_base(env, "XDG_CONFIG_HOME", ".config");
  if (name == "data") return xdg_base(env, "XDG_DATA_HOME", ".local/share");
  if (name == "cache") return xdg_base(env, "XDG_CACHE_HOME", ".cache");
  if (name == "state") return xdg_base(env, "XDG_STATE_HOME", ".local/state");
  // Fonts sit under the data base, for example /home/u/.local/share/fonts.
  if (name == "fonts") return under(xdg_base(env, "XDG_DATA_HOME", ".local/share"), "fonts");
  if (name == "runtime") {
    // The runtime folder has no fallback, unlike the other XDG bases.
    if (auto value = env.variable("XDG_RUNTIME_DIR"); value && paths::is_absolute(*value)) return clean(*value);
    return fail("the session has no runtime folder (XDG_RUNTIME_DIR is not set)");
  }
  if (name == "app-config") return under(xdg_base(env, "XDG_CONFIG_HOME", ".config"), env.identifier);
  if (name == "app-data") return under(xdg_base(env, "XDG_DATA_HOME", ".local/share"), env.identifier);
  if (name == "app-cache") return under(xdg_base(env, "XDG_CACHE_HOME", ".cache"), env.identifier);
  // This gives <state base>/<identifier>/logs, for example /home/u/.local/state/<identifier>/logs.
  if (name == "app-log") return under(under(xdg_base(env, "XDG_STATE_HOME", ".local/state"), env.identifier), "logs");
  // The stored result is returned as it is, including its failure text.
  if (name == "resource") return env.resource_dir;
  if (name == "temp") {
    // TMPDIR is used only when it is absolute; otherwise the answer is /tmp.
    if (auto value = env.variable("TMPDIR"); value && paths::is_absolute(*value)) return clean(*value);
    return std::string("/tmp");
  }
  return fail("there is no base folder named `" + std::string(name) + "`");
}

}  // namespace fw::core
