// The generator's short cuts: it runs on every build and skips what has not changed, so a
// change it overlooks ships a stale page. Each case changes a page that was just generated
// and checks the next run against a run from scratch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the generator as the build does; its exit code.
int embed(const fs::path& page, const fs::path& out, const fs::path& cache) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(EMBED_TOOL, EMBED_TOOL, "--page", page.c_str(), "--out", out.c_str(), "--icon-fallback", ICON_FALLBACK,
          "--cache", cache.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quilva-embed-" + std::to_string(getpid()));
    fs::remove_all(root_);
    page_ = root_ / "page";
    write_text(page_ / "index.html", "<!doctype html><script src=\"/main.js\"></script>");
    write_text(page_ / "main.js", "console.log('one');\n");
    write_text(page_ / "assets" / "style.css", "body { color: red }\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, page_;
};

TEST_F(EmbedTool, RegeneratesExactlyWhenThePageChanged) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& page)> change;
    bool changes_output;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"a file touched, its bytes the same",
       [](const fs::path& page) {
         const auto later = fs::last_write_time(page / "main.js") + std::chrono::seconds(5);
         fs::last_write_time(page / "main.js", later);
       },
       false},
      {"a file rewritten with other bytes of the same length and its old time put back",
       [](const fs::path& page) {
         const auto time = fs::last_write_time(page / "main.js");
         write_text(page / "main.js", "console.log('two');\n");
         fs::last_write_time(page / "main.js", time);
       },
       true},
      {"a file added in a folder",
       [](const fs::path& page) { write_text(page / "assets" / "more.css", "p { margin: 0 }\n"); }, true},
      {"a file removed", [](const fs::path& page) { fs::remove(page / "assets" / "style.css"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    const fs::path out = root_ / "build" / "embedded_assets.cpp";
    const fs::path cache = root_ / "cache";
    ASSERT_EQ(embed(page_, out, cache), 0);
    const std::string before = read_text(out);
    const auto written = fs::last_write_time(out);

    c.change(page_);
    ASSERT_EQ(embed(page_, out, cache), 0);
    const std::string after = read_text(out);
    EXPECT_EQ(after != before, c.changes_output);
    // Untouched when nothing it holds changed, so nothing recompiles.
    if (!c.changes_output) {
      EXPECT_EQ(fs::last_write_time(out), written);
    }

    // Whatever was skipped or taken from the cache, the result is what a clean run gives.
    const fs::path fresh = root_ / "fresh" / "embedded_assets.cpp";
    ASSERT_EQ(embed(page_, fresh, root_ / "fresh-cache"), 0);
    EXPECT_EQ(after, read_text(fresh));
  }
}

TEST_F(EmbedTool, SharesCompressedFilesBetweenPagesThroughTheCache) {
  const fs::path cache = root_ / "cache";
  ASSERT_EQ(embed(page_, root_ / "a" / "embedded_assets.cpp", cache), 0);
  const auto entries = std::distance(fs::directory_iterator(cache), fs::directory_iterator());
  EXPECT_GT(entries, 0);
  // A second page with the same files: nothing new to compress.
  fs::copy(page_, root_ / "page-copy", fs::copy_options::recursive);
  ASSERT_EQ(embed(root_ / "page-copy", root_ / "b" / "embedded_assets.cpp", cache), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), entries);
}

}  // namespace
