#include "installer.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/plugins/updater.hpp"
#include "os/exit.hpp"
#include "os/private_folder.hpp"
#include "os/process.hpp"

namespace fw::plugins {
namespace update_detail {
namespace {

constexpr std::string_view kFolderPrefix = "update-";
constexpr const char* kInstallerName = "installer";

Result<std::filesystem::path> temporary_folder() {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return fail("there is no temporary folder: " + error.message());
  return temporary;
}

// `text` after what was being done: "could not write the installer: No space left ...".
std::unexpected<std::string> failed(std::string_view what, const std::string& text) {
  return fail(std::string(what) + ": " + text);
}

}  // namespace

Result<PackageFile> PackageFile::create() {
  auto temporary = temporary_folder();
  if (!temporary) return fail(temporary.error());
  auto file = os::File::create_unnamed(*temporary);
  if (!file) return failed("could not make a file for the update", file.error());
  return PackageFile(std::move(*file));
}

Status PackageFile::append(std::string_view bytes) {
  if (auto written = file_.append(bytes); !written) return failed("could not write the update", written.error());
  size_ += bytes.size();
  return {};
}

Result<os::MappedFile> PackageFile::map() const {
  auto mapped = os::MappedFile::map(file_, size_);
  if (!mapped) return failed("could not read the update back", mapped.error());
  return mapped;
}

Result<std::filesystem::path> PackageFile::install() {
  auto temporary = temporary_folder();
  if (!temporary) return fail(temporary.error());
  auto folder = os::make_private_folder(*temporary, kFolderPrefix);
  if (!folder) return failed("could not make a folder for the installer", folder.error());
  const std::filesystem::path installer = *folder / kInstallerName;
  auto give_up = [&](std::unexpected<std::string> why) -> Result<std::filesystem::path> {
    remove_installer(installer);
    return why;
  };

  // An unnamed file is given its name as it is; anything else is copied.
  std::optional<os::File> copy;
  if (!file_.link_to(installer)) {
    auto created = os::File::create_new(installer);
    if (!created) return give_up(failed("could not create the installer", created.error()));
    copy = std::move(*created);
    if (auto copied = copy->copy_from(file_, size_); !copied)
      return give_up(failed("could not write the installer", copied.error()));
  }
  os::File& target = copy ? *copy : file_;
  // The umask may have taken bits away at creation.
  Status ready = target.make_executable_by_owner();
  if (!ready) ready = failed("could not make the installer executable", ready.error());
  // Every descriptor open for writing must be closed before the file is run (ETXTBSY).
  if (copy) {
    if (auto closed = copy->close(); !closed && ready) ready = failed("could not write the installer", closed.error());
  }
  if (auto closed = file_.close(); !closed && ready && !copy)
    ready = failed("could not write the installer", closed.error());
  if (!ready) return give_up(fail(ready.error()));
  return installer;
}

void remove_installer(const std::filesystem::path& installer) {
  std::error_code ignored;
  std::filesystem::remove(installer, ignored);
  std::filesystem::remove(installer.parent_path(), ignored);
}

}  // namespace update_detail

Status launch_installer_and_exit(const std::filesystem::path& installer) {
  // Started without a shell, in a session of its own, so it outlives this process; nothing of
  // ours (descriptors beyond the standard streams) reaches it.
  if (auto started = os::launch_detached(installer.string(), {}); !started) return started;
  // The installer takes over. The application's exit handling does not run on this road:
  // destructors of statics would race the threads still running, and the installer decides
  // what happens to the rest.
  os::exit_now(0);
}

}  // namespace fw::plugins
