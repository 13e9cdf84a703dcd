// What the shell hands the programs it starts: the engine gets the shell's environment plus its
// four variables, and the desktop's URL opener the shell's environment as it is, whatever the
// shell chose for drawing its pages. A choice made by changing the shell's own environment would
// reach both (and, through the opener, the user's browser).
//
// The engine is the stand-in, which writes down what it was given (QUILVA_STUB_RECORD_ENV); the
// opener is a script the test puts beside the shell. QUILVA_DEVICE_DIR points the shell at a
// device folder with or without a graphics processor (page_painting_test shows the choice that
// follows from it).
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "harness/desktop_test.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::Environment;
using e2e::Json;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "NAME=value" entries, each ended by `separator`.
Environment parse_entries(const std::string& text, char separator, std::string_view prefix = {}) {
  Environment entries;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    const std::string_view entry = std::string_view(text).substr(at, end - at);
    at = end + 1;
    if (!entry.starts_with(prefix)) continue;
    const std::string_view variable = entry.substr(prefix.size());
    const std::size_t eq = variable.find('=');
    entries[std::string(variable.substr(0, eq))] = eq == std::string_view::npos ? "" : variable.substr(eq + 1);
  }
  return entries;
}

// What sets `got` apart from `expected`, a line a variable; empty when they are the same.
std::string difference(const Environment& got, const Environment& expected) {
  std::string text;
  for (const auto& [name, value] : got) {
    const auto wanted = expected.find(name);
    if (wanted == expected.end()) {
      text += "  extra    " + name + "=" + value + "\n";
    } else if (wanted->second != value) {
      text += "  changed  " + name + "=" + value + " (expected " + wanted->second + ")\n";
    }
  }
  for (const auto& [name, value] : expected)
    if (!got.contains(name)) text += "  missing  " + name + "=" + value + "\n";
  return text;
}

// An `xdg-open` in `folder` that copies the environment it was started with (as the kernel
// handed it over, NUL-separated) to `record`. Removed with the object.
class RecordingOpener {
 public:
  RecordingOpener(const std::filesystem::path& folder, const std::filesystem::path& record)
      : path_(folder / "xdg-open") {
    std::ofstream script(path_, std::ios::binary | std::ios::trunc);
    script << "#!/bin/sh\n"
           << "# Stand-in for the desktop's URL opener, put here by child_environment_e2e_tests.\n"
           << "cat /proc/$$/environ > '" << record.string() << ".partial' && mv '" << record.string() << ".partial' '"
           << record.string() << "'\n";
    script.close();
    written_ = script.good() && ::chmod(path_.c_str(), 0755) == 0;
  }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;
  ~RecordingOpener() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  [[nodiscard]] bool written() const { return written_; }

 private:
  std::filesystem::path path_;
  bool written_ = false;
};

// The machine the shell is started on.
struct Machine {
  const char* name;
  bool render_node;    // a graphics processor the shell may open
  bool user_variable;  // WEBKIT_DISABLE_COMPOSITING_MODE=1 set by the user
};

class ChildEnvironment : public e2e::DesktopTest {
 protected:
  test_support::TemporaryFolder folder_{"quilva-children"};
};

// One shell after the other: the opener stand-in sits beside the shell, where only one test may
// put it.
TEST_F(ChildEnvironment, TheEngineGetsTheShellsEnvironmentPlusFourAndTheOpenerTheShellsAsItIs) {
  const Machine machines[] = {
      {"without a graphics processor", false, false},
      {"with a graphics processor", true, false},
      {"without a graphics processor, WebKit's variable set by the user", false, true},
  };
  std::size_t started = 0;
  for (const Machine& machine : machines) {
    SCOPED_TRACE(machine.name);
    const std::filesystem::path run = folder_ / std::to_string(++started);
    const std::filesystem::path devices = run / "dev";
    std::filesystem::create_directories(devices / "dri");
    if (machine.render_node) {
      std::ofstream(devices / "dri" / "renderD128").put('\0');
      ASSERT_TRUE(std::filesystem::exists(devices / "dri" / "renderD128"));
    }
    const std::filesystem::path engine_record = run / "engine.txt";
    const std::filesystem::path opener_record = run / "opener.env";
    RecordingOpener opener(std::filesystem::path(CHILDREN_SHELL_PATH).parent_path(), opener_record);
    ASSERT_TRUE(opener.written());

    Environment shell_env = app_environment();
    shell_env["QUILVA_DEVICE_DIR"] = devices.string();
    if (machine.user_variable) shell_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    shell_env["QUILVA_STUB_RECORD_ENV"] = engine_record.string();
    auto& shell = launch_exact(CHILDREN_SHELL_PATH, shell_env);

    auto loaded = reports().wait_for_nth("loaded", started, 60s);
    ASSERT_TRUE(loaded.has_value()) << "the page did not load";
    ASSERT_EQ((*loaded)["bridge"], "object");

    const auto result = reports().invoke("open_external", Json{{"url", "https://www.quilva.com.ar/legal"}});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["ok"], true) << result->dump();

    ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(engine_record); }, 30s)) << "no engine started";
    ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(opener_record); }, 30s)) << "no opener started";

    Environment engine_env = parse_entries(read_text(engine_record), '\n', "env=");
    const std::string port = engine_env["QUILVA_ENGINE_PORT"];
    EXPECT_TRUE(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) << port;
    Environment expected_engine = shell_env;
    expected_engine["QUILVA_ENGINE_ONLY"] = "1";
    expected_engine["QUILVA_ENGINE_PORT"] = port;
    expected_engine["QUILVA_APP_VERSION"] = "0.1.10";
    expected_engine["QUILVA_PARENT_PID"] = std::to_string(shell.pid());
    const std::string engine_difference = difference(engine_env, expected_engine);
    EXPECT_TRUE(engine_difference.empty()) << "the engine's environment:\n" << engine_difference;

    const Environment opener_env = parse_entries(read_text(opener_record), '\0');
    const std::string opener_difference = difference(opener_env, shell_env);
    EXPECT_TRUE(opener_difference.empty()) << "the opener's environment:\n" << opener_difference;
    shell.kill();
  }
}

}  // namespace
