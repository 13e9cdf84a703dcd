#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/external_links.hpp"
#include "test_support/temporary_folder.hpp"
#include "test_support/wait.hpp"

namespace quilva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // bound of every wait for a stand-in launcher

// Still in the process table, a zombie included.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::permissions(path, perms);
}

constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;

// What one run of the stand-in launcher was given.
struct Launch {
  std::string tag;  // which stand-in ran
  pid_t pid = 0;
  std::vector<std::string> args;
};

// A scratch folder; PATH and the working directory are put back when the test ends.
class OpenInBrowser : public ::testing::Test {
 protected:
  test_support::TemporaryFolder scratch{"quilva-links"};
  const fs::path& root = scratch.path();
  fs::path path_dir;    // what PATH names
  fs::path system_dir;  // what the tests hand in as the system folders
  fs::path records;     // one file per run of a stand-in

  void SetUp() override {
    path_dir = root / "path";
    system_dir = root / "system";
    records = root / "records";
    fs::create_directories(path_dir);
    fs::create_directories(system_dir);
    fs::create_directories(records);
    ASSERT_EQ(::mkfifo((root / "release").c_str(), 0600), 0);

    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    saved_cwd_ = fs::current_path();
    set_path(path_dir.string());
  }

  void TearDown() override {
    release_stand_ins();
    std::error_code ignored;
    fs::current_path(saved_cwd_, ignored);
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

  static void set_path(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }

  // A stand-in `xdg-open` in `folder` that records its id and arguments under `tag`, then
  // stays until released, so a test can see it running after the command has returned. It
  // uses shell built-ins only: PATH may name an empty folder.
  void place_launcher(const fs::path& folder, std::string_view tag) const {
    const std::string script =
        "#!/bin/sh\n"
        "{ echo \"$$\"; for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done; echo end; } > '" +
        (records / tag).string() +
        ".'\"$$\"\n"
        "read -r line < '" +
        (root / "release").string() + "'\n";
    write_file(folder / "xdg-open", script, kExecutable);
  }

  // The runs recorded so far; a record is complete once its last line "end" is written.
  [[nodiscard]] std::vector<Launch> launches(bool complete_only = true) const {
    std::vector<Launch> found;
    for (const auto& entry : fs::directory_iterator(records)) {
      const std::string name = entry.path().filename().string();
      std::istringstream text(read_file(entry.path()));
      Launch launch;
      launch.tag = name.substr(0, name.find('.'));
      std::string line;
      if (!std::getline(text, line) || text.eof()) continue;  // not even the id yet
      launch.pid = static_cast<pid_t>(std::stol(line));
      bool ended = false;
      while (std::getline(text, line)) {
        if (line == "end" && text.peek() == std::char_traits<char>::eof()) {
          ended = true;
          break;
        }
        launch.args.push_back(line);
      }
      if (ended || !complete_only) found.push_back(std::move(launch));
    }
    return found;
  }

  // Lets every recorded stand-in go on, and waits until each has ended and been collected.
  void release_stand_ins() const {
    for (const Launch& launch : launches(false)) {
      const auto released = [&] {
        // Opens only while a stand-in waits on the other end; never blocks.
        const int fd = ::open((root / "release").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          (void)!::write(fd, "\n", 1);
          ::close(fd);
        }
        return !process_exists(launch.pid);
      };
      EXPECT_TRUE(test_support::wait_until(released, kPatience, "a stand-in launcher to end"));
    }
  }

 private:
  std::optional<std::string> saved_path_;
  fs::path saved_cwd_;
};

TEST_F(OpenInBrowser, StartsTheLauncherWithTheUrlAsReceivedAndReturnsWithoutWaitingForIt) {
  place_launcher(path_dir, "path");
  // Capitals, a blank, quotes and shell syntax: none of it may be changed or interpreted.
  const std::string url = "https://Legales.QUILVA.com.ar:443/T\xC3\xA9rminos de uso?a=1&b=$(id)`id`;'x'\"#arriba";

  const fw::Status opened = open_external(url, {});
  ASSERT_TRUE(opened.has_value()) << opened.error();

  ASSERT_TRUE(test_support::wait_until([&] { return launches().size() == 1; }, kPatience, "one launch"));
  const Launch launch = launches().front();
  EXPECT_EQ(launch.tag, "path");
  EXPECT_EQ(launch.args, std::vector<std::string>{url});
  // The command has answered while the launcher still runs: it did not wait for it.
  EXPECT_TRUE(process_exists(launch.pid));

  // Once it ends it is collected by us: a zombie would stay in the process table.
  release_stand_ins();
  EXPECT_FALSE(process_exists(launch.pid));
}

TEST_F(OpenInBrowser, LaunchesNothingForARefusedLink) {
  place_launcher(path_dir, "path");
  using namespace std::string_view_literals;
  // The last two hold a NUL byte, which would cut the launcher's argument short: the browser
  // would get "https://ejemplo.com", a host the check never saw.
  for (std::string_view refused :
       {"http://quilva.com.ar/"sv, "https://otro.example/"sv, "https://quilva.com.ar:8443/"sv,
        "https://ejemplo.com\0.quilva.com.ar/legal"sv, "https://quilva.com.ar/legal\0x"sv}) {
    const fw::Status opened = open_external(refused, {});
    EXPECT_FALSE(opened.has_value()) << refused;
  }
  ASSERT_TRUE(open_external("https://quilva.com.ar/ultimo", {}).has_value());
  ASSERT_TRUE(test_support::wait_until([&] { return !launches().empty(); }, kPatience, "a launch"));
  release_stand_ins();
  const auto found = launches();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().args, std::vector<std::string>{"https://quilva.com.ar/ultimo"});
}

