// Files the shell writes where others may look, and files it reads on a page's word: a new
// file never lands on something already at its name, a private folder is new and closed to
// others, and a file is looked at before a byte of it is read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "os/new_file.hpp"
#include "os/private_folder.hpp"
#include "os/regular_file.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

fs::perms permissions(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::mask; }

TEST(NewFile, IsMadeForThisUserOnlyAndNeverLandsOnWhatIsAtItsName) {
  test_support::TemporaryFolder folder("new-file");
  const std::vector<std::uint8_t> bytes = {'P', 'N', 'G'};

  ASSERT_TRUE(os::write_new_file(folder / "fresh", bytes));
  EXPECT_EQ(contents(folder / "fresh"), "PNG");
  EXPECT_EQ(permissions(folder / "fresh"), fs::perms::owner_read | fs::perms::owner_write);

  // What another user could have put at the name: the file the link names keeps its bytes, and
  // a dangling link does not make its target.
  write_text(folder / "victim", "mine");
  fs::create_symlink(folder / "victim", folder / "link");
  fs::create_symlink(folder / "made-through-the-link", folder / "dangling");
  fs::create_directory(folder / "a-folder");
  write_text(folder / "a-file", "before");
  for (const char* name : {"link", "dangling", "a-folder", "a-file", "fresh"}) {
    const auto written = os::write_new_file(folder / name, bytes);
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(), "File exists (os error 17)") << name;
  }
  EXPECT_EQ(contents(folder / "victim"), "mine");
  EXPECT_FALSE(fs::exists(folder / "made-through-the-link"));
  EXPECT_EQ(contents(folder / "a-file"), "before");
  EXPECT_EQ(contents(folder / "fresh"), "PNG");

  const auto nowhere = os::write_new_file(folder / "missing" / "file", bytes);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "No such file or directory (os error 2)");
}

TEST(PrivateFolder, IsNewEachTimeClosedToOthersAndNeedsAFolderToBeIn) {
  test_support::TemporaryFolder folder("private-folder");
  const auto first = os::make_private_folder(folder.path(), "icons-");
  const auto second = os::make_private_folder(folder.path(), "icons-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& made : {*first, *second}) {
    EXPECT_EQ(made.parent_path(), folder.path());
    EXPECT_TRUE(made.filename().string().starts_with("icons-")) << made;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(made))) << made;
    EXPECT_EQ(permissions(made), fs::perms::owner_all) << made;
  }

  write_text(folder / "a-file", "x");
  struct Case {
    fs::path inside;
    std::string error;
  };
  const Case cases[] = {
      {folder / "missing", "No such file or directory (os error 2)"},
      {folder / "a-file", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    const auto made = os::make_private_folder(c.inside, "icons-");
    ASSERT_FALSE(made) << c.inside;
    EXPECT_EQ(made.error(), c.error) << c.inside;
  }
}

TEST(RegularFile, IsReadWhenSmallEnoughAndEverythingElseIsRefusedBeforeReading) {
  test_support::TemporaryFolder folder("regular-file");
  constexpr std::uint64_t kLimit = 16;
  write_text(folder / "at-the-limit", std::string(kLimit, 'a'));
  write_text(folder / "one-over", std::string(kLimit + 1, 'b'));
  write_text(folder / "empty", "");
  fs::create_symlink(folder / "at-the-limit", folder / "link");
  // A sparse gibibyte: reading it before looking at its size would take a second and the
  // memory of the limit.
  {
    std::ofstream(folder / "sparse").flush();
    fs::resize_file(folder / "sparse", 1ULL << 30);
  }
  // Opened for reading, a pipe waits for a writer that never comes.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  write_text(folder / "closed", "secret");
  fs::permissions(folder / "closed", fs::perms::none);

  using Kind = os::FileRefusal::Kind;
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: refused, of this kind and for this reason
    Kind kind;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"at-the-limit", std::string(kLimit, 'a'), Kind::Unreadable, ""},
      {"link", std::string(kLimit, 'a'), Kind::Unreadable, ""},
      {"empty", std::string(), Kind::Unreadable, ""},
      {"one-over", std::nullopt, Kind::TooLarge, ""},
      {"sparse", std::nullopt, Kind::TooLarge, ""},
      {"pipe", std::nullopt, Kind::NotRegular, ""},
      {".", std::nullopt, Kind::NotRegular, ""},
      {"missing", std::nullopt, Kind::Unreadable, "No such file or directory"},
  };
  // Permissions do not stop the superuser.
  if (::geteuid() != 0) cases.push_back({"closed", std::nullopt, Kind::Unreadable, "Permission denied"});
  for (const auto& c : cases) {
    const auto read = os::read_regular_file(folder / c.name, kLimit);
    if (c.bytes) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().reason;
      EXPECT_EQ(std::string(read->begin(), read->end()), *c.bytes) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().kind, c.kind) << c.name;
      EXPECT_EQ(read.error().reason, c.reason) << c.name;
    }
  }
  EXPECT_EQ(os::read_regular_file("/dev/zero", kLimit).error().kind, Kind::NotRegular);
}

}  // namespace
