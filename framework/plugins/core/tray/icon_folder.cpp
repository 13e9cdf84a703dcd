/*
 * Makes a private folder for tray-icon pictures through os::make_private_folder, first creating
 * the chosen parent folder when asked. Failures from either step come back as text naming the
 * folder. The folder is removed when the last shared_ptr to the IconFolder goes.
 */
#include "framework/plugins/core/icon_folder.hpp"

#include <string>
#include <system_error>

#include "os/private_folder.hpp"

namespace fw::core {
namespace {

std::string refusal(const std::filesystem::path& folder, const std::string& why) {
  return "cannot use the folder `" + folder.string() + "` for the tray icon: " + why;
}

}  // namespace

Result<std::shared_ptr<const IconFolder>> IconFolder::make_inside(const std::filesystem::path& chosen) {
  std::error_code error;
  // create_directories succeeds without error when the folder already exists, so only real
  // failures reach the rejection.
  std::filesystem::create_directories(chosen, error);
  if (error) return fail(refusal(chosen, os::os_error_text(error.value())));
  return make_inside_existing(chosen);
}

Result<std::shared_ptr<const IconFolder>> IconFolder::make_inside_existing(const std::filesystem::path& folder) {
  auto made = os::make_private_folder(folder, "tray-icons-");
  if (!made) return fail(refusal(folder, made.error()));
  // The constructor is private, so std::make_shared cannot reach it; the object is built with new
  // inside the class.
  return std::shared_ptr<const IconFolder>(new IconFolder(std::move(*made)));
}

IconFolder::~IconFolder() {
  // remove() takes a folder only when it is empty, and never follows a link.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace fw::core
