#include "os/exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace os {
namespace {

// Writes `text` with its line breaks as spaces. Allocates nothing: this runs when memory may be
// gone.
void write_on_one_line(std::string_view text) noexcept {
  while (!text.empty()) {
    const std::size_t cut = text.find_first_of("\r\n");
    const std::string_view piece = text.substr(0, cut);
    std::fwrite(piece.data(), 1, piece.size(), stderr);
    if (cut == std::string_view::npos) break;
    std::fputc(' ', stderr);
    text.remove_prefix(cut + 1);
  }
}

}  // namespace

void exit_now(int code) noexcept {
  std::fflush(nullptr);
  std::_Exit(code);
}

void exit_with_failure(std::string_view message) noexcept {
  write_on_one_line(message);
  std::fputc('\n', stderr);
  exit_now(kFailureExitCode);
}

}  // namespace os