TEST_F(OpenInBrowser, LooksInTheSystemFoldersBeforePath) {
  place_launcher(system_dir, "system");
  place_launcher(path_dir, "path");
  const std::string_view system_folders[] = {system_dir.c_str()};

  ASSERT_TRUE(open_in_browser("https://quilva.com.ar/", system_folders).has_value());
  ASSERT_TRUE(test_support::wait_until([&] { return launches().size() == 1; }, kPatience, "one launch"));
  EXPECT_EQ(launches().front().tag, "system");
}

TEST_F(OpenInBrowser, NeverLooksInTheWorkingDirectory) {
  // A launcher planted in the working directory, reachable only through PATH entries that are
  // empty or relative (each of which a shell would read as "here").
  place_launcher(root / "here", "here");
  place_launcher(root / "here" / "bin", "here");
  fs::current_path(root / "here");
  set_path(":.:bin:./bin:" + path_dir.string() + ":");

  const fw::Status opened = open_in_browser("https://quilva.com.ar/", {});
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "program not found");
}

TEST_F(OpenInBrowser, ReportsProgramNotFoundWhenNoLauncherIsReachable) {
  // PATH holds only an empty folder, and no system folder is searched.
  const fw::Status opened = open_in_browser("https://quilva.com.ar/", {});
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "program not found");

  ::unsetenv("PATH");
  const fw::Status without_path = open_in_browser("https://quilva.com.ar/", {});
  ASSERT_FALSE(without_path.has_value());
  EXPECT_EQ(without_path.error(), "program not found");
}

TEST_F(OpenInBrowser, PassesOverAFileThatIsNotExecutable) {
  write_file(system_dir / "xdg-open", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(path_dir / "xdg-open" / "not a program");  // a folder of that name
  const std::string_view system_folders[] = {system_dir.c_str()};

  // Root may run anything that has an execute bit, so the file has none at all.
  const fw::Status opened = open_in_browser("https://quilva.com.ar/", system_folders);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "program not found");
}

TEST_F(OpenInBrowser, ReportsASystemRefusalWithTheSystemsTextAndNumber) {
  // Executable, but not a program the system can start.
  write_file(path_dir / "xdg-open", "not a program\n", kExecutable);

  const fw::Status opened = open_external("https://quilva.com.ar/", {});
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), std::system_category().message(ENOEXEC) + " (os error " + std::to_string(ENOEXEC) + ")");
}

}  // namespace
}  // namespace quilva
