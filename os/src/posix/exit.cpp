#include "os/exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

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

// Runs instead of abort() when an exception leaves a thread's outermost function, a callback of
// the window system, or a function that may not throw.
[[noreturn]] void end_on_terminate() noexcept {
  write_on_one_line("unrecoverable failure: ");
  try {
    if (const std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
    exit_with_failure("the program ended itself");
  } catch (const std::exception& error) {
    exit_with_failure(error.what());
  } catch (...) {
    exit_with_failure("an exception of unknown type");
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

void exit_with_failure_on_uncaught_exceptions() noexcept { std::set_terminate(end_on_terminate); }

}  // namespace os
