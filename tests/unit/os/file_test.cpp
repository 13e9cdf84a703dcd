/*
 * Exercises the os file layer on a real temporary folder. An unnamed file is written with append,
 * read back with read_at and through MappedFile, and only then named with link_to and made
 * runnable. create_new must refuse any name already taken, links included. copy_from must copy an
 * exact prefix or fail. make_private_folder must give a fresh folder with mode 0700. Modes are
 * read with lstat, so a link's own mode is seen rather than its target's.
 */
#include "os/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/mapped_file.hpp"
#include "os/private_folder.hpp"
#include "test_support/temporary_folder.hpp"

namespace {

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the permission bits plus setuid, setgid and sticky; a failed lstat gives 0, which reads
// the same as a file with no permissions.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777U : 0U;
}

// A file with no name: nothing of it shows in its folder, what is appended reads back at any
// offset and through a mapping, and it gets a name (and the right to run) only when asked.
TEST(OsFile, AnUnnamedFileReadsBackWhatWasWrittenAndIsNamedOnlyWhenAsked) {
  test_support::TemporaryFolder folder;
  auto file = os::File::create_unnamed(folder.path());
  ASSERT_TRUE(file) << file.error();
  // 10 bytes of shebang line, 70000 filler bytes and "end", 70013 in all, so the file runs past a
  // 65536-byte boundary.
  const std::string written = "#!/bin/sh\n" + std::string(70000, 'x') + "end";
  ASSERT_TRUE(file->append(written.substr(0, 10)));
  // Two appends split after the first line, so the second must land at offset 10, not overwrite
  // the first.
  ASSERT_TRUE(file->append(written.substr(10)));
  // Appending still leaves no entry in the folder: the file has no name yet.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  // At offset 70010 only "end" is left, so the read returns 3 bytes although the buffer holds 16,
  // and substr clamps the same way.
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{written.size() - 3}}) {
    std::vector<unsigned char> buffer(16);
    const auto got = file->read_at(offset, buffer);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(*got)),
              written.substr(static_cast<std::size_t>(offset), 16));
  }
  std::vector<unsigned char> past_end(4);
  // A read starting exactly at the end returns a count of 0 rather than an error.
  EXPECT_EQ(file->read_at(written.size(), past_end), std::size_t{0});

  const auto mapped = os::MappedFile::map(*file, written.size());
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ(mapped->bytes(), written);
  // A zero-length mapping succeeds and is simply empty.
  const auto nothing = os::MappedFile::map(*file, 0);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->bytes().empty());

  // Linking keeps the file's mode: still not runnable until asked.
  const auto named = folder / "named";
  ASSERT_TRUE(file->link_to(named));
  // No bit in 0177 means no group or other access and no owner execute.
  EXPECT_EQ(mode_of(named) & 0177U, 0U) << std::oct << mode_of(named);
  EXPECT_FALSE(file->link_to(named)) << "a name that is taken is not replaced";
  // The execute bit is added through the open file, and the checks after close see it on the name
  // linked earlier.
  ASSERT_TRUE(file->make_executable_by_owner());
  EXPECT_TRUE(file->close());
  EXPECT_EQ(mode_of(named), 0700U);
  EXPECT_EQ(contents(named), written);
}

// A new file is made only where nothing is, not even a link that points elsewhere, so a
// planted link can never make it write into another file.
TEST(OsFile, ANewFileIsMadeOnlyWhereNothingIs) {
  test_support::TemporaryFolder folder;
  const auto victim = folder / "victim";
  std::ofstream(victim) << "keep";
  // One link to an existing file and one to a name that does not exist; create_new must follow
  // neither.
  std::filesystem::create_symlink(victim, folder / "link");
  std::filesystem::create_symlink(folder / "not-there", folder / "dangling");

  for (const char* name : {"victim", "link", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(os::File::create_new(folder / name));
  }
  EXPECT_EQ(contents(victim), "keep");
  // The dangling link's target was not created through it.
  EXPECT_FALSE(std::filesystem::exists(folder / "not-there"));

  auto made = os::File::create_new(folder / "new");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(mode_of(folder / "new") & 0177U, 0U);
  // link_to works only on a file that has no name yet.
  EXPECT_FALSE(made->link_to(folder / "other")) << "a named file is not given a second name";
}

TEST(OsFile, CopiesTheFirstBytesOfAFileAndFailsWhenThereAreFewer) {
  test_support::TemporaryFolder folder;
  auto source = os::File::create_unnamed(folder.path());
  ASSERT_TRUE(source) << source.error();
  // 196613 bytes, three full 65536-byte blocks and 5 more, so copying all of it takes several
  // passes plus a short tail.
  const std::string bytes(3 * 65536 + 5, 'q');
  ASSERT_TRUE(source->append(bytes));

  struct Case {
    const char* name;
    std::uint64_t length;
    bool succeeds;
  };
  for (const Case& c : {Case{"all", bytes.size(), true}, Case{"a part", 70000, true}, Case{"nothing", 0, true},
                        Case{"more than there is", bytes.size() + 1, false}}) {
    SCOPED_TRACE(c.name);
    auto copy = os::File::create_new(folder / c.name);
    ASSERT_TRUE(copy) << copy.error();
    const auto copied = copy->copy_from(*source, c.length);
    EXPECT_EQ(copied.has_value(), c.succeeds) << (copied ? "" : copied.error());
    // Closed in every case, failed copies included, so the next case starts without an open file.
    ASSERT_TRUE(copy->close());
    if (c.succeeds) {
      EXPECT_EQ(contents(folder / c.name), bytes.substr(0, c.length));
    }
  }
}

TEST(OsPrivateFolder, MakesANewFolderOnlyItsUserMayEnter) {
  test_support::TemporaryFolder parent;
  const auto first = os::make_private_folder(parent.path(), "update-");
  const auto second = os::make_private_folder(parent.path(), "update-");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  // Two calls with the same prefix must produce different folders.
  EXPECT_NE(*first, *second);
  for (const auto& made : {*first, *second}) {
    EXPECT_EQ(made.parent_path(), parent.path());
    EXPECT_TRUE(made.filename().string().starts_with("update-")) << made;
    EXPECT_EQ(mode_of(made), 0700U);
  }
  // With no parent folder the call fails instead of creating it.
  EXPECT_FALSE(os::make_private_folder(parent / "missing", "update-"));
}

}  // namespace
