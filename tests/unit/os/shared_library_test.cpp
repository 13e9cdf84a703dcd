/*
 * Loads a shared library by name, looks up typed functions in it, and checks the error given when
 * a library cannot be found.
 */
#include "os/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(OsSharedLibrary, FindsWhatALoadedLibraryExportsAndSaysWhatIsMissing) {
  const auto c_library = os::SharedLibrary::load("libc.so.6");
  ASSERT_TRUE(c_library) << c_library.error();
  // function<T> returns the symbol as type T; strlen of a six-character string gives 6 below.
  const auto length_of = c_library->function<std::size_t (*)(const char*)>("strlen");
  ASSERT_NE(length_of, nullptr);
  EXPECT_EQ(length_of("quilva"), 6U);
  EXPECT_EQ(c_library->function<void (*)()>("no_such_function_anywhere"), nullptr);

  const auto missing = os::SharedLibrary::load("libquilva-not-installed.so.1");
  ASSERT_FALSE(missing);
  // The error must include the name that was asked for.
  EXPECT_NE(missing.error().find("libquilva-not-installed.so.1"), std::string::npos) << missing.error();
}

}  // namespace
