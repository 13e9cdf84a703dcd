# Project-wide warning and sanitizer flags, applied through an interface target.
add_library(quilva_build_flags INTERFACE)
add_library(quilva::build_flags ALIAS quilva_build_flags)
target_compile_options(quilva_build_flags INTERFACE
  # -Wnull-dereference is left out: GCC 12 reports false positives inside libstdc++ at -O2.
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough>)
if(QUILVA_WARNINGS_AS_ERRORS)
  target_compile_options(quilva_build_flags INTERFACE -Werror)
endif()
if(QUILVA_SANITIZE)
  target_compile_options(quilva_build_flags INTERFACE -fsanitize=${QUILVA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quilva_build_flags INTERFACE -fsanitize=${QUILVA_SANITIZE})
endif()
