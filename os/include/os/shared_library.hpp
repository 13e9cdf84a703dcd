#pragma once
// A shared library opened by name while the program runs, and the functions it exports.
//
// Thread: any; a library once loaded is only read.
#include <string>
#include <type_traits>

#include "os/result.hpp"

namespace os {

class SharedLibrary {
 public:
  // Loads the library `name` (a file name, looked up where the system keeps its libraries),
  // resolving all of its symbols now and keeping them to itself. It stays loaded until the
  // process ends, so what is found in it never dangles. Errors: the system's text.
  [[nodiscard]] static Result<SharedLibrary> load(const std::string& name);

  // The address of the library's `symbol`, or null when it exports none of that name.
  [[nodiscard]] void* address_of(const char* symbol) const;

  // The library's function `symbol` as the pointer type `FunctionPointer`, or null. The caller
  // vouches for the type: nothing checks that the library's function has it.
  template <typename FunctionPointer>
    requires std::is_function_v<std::remove_pointer_t<FunctionPointer>>
  [[nodiscard]] FunctionPointer function(const char* symbol) const {
    return reinterpret_cast<FunctionPointer>(address_of(symbol));
  }

 private:
  explicit SharedLibrary(void* handle) noexcept : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace os
