// Base folders from a given environment: the XDG variables and their fall-backs, the user-dirs
// file, the program's folders under its identifier, and the names that have no folder.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base_folders.hpp"

namespace {

using fw::core::FolderEnvironment;
using fw::core::resolve_base_folder;

// Builds a FolderEnvironment whose variable lookup answers only from the given map and returns
// nullopt for any other name, so each test sees exactly the variables it lists. Home, identifier
// and resource folder are fixed so that expected folders can be written out in full.
FolderEnvironment environment(std::map<std::string, std::string> variables, std::string user_dirs = "") {
  FolderEnvironment env;
  // The map is moved into the capture, so the lookup owns it and stays valid after environment
  // returns; find needs a std::string built from the string_view name.
  env.variable = [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  env.home = "/home/ana";
  env.identifier = "org.example.app";
  env.resource_dir = std::string("/opt/app");
  // user_dirs_file receives the file's text, not a path to it; the default empty text names no
  // user folder.
  env.user_dirs_file = std::move(user_dirs);
  return env;
}

// One base folder name and the exact folder text resolve_base_folder must return for it.
struct Case {
  const char* name;
  const char* folder;
};

// With no variables, each XDG folder takes its fall-back under home. The app- folders add the
// identifier, app-log adds a logs folder under the state fall-back, and temp falls back to /tmp.
TEST(BaseFolders, WithoutVariablesEveryFolderFallsBackUnderHome) {
  const auto env = environment({});
  const Case cases[] = {
      {"home", "/home/ana"},
      {"config", "/home/ana/.config"},
      {"data", "/home/ana/.local/share"},
      {"cache", "/home/ana/.cache"},
      {"state", "/home/ana/.local/state"},
      {"fonts", "/home/ana/.local/share/fonts"},
      {"app-config", "/home/ana/.config/org.example.app"},
      {"app-data", "/home/ana/.local/share/org.example.app"},
      {"app-cache", "/home/ana/.cache/org.example.app"},
      {"app-log", "/home/ana/.local/state/org.example.app/logs"},
      {"resource", "/opt/app"},
      {"temp", "/tmp"},
  };
  // Streaming the name labels a failed expectation, so the failing case can be told apart inside
  // the loop.
  for (const auto& c : cases) EXPECT_EQ(resolve_base_folder(c.name, env), c.folder) << c.name;
}

// Absolute values are used with trailing and doubled separators tidied: "/cfg/" gives "/cfg" and
// "/c//x" gives "/c/x". The relative XDG_DATA_HOME is dropped, so data and app-data keep the home
// fall-back. app-log follows XDG_STATE_HOME and temp follows TMPDIR.
TEST(BaseFolders, AbsoluteVariablesWinAndRelativeOnesAreIgnored) {
  const auto env = environment({{"XDG_CONFIG_HOME", "/cfg/"},
                                {"XDG_DATA_HOME", "relative/data"},
                                {"XDG_CACHE_HOME", "/c//x"},
                                {"XDG_STATE_HOME", "/st"},
                                {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                {"TMPDIR", "/var/tmp/"}});
  const Case cases[] = {
      {"config", "/cfg"},
      {"app-config", "/cfg/org.example.app"},
      {"data", "/home/ana/.local/share"},
      {"app-data", "/home/ana/.local/share/org.example.app"},
      {"cache", "/c/x"},
      {"app-log", "/st/org.example.app/logs"},
      {"runtime", "/run/user/1000"},
      {"temp", "/var/tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_base_folder(c.name, env), c.folder) << c.name;
}

// Quoted values starting with $HOME or / are taken, an escaped quote inside the value stays as a
// plain quote, and the last line for a repeated key wins, so videos ends as Vídeos.
TEST(BaseFolders, UserFoldersComeFromTheUserDirsFile) {
  const auto env = environment({}, R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Escritorio"
XDG_DOCUMENTS_DIR="/srv/docs/"
XDG_DOWNLOAD_DIR="$HOME/Des\"cargas"
XDG_MUSIC_DIR=$HOME/unquoted
XDG_PICTURES_DIR="relative/pics"
XDG_VIDEOS_DIR="$HOME/old"
XDG_VIDEOS_DIR="$HOME/Vídeos"
)");
  const Case cases[] = {
      {"desktop", "/home/ana/Escritorio"},
      {"documents", "/srv/docs"},
      {"downloads", "/home/ana/Des\"cargas"},
      {"videos", "/home/ana/Vídeos"},
  };
  // The unquoted MUSIC line and the relative PICTURES line give no folder, and public and
  // templates have no line at all, so all four are refused with the same text.
  for (const auto& c : cases) EXPECT_EQ(resolve_base_folder(c.name, env), c.folder) << c.name;
  // Lines the file format does not allow name no folder.
  for (const char* name : {"music", "pictures", "public", "templates"})
    EXPECT_EQ(resolve_base_folder(name, env), std::unexpected("the user has no " + std::string(name) + " folder"))
        << name;
}

TEST(BaseFolders, NamesWithoutAFolderAreRefusedWithTheReason) {
  auto env = environment({});
  // With resource_dir set to an error, "resource" returns that error text unchanged.
  env.resource_dir = std::unexpected(std::string("cannot find the program's folder: gone"));
  EXPECT_EQ(resolve_base_folder("runtime", env),
            std::unexpected(std::string("the session has no runtime folder (XDG_RUNTIME_DIR is not set)")));
  EXPECT_EQ(resolve_base_folder("resource", env),
            std::unexpected(std::string("cannot find the program's folder: gone")));
  // Names are matched exactly. A different case, a trailing space, a bare "app-" prefix, an empty
  // name or a path-like name each gets the unknown-name text quoting the name as given.
  for (const char* name : {"", "Home", "appData", "app-", "desktop ", "../home"})
    EXPECT_EQ(resolve_base_folder(name, env),
              std::unexpected("there is no base folder named `" + std::string(name) + "`"))
        << name;
  // Once the identifier is empty, an app- folder is refused with a text that names the folder
  // kind.
  env.identifier.clear();
  EXPECT_EQ(resolve_base_folder("app-data", env),
            std::unexpected(std::string("the program has no identifier to name its data folder")));
}

// With XDG_RUNTIME_DIR set and every user-dirs key present, each name in base_folder_names must
// resolve to an absolute path. A name added to that list without a rule in the resolver fails
// here.
TEST(BaseFolders, EveryListedNameResolvesInAFullEnvironment) {
  const auto env = environment({{"XDG_RUNTIME_DIR", "/run/user/1"}}, R"(XDG_DESKTOP_DIR="$HOME/d"
XDG_DOCUMENTS_DIR="$HOME/d"
XDG_DOWNLOAD_DIR="$HOME/d"
XDG_MUSIC_DIR="$HOME/d"
XDG_PICTURES_DIR="$HOME/d"
XDG_PUBLICSHARE_DIR="$HOME/d"
XDG_TEMPLATES_DIR="$HOME/d"
XDG_VIDEOS_DIR="$HOME/d"
)");
  for (std::string_view name : fw::core::base_folder_names()) {
    auto folder = resolve_base_folder(name, env);
    // ASSERT stops at the first refused name and prints its error, because folder-> on the next
    // line needs a value.
    ASSERT_TRUE(folder.has_value()) << name << ": " << folder.error();
    EXPECT_TRUE(folder->starts_with("/")) << name;
  }
}

}  // namespace
