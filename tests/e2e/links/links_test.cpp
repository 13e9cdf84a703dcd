// The page's links reach the desktop's URL opener: open_external on the real shell hands an
// allowed link to `xdg-open` exactly as received, and launches nothing for a refused one.
//
// The shell looks for the opener in its own folder before the system folders, so the test
// puts a stand-in there (this machine may have a real one in /usr/bin) that writes what it was
// given to a file, and takes it away afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "harness/desktop_test.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Json;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An `xdg-open` in `folder` that appends its argument count and each argument, one a line, to
// `record`. Removed with the object.
class FakeOpener {
 public:
  FakeOpener(const std::filesystem::path& folder, const std::filesystem::path& record) : path_(folder / "xdg-open") {
    std::ofstream script(path_, std::ios::binary | std::ios::trunc);
    script << "#!/bin/sh\n"
           << "# Stand-in for the desktop's URL opener, put here by links_e2e_tests.\n"
           << "printf '%s\\n' \"$#\" \"$@\" >> '" << record.string() << "'\n";
    script.close();
    written_ = script.good() && ::chmod(path_.c_str(), 0755) == 0;
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;
  ~FakeOpener() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  [[nodiscard]] bool written() const { return written_; }

 private:
  std::filesystem::path path_;
  bool written_ = false;
};

class Links : public e2e::DesktopTest {
 protected:
  test_support::TemporaryFolder folder_{"quilva-links"};
};

TEST_F(Links, AnAllowedLinkReachesTheOpenerExactlyAsReceivedAndARefusedOneLaunchesNothing) {
  const std::filesystem::path record = folder_ / "opened.txt";
  FakeOpener opener(std::filesystem::path(LINKS_SHELL_PATH).parent_path(), record);
  ASSERT_TRUE(opener.written());

  launch(LINKS_SHELL_PATH);
  auto loaded = reports().wait_for_type("loaded", 60s);
  ASSERT_TRUE(loaded.has_value()) << "the page did not load";
  ASSERT_EQ((*loaded)["bridge"], "object");

  // Refused first: had any of them been launched, its record would be there before the one of
  // the allowed link that follows.
  struct Refused {
    std::string url;
    const char* text;
  };
  using namespace std::string_literals;
  const Refused refused[] = {
      {"http://quilva.com.ar", "solo se permiten URLs https"},
      {"https://quilva.com.ar:8443/legal", "puerto no permitido"},
      {"https://quilva.com.ar@ejemplo.com/legal", "dominio no permitido"},
      // A NUL byte: the opener could only be given the text up to it, "https://ejemplo.com".
      {"https://ejemplo.com\0.quilva.com.ar/legal"s, "an argument holds a NUL byte"},
  };
  for (const Refused& r : refused) {
    const auto result = reports().invoke("open_external", Json{{"url", r.url}});
    ASSERT_TRUE(result.has_value()) << r.url;
    EXPECT_EQ((*result)["ok"], false) << r.url;
    EXPECT_EQ((*result)["value"], r.text) << r.url;
    EXPECT_EQ((*result)["isString"], true) << r.url;
  }

  const std::string allowed = "https://www.quilva.com.ar/legal/privacidad?x=1#y";
  const auto result = reports().invoke("open_external", Json{{"url", allowed}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)["ok"], true) << result->dump();
  EXPECT_EQ((*result)["value"], nullptr);

  const std::string expected = "1\n" + allowed + "\n";
  EXPECT_TRUE(e2e::wait_until([&] { return read_text(record) == expected; }, 10s));
  EXPECT_EQ(read_text(record), expected) << "what the opener was given, its argument count first";
}

}  // namespace
