/*
 * Opens a shared library, binding every symbol at load and keeping them local to it, and looks up
 * symbol addresses in it.
 */
#include "os/shared_library.hpp"

#include <dlfcn.h>

namespace os {

Result<SharedLibrary> SharedLibrary::load(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    // Without loader error text, the library name itself becomes the failure message.
    return fail(why != nullptr ? std::string(why) : name);
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::address_of(const char* symbol) const { return ::dlsym(handle_, symbol); }

}  // namespace os
